#include "Library/AnalyticsAPI.h"

#include "Library/AnalyticsSession.h"
#include "Platform/NotificationCenter.h"
#include "Platform/Thread.h"

#include <atomic>
#include <mutex>

namespace {

struct Settings {
    std::mutex mutex;
    std::string serverURL = AnalyticsAPI::kDefaultServerURL;
};

// Never destroyed: the upload thread may read it while the process exits.
Settings& settings()
{
    static Settings* instance = new Settings;
    return *instance;
}

// Runs `steps`; whatever they raise goes to handleException and is dropped.
template <typename Steps>
void guarded(Steps&& steps)
{
    try {
        steps();
    } catch (...) {
        AnalyticsAPI::handleException(std::current_exception());
    }
}

} // namespace

void AnalyticsAPI::startSession(const std::string& apiKey)
{
    guarded([&] {
        AnalyticsSession::createActiveAnalyticsSession(apiKey);
        // Once per process, so a second start cannot end the session twice.
        static std::atomic<bool> observing{false};
        if (!observing.exchange(true)) {
            platform::NotificationCenter::defaultCenter().addObserver(platform::kApplicationWillTerminateNotification,
                                                                      [] { AnalyticsAPI::endSession(); });
        }
        platform::detachNewThread([] { AnalyticsSession::sendSessionsToServer(); });
    });
}

void AnalyticsAPI::startSessionWithLocationServices(const void*) {}

void AnalyticsAPI::endSession()
{
    guarded([] {
        if (const auto session = AnalyticsSession::currentSession())
            session->endSession();
    });
}

void AnalyticsAPI::logError(const std::optional<std::string>& name, const std::optional<std::string>& message,
                            const std::exception& exception)
{
    guarded([&] {
        if (const auto session = AnalyticsSession::currentSession())
            session->recordError(name, message, exception);
    });
}

void AnalyticsAPI::logEvent(const std::optional<std::string>& name)
{
    guarded([&] {
        if (const auto session = AnalyticsSession::currentSession())
            session->recordEvent(name);
    });
}

void AnalyticsAPI::setServerURL(const std::string& url)
{
    const std::lock_guard lock(settings().mutex);
    settings().serverURL = url;
}

std::string AnalyticsAPI::serverURL()
{
    const std::lock_guard lock(settings().mutex);
    return settings().serverURL;
}

void AnalyticsAPI::handleException(std::exception_ptr) {}
