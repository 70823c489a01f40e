/*
 * Drives the AnalyticsAPI facade end to end. Each test points it at a LoopbackServer and starts a
 * session, then checks what the server received and what the AnalyticsFolder fixture's store left
 * on disk. The facade keeps its state for the whole process, so calling startSession again stands
 * for a later launch. The crash cases run a separate child program whose data and config homes lie
 * inside the test folder, so the files it leaves are the ones m_store reads afterwards.
 */
#include "AnalyticsTestSupport.h"
#include "LoopbackServer.h"
#include "TestSupport.h"

#include "Library/AnalyticsAPI.h"
#include "Library/AnalyticsArchive.h"
#include "Library/AnalyticsSession.h"
#include "Library/AnalyticsSessionStore.h"
#include "Platform/NotificationCenter.h"

#include <QProcess>
#include <gtest/gtest.h>

#include <csignal>

namespace {

using Record = AnalyticsSession::Record;

class AnalyticsAPIFacade : public AnalyticsFolder {
protected:
    // Parses a request body as a whole report and keeps only the session blocks that follow its
    // header.
    static std::vector<ReportReader::Block> blocksOf(const ReceivedRequest& request)
    {
        return ReportReader(Bytes(request.body.begin(), request.body.end())).blocks();
    }

    // Starts the next launch against `server` and returns the session blocks
    // of the report it posts.
    static std::vector<ReportReader::Block> nextLaunchPosts(const LoopbackServer& server)
    {
        // This distinct path tells the new launch's post apart from earlier requests to the same
        // server. The wait ends once the newest request carries it, and an empty vector comes back
        // if no request ever arrived.
        AnalyticsAPI::setServerURL(server.url("/empty/200"));
        AnalyticsAPI::startSession("ABCDEFGHIJ0123456789");
        EXPECT_TRUE(testsupport::runLoopUntil([&] {
            const auto requests = server.requests();
            return !requests.empty() && requests.back().path == "/empty/200";
        }));
        const auto requests = server.requests();
        return requests.empty() ? std::vector<ReportReader::Block>{} : blocksOf(requests.back());
    }

    QProcessEnvironment childEnvironment() const
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("XDG_DATA_HOME", m_folder.filePath("data"));
        environment.insert("XDG_CONFIG_HOME", m_folder.filePath("config"));
        return environment;
    }
};

// Runs first: in a process where no session was ever started.
TEST_F(AnalyticsAPIFacade, CallsBeforeTheStartDoNothing)
{
    // Once any session has started, these calls would record into it, so only a process with none
    // started can show that they are ignored.
    AnalyticsAPI::logEvent("early");
    AnalyticsAPI::logError("E", "m", std::runtime_error("r"));
    AnalyticsAPI::endSession();
    EXPECT_FALSE(exists(m_store->currentSessionFilePath()));
    EXPECT_FALSE(exists(m_store->sessionsFilePath()));
    AnalyticsAPI::logEvent(std::nullopt); // would raise inside; swallowed
}

TEST_F(AnalyticsAPIFacade, AFirstLaunchPostsAnEmptyReportAndEndsAtTermination)
{
    LoopbackServer server;
    AnalyticsAPI::setServerURL(server.url("/status/200"));
    AnalyticsAPI::startSession("ABCDEFGHIJ0123456789");
    // The saved list appearing marks the point where the single request is checked. A first
    // launch's report holds a header and no blocks, and nothing remains stored.
    ASSERT_TRUE(testsupport::runLoopUntil([&] { return exists(m_store->sessionsFilePath()); }));
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].path, "/status/200");
    EXPECT_TRUE(blocksOf(requests[0]).empty());
    EXPECT_TRUE(storedRecords().empty());

    AnalyticsAPI::logEvent("scan");
    // The terminate notification ends the session. Its current file goes away, and the record, now
    // with an end time and the one scan event, moves into the saved list.
    platform::NotificationCenter::defaultCenter().post(platform::kApplicationWillTerminateNotification);
    EXPECT_FALSE(exists(m_store->currentSessionFilePath()));
    const auto stored = storedRecords();
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_TRUE(stored[0].endTime);
    EXPECT_EQ(stored[0].events.at("scan"), 1);
}

