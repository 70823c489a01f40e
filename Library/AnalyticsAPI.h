#pragma once

#include "Library/Forward.h"

#include <exception>
#include <optional>
#include <string>

// The application's only door into usage analytics. Every operation swallows
// whatever goes wrong inside it (through handleException), so analytics can
// never disturb the application.
class AnalyticsAPI {
public:
    AnalyticsAPI() = delete;

    // FIXME: the collection server's host is not chosen yet; until it is,
    // uploads go to a name that never resolves and the sessions stay stored.
    static constexpr const char* kDefaultServerURL = "http://analytics.quillo.invalid/aar.do";

    // Called once at launch: stores a session the previous run left open as
    // crashed, opens this run's session, ends it when the application is
    // about to quit, and starts one detached thread that uploads the stored
    // sessions to the server URL set at this call. When the session cannot
    // be created, nothing else happens and the rest of the run has no analytics.
    static void startSession(const std::string& apiKey);
    // Offered for a location-aware start; does nothing.
    static void startSessionWithLocationServices(const void* object);
    // Ends the current session and stores it for the next launch's upload.
    static void endSession();
    // Records an error in the current session; nothing before startSession.
    static void logError(const std::optional<std::string>& name, const std::optional<std::string>& message,
                         const std::exception& exception);
    // Counts an event in the current session; nothing before startSession.
    static void logEvent(const std::optional<std::string>& name);

    static void setServerURL(const std::string& url);
    static std::string serverURL();

    // Receives every error caught inside analytics and drops it.
    static void handleException(std::exception_ptr exception);
};
