/*
 * Drives AnalyticsUpload::sendSessionsToServer against a LoopbackServer whose path picks the
 * reply, then checks which saved sessions the store still holds. The fixture starts a session in
 * SetUp and passes its record as the current one. It counts every exception handed to the error
 * sink under a mutex and decodes each request body with ReportReader. Saved sessions are removed
 * only after a 200 reply, and only those that were sent. A record that cannot be encoded goes to
 * the sink and is dropped with the rest. Two tests add records from another thread during uploads.
 */
#include "AnalyticsTestSupport.h"
#include "LoopbackServer.h"

#include "Library/AnalyticsSession.h"
#include "Library/AnalyticsSessionStore.h"
#include "Library/AnalyticsUpload.h"
#include "Library/HTTPEater.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <set>
#include <thread>

namespace {

using Record = AnalyticsSession::Record;

class AnalyticsUploadFixture : public AnalyticsFolder {
protected:
    void SetUp() override
    {
        AnalyticsFolder::SetUp();
        // The record of this run's session is kept and passed to every upload as the current
        // session.
        m_current = startSession()->record();
    }

    // Runs one upload to `url`; what it hands to its error sink is counted.
    void upload(const std::string& url)
    {
        // In the concurrency tests the upload runs on a worker thread, so the count is guarded by
        // m_mutex.
        AnalyticsUpload::sendSessionsToServer(*m_store, m_current, url, [this](std::exception_ptr) {
            const std::lock_guard lock(m_mutex);
            ++m_errors;
        });
    }

    int errors() const
    {
        const std::lock_guard lock(m_mutex);
        return m_errors;
    }

    static std::vector<ReportReader::Block> blocksOf(const ReceivedRequest& request)
    {
        // blocks() walks the header and then the announced blocks, and expects the body to end
        // there.
        return ReportReader(Bytes(request.body.begin(), request.body.end())).blocks();
    }

    // Stores `count` ended sessions, as earlier runs would have.
    void storeEndedSessions(int count) const
    {
        for (int i = 0; i < count; ++i) {
            Record record;
            record.identifier = "earlier " + std::to_string(i);
            record.appVersion = "0.9";
            // Start and end are 2.5 seconds apart, which the report carries as a length of 2500.
            record.startTime = platform::Date{1000.0 + i};
            record.endTime = platform::Date{1002.5 + i};
            m_store->addToSavedSessions(record);
        }
    }

