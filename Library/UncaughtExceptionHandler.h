#pragma once

#include <exception>

// Records an exception that nothing caught as the analytics error "Uncaught"
// with the message "Crash!" and the exception's name and reason, writing the
// current-session file before the process dies, so the next launch uploads it.
//
// The application installs it at launch, before AnalyticsAPI::startSession,
// and also hands it the exceptions its event loop catches.
class UncaughtExceptionHandler {
public:
    UncaughtExceptionHandler() = delete;

    // Makes the handler the process's terminate handler (std::set_terminate).
    // After recording, it passes on to the handler installed before it, which
    // normally prints the exception and aborts.
    static void install();

    // Records `exception` (a null pointer records nothing). Never throws.
    static void handle(std::exception_ptr exception) noexcept;
};
