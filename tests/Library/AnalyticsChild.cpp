// A stand-in for the application in the crash tests. It installs the
// uncaught-exception handler and starts analytics against the given server,
// counts one event, then either throws an exception nobody catches ("throw")
// or says "ready" and waits to be killed ("wait").

#include "Library/AnalyticsAPI.h"
#include "Library/UncaughtExceptionHandler.h"

#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <unistd.h>

int main(int argc, char** argv)
{
    if (argc != 3)
        return 2;
    AnalyticsAPI::setServerURL(argv[2]);
    UncaughtExceptionHandler::install();
    AnalyticsAPI::startSession("ABCDEFGHIJ0123456789");
    AnalyticsAPI::logEvent("launched");
    if (std::strcmp(argv[1], "throw") == 0)
        throw std::runtime_error("boom");
    std::puts("ready");
    std::fflush(stdout);
    for (;;)
        pause();
}
