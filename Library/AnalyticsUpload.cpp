#include "Library/AnalyticsUpload.h"

#include "Library/AnalyticsRecord.h"
#include "Library/AnalyticsReport.h"
#include "Library/AnalyticsSessionStore.h"
#include "Library/HTTPEater.h"

void AnalyticsUpload::sendSessionsToServer(const AnalyticsSessionStore& store, const AnalyticsRecord& current,
                                           const std::string& serverURL, const AnalyticsErrorSink& errors)
{
    try {
        const std::vector<AnalyticsRecord> sessions = store.savedSessions();
        const Bytes report = AnalyticsReport::build(current, store.initialTimestamp(), sessions, errors);
        const HTTPResponse response = HTTPEater::post(serverURL, report);
        // Only the sessions this upload read go; sessions stored meanwhile
        // wait for the next launch. Those whose block could not be built go
        // too, since no later upload could send them either.
        if (response.statusCode() == 200)
            store.removeFromSavedSessions(sessions);
    } catch (...) {
        errors(std::current_exception());
    }
}