    Record m_current;
    mutable std::mutex m_mutex;
    int m_errors = 0;
};

class AnalyticsUploadStatus : public AnalyticsUploadFixture {};

TEST_F(AnalyticsUploadStatus, TheUploadEmptiesTheListOnlyOnStatus200)
{
    LoopbackServer server;
    // A 200 whose body runs past what the client reads still delivered the report.
    const std::string oversized = "/large/200?bytes=" + std::to_string(HTTPEater::kMaximumBodySize + 1);
    // Each path is paired with the number of saved sessions expected afterwards: every status but
    // 200 leaves both, 204 included.
    const std::pair<std::string, size_t> cases[] = {
        {"/status/500", 2}, {"/status/401", 2}, {"/status/204", 2}, {"/status/200", 0}, {oversized, 0}};
    for (const auto& [path, left] : cases) {
        SCOPED_TRACE(path);
        // The list is refilled only after a 200 emptied it, so every upload sends exactly two
        // blocks.
        if (storedRecords().empty())
            storeEndedSessions(2);
        upload(server.url(path));
        const auto requests = server.requests();
        ASSERT_FALSE(requests.empty());
        const auto blocks = blocksOf(requests.back());
        ASSERT_EQ(blocks.size(), 2u);
        EXPECT_EQ(blocks[0].length, 2500);
        EXPECT_EQ(storedRecords().size(), left);
    }
    // One request per case: no upload sends twice.
    EXPECT_EQ(server.requestCount(), std::size(cases));
    // The two error statuses raised inside the upload and reached its sink.
    EXPECT_EQ(errors(), 2);

    // Unreachable: nothing is removed either.
    storeEndedSessions(1);
    // Nothing answers on loopback port 1, so the failure reaches the sink as the third error and
    // the record stays.
    upload("http://127.0.0.1:1/aar.do");
    EXPECT_EQ(storedRecords().size(), 1u);
    EXPECT_EQ(errors(), 3);
}

TEST_F(AnalyticsUploadStatus, ABlockThatCannotBeBuiltGoesToTheSinkAndIsRemovedWithTheRest)
{
    LoopbackServer server;
    Record broken;
    broken.identifier = "broken";
    // The error holds a single text, while each error in a block is written with three.
    broken.errors.push_back({platform::Date{1}, {"name only"}});
    broken.errorCount = 1;
    m_store->addToSavedSessions(broken);
    storeEndedSessions(1);

    upload(server.url("/status/200"));
    ASSERT_EQ(server.requestCount(), 1u);
    // Only the sound session is in the body, yet the list ends empty: the broken record went to
    // the sink and was removed too.
    EXPECT_EQ(blocksOf(server.requests()[0]).size(), 1u);
    EXPECT_EQ(errors(), 1);
    EXPECT_TRUE(storedRecords().empty());
}

// While an upload waits for the server, the main thread stores more sessions;
// the successful upload removes only what it sent.
class AnalyticsUploadConcurrency : public AnalyticsUploadFixture {};

TEST_F(AnalyticsUploadConcurrency, RecordsStoredDuringAnUploadSurviveIt)
{
    LoopbackServer server;
    storeEndedSessions(1);
    // A copy of the one record that the upload will send, kept to check that it is gone
    // afterwards.
    const Record sentBefore = storedRecords().at(0);

    std::thread uploader([&] { upload(server.url("/gate/200")); });
    // Once the gated request is waiting, the five records are added before openGate lets the
    // server reply.
    server.waitAtGate();
    std::vector<std::string> added;
    for (int i = 0; i < 5; ++i) {
        Record record;
        record.identifier = "added " + std::to_string(i);
        m_store->addToSavedSessions(record);
        added.push_back(record.identifier);
    }
    server.openGate();
    uploader.join();

    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 1u);
    // The request carried only the record stored before the upload began.
    EXPECT_EQ(blocksOf(requests[0]).size(), 1u);
    std::vector<std::string> left;
    for (const Record& record : storedRecords()) {
        EXPECT_NE(record.identifier, sentBefore.identifier);
        left.push_back(record.identifier);
    }
    // The five records added meanwhile remain, in the order they were added.
    EXPECT_EQ(left, added);
}

TEST_F(AnalyticsUploadConcurrency, StoringAndUploadingAtOnceLosesNoRecord)
{
    LoopbackServer server;
    constexpr int kRecords = 30;
    std::atomic<bool> storing{true};

    std::thread storer([&] {
        for (int i = 0; i < kRecords; ++i) {
            Record record;
            record.identifier = "r" + std::to_string(i);
            // Blocks expose appVersion but not the identifier, so it carries the identifier to
            // match sent and waiting records by one key.
            record.appVersion = record.identifier;
            m_store->addToSavedSessions(record);
        }
        storing = false;
    });
    std::thread uploader([&] {
        // do-while uploads at least once, even if storing has already finished, and repeats until
        // the storer is done.
        do
            upload(server.url("/status/200"));
        while (storing);
    });
    storer.join();
    uploader.join();

    // Every record was either delivered or is still waiting.
    std::set<std::string> accounted;
    for (const auto& request : server.requests()) {
        for (const auto& block : blocksOf(request))
            accounted.insert(block.appVersion);
    }
    for (const Record& record : storedRecords())
        accounted.insert(*record.appVersion);
    // The set drops duplicates; 30 distinct keys mean each record was sent or is still stored.
    EXPECT_EQ(accounted.size(), static_cast<size_t>(kRecords));
    // Every reply is 200, so nothing should reach the sink.
    EXPECT_EQ(errors(), 0);
}

} // namespace
