#include "AnalyticsTestSupport.h"
#include "LoopbackServer.h"
#include "TestSupport.h"

#include "Library/AnalyticsAPI.h"
#include "Library/AnalyticsArchive.h"
#include "Library/AnalyticsSession.h"
#include "Platform/NotificationCenter.h"

#include <QProcess>
#include <gtest/gtest.h>

#include <csignal>

namespace {

using Record = AnalyticsSession::Record;

class AnalyticsAPIFacade : public AnalyticsFolder {
protected:
    static std::vector<ReportReader::Block> blocksOf(const ReceivedRequest& request)
    {
        return ReportReader(Bytes(request.body.begin(), request.body.end())).blocks();
    }

    // Stores `count` ended sessions, as earlier runs would have.
    static void storeEndedSessions(int count)
    {
        for (int i = 0; i < count; ++i) {
            Record record;
            record.identifier = "earlier " + std::to_string(i);
            record.appVersion = "0.9";
            record.startTime = platform::Date{1000.0 + i};
            record.endTime = platform::Date{1002.5 + i};
            AnalyticsSession::addToSavedSessions(AnalyticsSession(record));
        }
    }

    // Starts the next launch against `server` and returns the session blocks
    // of the report it posts.
    static std::vector<ReportReader::Block> nextLaunchPosts(const LoopbackServer& server)
    {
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
    AnalyticsAPI::logEvent("early");
    AnalyticsAPI::logError("E", "m", std::runtime_error("r"));
    AnalyticsAPI::endSession();
    EXPECT_FALSE(exists(AnalyticsSession::currentSessionFilePath()));
    EXPECT_FALSE(exists(AnalyticsSession::sessionsFilePath()));
    AnalyticsAPI::logEvent(std::nullopt); // would raise inside; swallowed
}

TEST_F(AnalyticsAPIFacade, TheUploadEmptiesTheListOnlyOnStatus200)
{
    LoopbackServer server;
    AnalyticsSession::createActiveAnalyticsSession("KEY");
    const std::pair<const char*, size_t> cases[] = {
        {"/status/500", 2}, {"/status/401", 2}, {"/status/204", 2}, {"/status/200", 0}};
    storeEndedSessions(2);
    for (const auto& [path, left] : cases) {
        SCOPED_TRACE(path);
        AnalyticsAPI::setServerURL(server.url(path));
        AnalyticsSession::sendSessionsToServer();
        const auto requests = server.requests();
        const auto blocks = blocksOf(requests.back());
        ASSERT_EQ(blocks.size(), 2u);
        EXPECT_EQ(blocks[0].length, 2500);
        EXPECT_EQ(storedRecords().size(), left);
    }
    EXPECT_EQ(server.requestCount(), 4u);

    // Unreachable: nothing is removed either.
    storeEndedSessions(1);
    AnalyticsAPI::setServerURL("http://127.0.0.1:1/aar.do");
    AnalyticsSession::sendSessionsToServer();
    EXPECT_EQ(storedRecords().size(), 1u);
}

TEST_F(AnalyticsAPIFacade, AFirstLaunchPostsAnEmptyReportAndEndsAtTermination)
{
    LoopbackServer server;
    AnalyticsAPI::setServerURL(server.url("/status/200"));
    AnalyticsAPI::startSession("ABCDEFGHIJ0123456789");
    ASSERT_TRUE(testsupport::runLoopUntil([&] { return exists(AnalyticsSession::sessionsFilePath()); }));
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].path, "/status/200");
    EXPECT_TRUE(blocksOf(requests[0]).empty());
    EXPECT_TRUE(storedRecords().empty());

    AnalyticsAPI::logEvent("scan");
    platform::NotificationCenter::defaultCenter().post(platform::kApplicationWillTerminateNotification);
    EXPECT_FALSE(exists(AnalyticsSession::currentSessionFilePath()));
    const auto stored = storedRecords();
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_TRUE(stored[0].endTime);
    EXPECT_EQ(stored[0].events.at("scan"), 1);
}

TEST_F(AnalyticsAPIFacade, AnUncaughtExceptionLeavesItsErrorOnDiskAndIsPostedAsCrashed)
{
    LoopbackServer server;
    QProcess child;
    child.setProcessEnvironment(childEnvironment());
    child.start(QUILLO_ANALYTICS_CHILD, {"throw", QString::fromStdString(server.url("/status/200"))});
    ASSERT_TRUE(child.waitForFinished(30'000));
    EXPECT_TRUE(child.exitStatus() == QProcess::CrashExit || child.exitCode() != 0);

    const Record left = AnalyticsArchive::decodeSession(read(AnalyticsSession::currentSessionFilePath()));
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
    ASSERT_TRUE(child.waitForReadyRead(30'000));
    EXPECT_EQ(child.readLine().trimmed(), "ready");
    ::kill(static_cast<pid_t>(child.processId()), SIGKILL);
    ASSERT_TRUE(child.waitForFinished(30'000));

    const auto blocks = nextLaunchPosts(server);
    ASSERT_EQ(blocks.size(), 1u);
    EXPECT_EQ(blocks[0].length, -1);
    ASSERT_EQ(blocks[0].events.size(), 1u);
    EXPECT_EQ(blocks[0].events[0].first, "launched");
    ASSERT_TRUE(testsupport::runLoopUntil([&] { return storedRecords().empty(); }));
}

} // namespace
