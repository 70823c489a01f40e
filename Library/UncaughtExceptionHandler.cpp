#include "Library/UncaughtExceptionHandler.h"

#include "Library/AnalyticsAPI.h"
#include "Platform/Exception.h"

#include <atomic>
#include <cstdlib>

namespace {

std::terminate_handler previousHandler = nullptr;

[[noreturn]] void onTerminate()
{
    // A second exception while recording the first must not loop back here.
    static std::atomic<bool> entered{false};
    if (!entered.exchange(true))
        UncaughtExceptionHandler::handle(std::current_exception());
    if (previousHandler)
        previousHandler();
    std::abort();
}

} // namespace

void UncaughtExceptionHandler::install()
{
    const std::terminate_handler previous = std::set_terminate(onTerminate);
    if (previous != onTerminate)
        previousHandler = previous;
}

void UncaughtExceptionHandler::handle(std::exception_ptr exception) noexcept
{
    if (!exception)
        return;
    try {
        try {
            std::rethrow_exception(exception);
        } catch (const std::exception& e) {
            AnalyticsAPI::logError("Uncaught", "Crash!", e);
        } catch (...) {
            AnalyticsAPI::logError("Uncaught", "Crash!",
                                   platform::Exception("UnknownException", "An exception of an unknown type."));
        }
    } catch (...) {
        // Recording must never add a failure of its own to a dying process.
    }
}