TEST_F(AnalyticsAPIFacade, AnErrorRecordedAfterTheEndReachesTheNextReport)
{
    LoopbackServer server;
    AnalyticsAPI::setServerURL(server.url("/status/500"));
    AnalyticsAPI::startSession("ABCDEFGHIJ0123456789");
    // This launch's upload has read the (empty) list once its request arrives.
    ASSERT_TRUE(testsupport::runLoopUntil([&] { return server.requestCount() == 1; }));
    AnalyticsAPI::logEvent("scan");
    // The error comes after endSession, yet the next report's single block carries it beside the
    // scan event with a non-negative length. Each error becomes three texts: name, message, and
    // the exception's type joined to its message.
    AnalyticsAPI::endSession();
    AnalyticsAPI::logError("Late", "after the end", std::runtime_error("r"));

    const auto blocks = nextLaunchPosts(server);
    ASSERT_EQ(blocks.size(), 1u);
    EXPECT_GE(blocks[0].length, 0);
    EXPECT_EQ(blocks[0].events, (std::vector<std::pair<std::string, std::int32_t>>{{"scan", 1}}));
    EXPECT_EQ(blocks[0].errorTotal, 1);
    ASSERT_EQ(blocks[0].errors.size(), 1u);
    EXPECT_EQ(blocks[0].errors[0], (std::vector<std::string>{"Late", "after the end", "std::runtime_error: r"}));
}

TEST_F(AnalyticsAPIFacade, AnUncaughtExceptionLeavesItsErrorOnDiskAndIsPostedAsCrashed)
{
    LoopbackServer server;
    QProcess child;
    child.setProcessEnvironment(childEnvironment());
    child.start(QUILLO_ANALYTICS_CHILD, {"throw", QString::fromStdString(server.url("/status/200"))});
    ASSERT_TRUE(child.waitForFinished(30'000));
    EXPECT_TRUE(child.exitStatus() == QProcess::CrashExit || child.exitCode() != 0);

    const Record left = AnalyticsArchive::decodeSession(read(m_store->currentSessionFilePath()));
    EXPECT_EQ(left.errorCount, 1);
    ASSERT_EQ(left.errors.size(), 1u);
    EXPECT_EQ(left.errors[0].texts, (std::vector<std::string>{"Uncaught", "Crash!", "std::runtime_error: boom"}));
    EXPECT_EQ(left.events.at("launched"), 1);

    // The next launch stores it as crashed and posts it in the same launch.
    const auto blocks = nextLaunchPosts(server);
    ASSERT_EQ(blocks.size(), 1u);
    EXPECT_EQ(blocks[0].length, -1);
    EXPECT_EQ(blocks[0].errorTotal, 1);
    ASSERT_EQ(blocks[0].errors.size(), 1u);
    EXPECT_EQ(blocks[0].errors[0][0], "Uncaught");
}

TEST_F(AnalyticsAPIFacade, ARunKilledMidSessionIsPostedAsCrashedByTheNextStart)
{
    LoopbackServer server;
    QProcess child;
    child.setProcessEnvironment(childEnvironment());
    child.start(QUILLO_ANALYTICS_CHILD, {"wait", QString::fromStdString(server.url("/status/200"))});
    // Waiting for "ready" makes sure the session has started and "launched" is recorded before
    // SIGKILL, which no handler in the child can catch.
    ASSERT_TRUE(child.waitForReadyRead(30'000));
    EXPECT_EQ(child.readLine().trimmed(), "ready");
    ::kill(static_cast<pid_t>(child.processId()), SIGKILL);
    ASSERT_TRUE(child.waitForFinished(30'000));

    const auto blocks = nextLaunchPosts(server);
    ASSERT_EQ(blocks.size(), 1u);
    // With no end and no error recorded, the only signs of the crash are the length -1 and the
    // lone launched event.
    EXPECT_EQ(blocks[0].length, -1);
    ASSERT_EQ(blocks[0].events.size(), 1u);
    EXPECT_EQ(blocks[0].events[0].first, "launched");
    // The list is polled because it empties some time after the post, not at the moment the
    // request arrives.
    ASSERT_TRUE(testsupport::runLoopUntil([&] { return storedRecords().empty(); }));
}

} // namespace
