#pragma once

#include "Library/Forward.h"

#include <string>

// Delivers the stored sessions: posts one report of every session in the
// store to the collection server and, when the server answers 200, removes
// exactly the sessions it sent. Anything else keeps them for the next launch.
class AnalyticsUpload {
public:
    AnalyticsUpload() = delete;

    // The body of the upload thread. `current` is this run's session, whose
    // record heads the report. Never throws: whatever goes wrong, and every
    // session block that cannot be built, goes to `errors`.
    static void sendSessionsToServer(const AnalyticsSessionStore& store, const AnalyticsRecord& current,
                                     const std::string& serverURL, const AnalyticsErrorSink& errors);
};
