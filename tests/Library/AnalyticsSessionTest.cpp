#include "AnalyticsTestSupport.h"
#include "LoopbackServer.h"

#include "Library/AnalyticsAPI.h"
#include "Library/AnalyticsArchive.h"
#include "Library/AnalyticsSession.h"
#include "Platform/Exception.h"
#include "Platform/UserDefaults.h"

#include <QFile>
#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <thread>

namespace {

using Record = AnalyticsSession::Record;

class AnalyticsSessionStore : public AnalyticsFolder {};

TEST_F(AnalyticsSessionStore, ASessionThroughCreationEventsErrorsAndEnd)
{
    const std::string current = AnalyticsSession::currentSessionFilePath();
    const auto session = AnalyticsSession::createActiveAnalyticsSession("KEY");
    ASSERT_TRUE(exists(current));
    EXPECT_EQ(AnalyticsSession::currentSession(), session);
    EXPECT_TRUE(AnalyticsSession::savedSessions().empty());
    EXPECT_EQ(AnalyticsArchive::decodeSession(read(current)), session->record());

    // Names are cut to 255 units; two names that share those share one count.
    const std::string longName(300, 'n');
    session->recordEvent(longName);
    session->recordEvent(longName + "different tail");
    for (int i = 1; i < 100; ++i)
        session->recordEvent("event " + std::to_string(i));
    EXPECT_EQ(session->record().events.size(), 100u);
    EXPECT_EQ(session->record().events.at(std::string(255, 'n')), 2);
    EXPECT_THROW(session->recordEvent(std::nullopt), platform::Exception);

    // With 100 names known nothing more is counted or written, known names included.
    QFile::remove(QString::fromStdString(current));
    session->recordEvent("one more");
    session->recordEvent("event 1");
    EXPECT_EQ(session->record().events.size(), 100u);
    EXPECT_EQ(session->record().events.at("event 1"), 1);
    EXPECT_FALSE(exists(current));

    // Errors past the tenth still count and still rewrite the file.
    for (int i = 0; i < 10; ++i)
        session->recordError("E", std::string(300, 'm'), platform::Exception("Name", std::string(300, 'r')));
    QFile::remove(QString::fromStdString(current));
    session->recordError("E11", "m", std::runtime_error("r"));
    session->recordError("E12", "m", std::runtime_error("r"));
    ASSERT_TRUE(exists(current));
    const Record onDisk = AnalyticsArchive::decodeSession(read(current));
    EXPECT_EQ(onDisk, session->record());
    EXPECT_EQ(onDisk.errorCount, 12);
    ASSERT_EQ(onDisk.errors.size(), 10u);
    EXPECT_EQ(onDisk.errors[0].texts[1].size(), 255u);
    EXPECT_EQ(onDisk.errors[0].texts[2], "Name: " + std::string(249, 'r'));

    session->endSession();
    EXPECT_FALSE(exists(current));
    const auto stored = storedRecords();
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(stored[0], session->record());
    EXPECT_TRUE(stored[0].endTime);
    EXPECT_FALSE(stored[0].crashed);
    EXPECT_GE(session->sessionLength(), 0);
}

TEST(AnalyticsSession, LimitStringLengthCountsUTF16UnitsAndKeepsSurrogatePairs)
{
    const std::string face = "\xf0\x9f\x98\x80"; // one character, two UTF-16 units
    struct Case {
        std::optional<std::string> text;
        std::optional<std::string> expected;
    };
    const Case cases[] = {
        {std::nullopt, std::nullopt},
        {"short", "short"},
        {std::string(255, 'a'), std::string(255, 'a')},
        {std::string(256, 'a'), std::string(255, 'a')},
        // The pair would straddle the limit: cut before it, at 254 units.
        {std::string(254, 'a') + face + "b", std::string(254, 'a')},
        {std::string(253, 'a') + face + "b", std::string(253, 'a') + face},
        // 200 two-byte characters are 400 bytes but only 200 units.
        {[] { std::string s; for (int i = 0; i < 200; ++i) s += "\xc3\xa9"; return s; }(),
         [] { std::string s; for (int i = 0; i < 200; ++i) s += "\xc3\xa9"; return s; }()},
    };
    for (const Case& c : cases)
        EXPECT_EQ(AnalyticsSession::limitStringLength(c.text), c.expected);
}

TEST(AnalyticsSession, SessionLengthIsTruncatedClampedOrMinusOne)
{
    struct Case {
        std::optional<double> seconds;
        std::int32_t expected;
    };
    const Case cases[] = {{std::nullopt, -1}, {1.9999, 1999}, {0, 0}, {1e9, 2147483647}, {-1e9, -2147483647 - 1}};
    for (const Case& c : cases) {
        Record record;
        record.startTime = platform::Date{1000};
        if (c.seconds)
            record.endTime = platform::Date{1000 + *c.seconds};
        EXPECT_EQ(AnalyticsSession(record).sessionLength(), c.expected);
    }
}

TEST_F(AnalyticsSessionStore, LocationComesFromTheCityDefaultOrIsZero)
{
    auto session = AnalyticsSession::createWithAPIKey("K", "1");
    EXPECT_EQ(session->record().latitude, 0.0);
    EXPECT_EQ(session->record().longitude, 0.0);

    platform::UserDefaults::standard().setObject(AnalyticsSession::kLocationDefault, QVariantList{"37.5", -122.25});
    session = AnalyticsSession::createWithAPIKey("K", "1");
    EXPECT_EQ(session->record().latitude, 37.5);
    EXPECT_EQ(session->record().longitude, -122.25);

    platform::UserDefaults::standard().setObject(AnalyticsSession::kLocationDefault, QVariantList{"north"});
    session = AnalyticsSession::createWithAPIKey("K", "1");
    EXPECT_EQ(session->record().latitude, 0.0);
    EXPECT_EQ(session->record().longitude, 0.0);
}

TEST_F(AnalyticsSessionStore, ALeftoverSessionIsStoredOnceAsCrashed)
{
    const auto first = AnalyticsSession::createActiveAnalyticsSession("KEY");
    first->recordEvent("opened");
    // The first run dies here; two more starts follow without an end.
    const auto second = AnalyticsSession::createActiveAnalyticsSession("KEY");
    auto stored = storedRecords();
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(stored[0].identifier, first->record().identifier);
    EXPECT_TRUE(stored[0].crashed);
    EXPECT_FALSE(stored[0].endTime);
    EXPECT_EQ(stored[0].events.at("opened"), 1);
    EXPECT_EQ(AnalyticsSession(stored[0]).sessionLength(), -1);

    AnalyticsSession::createActiveAnalyticsSession("KEY");
    stored = storedRecords();
    ASSERT_EQ(stored.size(), 2u);
    EXPECT_EQ(stored[1].identifier, second->record().identifier);

    // A run killed after storing its ended session but before deleting its
    // file leaves a record the list already holds: it is not stored twice.
    const auto third = AnalyticsSession::currentSession();
    const Bytes leftover = read(AnalyticsSession::currentSessionFilePath());
    third->endSession();
    write(AnalyticsSession::currentSessionFilePath(), leftover);
    AnalyticsSession::createActiveAnalyticsSession("KEY");
    stored = storedRecords();
    ASSERT_EQ(stored.size(), 3u);
    EXPECT_TRUE(stored[2].endTime);
}

TEST_F(AnalyticsSessionStore, UnreadableFilesAreMovedAsideAndTheNextReadStartsAfresh)
{
    AnalyticsSession::createActiveAnalyticsSession("KEY")->endSession();
    const Bytes validList = read(AnalyticsSession::sessionsFilePath());
    const Bytes validSession = AnalyticsArchive::encodeSession(AnalyticsSession::currentSession()->record());
    const Bytes validDate = AnalyticsArchive::encodeDate(platform::Date{5});
    const std::vector<std::pair<const char*, std::function<Bytes(const Bytes&)>>> damages = {
        {"garbage", [](const Bytes&) { return Bytes{'n', 'o', 't', ' ', 'a', 'n', ' ', 'a', 'r', 'c', 'h', 'i', 'v', 'e'}; }},
        {"truncated", [](const Bytes& b) { return Bytes(b.begin(), b.begin() + static_cast<long>(b.size() / 2)); }},
        {"empty", [](const Bytes&) { return Bytes{}; }},
    };
    for (const auto& [what, damage] : damages) {
        SCOPED_TRACE(what);
        const std::string current = AnalyticsSession::currentSessionFilePath();
        const std::string list = AnalyticsSession::sessionsFilePath();
        const std::string timestamp = AnalyticsSession::initialTimestampFilePath();
        const int before = static_cast<int>(asideCopiesOf(current).size() + asideCopiesOf(list).size()
                                            + asideCopiesOf(timestamp).size());

        // The start that finds a broken current-session file fails; the next works.
        write(current, damage(validSession));
        EXPECT_THROW(AnalyticsSession::createActiveAnalyticsSession("KEY"), platform::Exception);
        EXPECT_NO_THROW(AnalyticsSession::createActiveAnalyticsSession("KEY"));

        write(list, damage(validList));
        EXPECT_THROW(AnalyticsSession::savedSessions(), platform::Exception);
        EXPECT_TRUE(AnalyticsSession::savedSessions().empty());

        write(timestamp, damage(validDate));
        const platform::Date fresh = AnalyticsSession::initialTimestamp();
        EXPECT_GT(fresh.secondsSince1970, 5);
        EXPECT_EQ(AnalyticsSession::initialTimestamp(), fresh);

        const int after = static_cast<int>(asideCopiesOf(current).size() + asideCopiesOf(list).size()
                                           + asideCopiesOf(timestamp).size());
        EXPECT_EQ(after - before, 3);
    }
}

TEST_F(AnalyticsSessionStore, AnEndThatCannotBeStoredKeepsTheCurrentFile)
{
    const auto session = AnalyticsSession::createActiveAnalyticsSession("KEY");
    // A folder in the list file's place can be neither read nor replaced.
    ASSERT_TRUE(QDir().mkpath(QString::fromStdString(AnalyticsSession::sessionsFilePath() + "/blocked")));
    EXPECT_THROW(session->endSession(), platform::Exception);
    EXPECT_TRUE(exists(AnalyticsSession::currentSessionFilePath()));
}

// While an upload waits for the server, the main thread stores more sessions;
// the successful upload removes only what it sent.
class AnalyticsSessionConcurrency : public AnalyticsFolder {};

TEST_F(AnalyticsSessionConcurrency, RecordsStoredDuringAnUploadSurviveIt)
{
    LoopbackServer server;
    AnalyticsAPI::setServerURL(server.url("/gate/200"));
    AnalyticsSession::createActiveAnalyticsSession("KEY")->endSession();
    AnalyticsSession::createActiveAnalyticsSession("KEY");
    const Record sentBefore = storedRecords().at(0);

    std::thread upload([] { AnalyticsSession::sendSessionsToServer(); });
    server.waitAtGate();
    std::vector<std::string> added;
    for (int i = 0; i < 5; ++i) {
        Record record;
        record.identifier = "added " + std::to_string(i);
        AnalyticsSession::addToSavedSessions(AnalyticsSession(record));
        added.push_back(record.identifier);
    }
    server.openGate();
    upload.join();

    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(ReportReader(Bytes(requests[0].body.begin(), requests[0].body.end())).blocks().size(), 1u);
    std::vector<std::string> left;
    for (const Record& record : storedRecords()) {
        EXPECT_NE(record.identifier, sentBefore.identifier);
        left.push_back(record.identifier);
    }
    EXPECT_EQ(left, added);
}

TEST_F(AnalyticsSessionConcurrency, StoringAndUploadingAtOnceLosesNoRecord)
{
    LoopbackServer server;
    AnalyticsAPI::setServerURL(server.url("/status/200"));
    AnalyticsSession::createActiveAnalyticsSession("KEY");
    constexpr int kRecords = 30;
    std::atomic<bool> storing{true};

    std::thread storer([&] {
        for (int i = 0; i < kRecords; ++i) {
            Record record;
            record.identifier = "r" + std::to_string(i);
            record.appVersion = record.identifier;
            AnalyticsSession::addToSavedSessions(AnalyticsSession(record));
        }
        storing = false;
    });
    std::thread uploader([&] {
        do
            AnalyticsSession::sendSessionsToServer();
        while (storing);
    });
    storer.join();
    uploader.join();

    // Every record was either delivered or is still waiting.
    std::set<std::string> accounted;
    for (const auto& request : server.requests()) {
        for (const auto& block : ReportReader(Bytes(request.body.begin(), request.body.end())).blocks())
            accounted.insert(block.appVersion);
    }
    for (const Record& record : storedRecords())
        accounted.insert(*record.appVersion);
    EXPECT_EQ(accounted.size(), static_cast<size_t>(kRecords));
}

TEST_F(AnalyticsSessionConcurrency, ErrorsFromAnotherThreadAndEventsInterleaveSafely)
{
    const auto session = AnalyticsSession::createActiveAnalyticsSession("KEY");
    std::thread crashing([&] {
        for (int i = 0; i < 40; ++i)
            session->recordError("E", "m", std::runtime_error("r"));
    });
    for (int i = 0; i < 40; ++i)
        session->recordEvent("tick");
    crashing.join();

    const Record record = session->record();
    EXPECT_EQ(record.errorCount, 40);
    EXPECT_EQ(record.events.at("tick"), 40);
    EXPECT_EQ(AnalyticsArchive::decodeSession(read(AnalyticsSession::currentSessionFilePath())), record);
}

} // namespace
