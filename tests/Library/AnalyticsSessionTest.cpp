/*
 * Exercises one analytics session against a store on a private temporary folder set up by
 * AnalyticsFolder. Each test records events and errors through the session. It then compares the
 * in-memory record with what AnalyticsArchive decodes from the current-session file, or with what
 * the store lists as saved. Deleting the current file between calls shows whether a call rewrote
 * it. Further tests cover cutting strings by UTF-16 units, reading the location from a user
 * default, an end that cannot be stored, and events and errors recorded from two threads.
 */
#include "AnalyticsTestSupport.h"

#include "Library/AnalyticsArchive.h"
#include "Library/AnalyticsReport.h"
#include "Library/AnalyticsSession.h"
#include "Library/AnalyticsSessionStore.h"
#include "Platform/Exception.h"
#include "Platform/UserDefaults.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

#include <thread>

namespace {

using Record = AnalyticsSession::Record;

class AnalyticsSessionRecording : public AnalyticsFolder {};

TEST_F(AnalyticsSessionRecording, ASessionThroughCreationEventsErrorsAndEnd)
{
    // The path is read before the session starts, so the check below shows that creating the
    // session writes the file at once.
    const std::string current = m_store->currentSessionFilePath();
    const auto session = startSession();
    ASSERT_TRUE(exists(current));
    EXPECT_TRUE(storedRecords().empty());
    // A fresh session is already on disk in full: the decoded file equals the record before any
    // event is added.
    EXPECT_EQ(AnalyticsArchive::decodeSession(read(current)), session->record());

    // Names are cut to 255 units; two names that share those share one count.
    const std::string longName(300, 'n');
    // Both names begin with the same 255 'n's, so once cut they fall on one key with a count of 2.
    session->recordEvent(longName);
    session->recordEvent(longName + "different tail");
    // Starting at 1 adds 99 names, bringing the distinct names to exactly 100: the shared long
    // name plus "event 1" to "event 99".
    for (int i = 1; i < 100; ++i)
        session->recordEvent("event " + std::to_string(i));
    EXPECT_EQ(session->record().events.size(), 100u);
    EXPECT_EQ(session->record().events.at(std::string(255, 'n')), 2);
    // A missing name is rejected with an exception rather than counted.
    EXPECT_THROW(session->recordEvent(std::nullopt), platform::Exception);

    // With 100 names known nothing more is counted or written, known names included.
    QFile::remove(QString::fromStdString(current));
    session->recordEvent("one more");
    session->recordEvent("event 1");
    EXPECT_EQ(session->record().events.size(), 100u);
    // "event 1" stays at 1, so at the cap even a known name is not counted.
    EXPECT_EQ(session->record().events.at("event 1"), 1);
    EXPECT_FALSE(exists(current));

    // Errors past the tenth still count and still rewrite the file.
    for (int i = 0; i < 10; ++i)
        session->recordError("E", std::string(300, 'm'), platform::Exception("Name", std::string(300, 'r')));
    // The file is removed after ten errors, so the two errors past the tenth must recreate it.
    QFile::remove(QString::fromStdString(current));
    session->recordError("E11", "m", std::runtime_error("r"));
    session->recordError("E12", "m", std::runtime_error("r"));
    ASSERT_TRUE(exists(current));
    const Record onDisk = AnalyticsArchive::decodeSession(read(current));
    EXPECT_EQ(onDisk, session->record());
    // errorCount counts all 12 errors, while only the first 10 are kept.
    EXPECT_EQ(onDisk.errorCount, 12);
    ASSERT_EQ(onDisk.errors.size(), 10u);
    // The message, the second text, is cut from 300 units to 255.
    EXPECT_EQ(onDisk.errors[0].texts[1].size(), 255u);
    EXPECT_EQ(onDisk.errors[0].texts[2], "Name: " + std::string(249, 'r'));

    // Ending moves the session from the current file into the saved list.
    session->endSession();
    EXPECT_FALSE(exists(current));
    const auto stored = storedRecords();
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(stored[0], session->record());
    EXPECT_TRUE(stored[0].endTime);
    EXPECT_FALSE(stored[0].crashed);
    EXPECT_GE(AnalyticsReport::sessionLength(stored[0]), 0);

    // Ending twice stores the one session once, with the later end.
    session->endSession();
    ASSERT_EQ(storedRecords().size(), 1u);
    EXPECT_EQ(storedRecords()[0], session->record());
}

// nullopt passes through as nullopt; other text is cut at 255 UTF-16 units, never between the two
// units of a surrogate pair.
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

// The location comes from a list of two entries under kLocationDefault; without one, or with one
// that does not parse, both coordinates are zero.
TEST_F(AnalyticsSessionRecording, LocationComesFromTheCityDefaultOrIsZero)
{
    auto session = AnalyticsSession::createWithAPIKey("K", "1", m_store);
    EXPECT_EQ(session->record().latitude, 0.0);
    EXPECT_EQ(session->record().longitude, 0.0);

    // The latitude is the string "37.5" and still reads as 37.5, so entries that convert to
    // numbers are accepted.
    platform::UserDefaults::standard().setObject(AnalyticsSession::kLocationDefault, QVariantList{"37.5", -122.25});
    session = AnalyticsSession::createWithAPIKey("K", "1", m_store);
    EXPECT_EQ(session->record().latitude, 37.5);
    EXPECT_EQ(session->record().longitude, -122.25);

    // A single entry that is not a number leaves both coordinates at zero.
    platform::UserDefaults::standard().setObject(AnalyticsSession::kLocationDefault, QVariantList{"north"});
    session = AnalyticsSession::createWithAPIKey("K", "1", m_store);
    EXPECT_EQ(session->record().latitude, 0.0);
    EXPECT_EQ(session->record().longitude, 0.0);
}

TEST_F(AnalyticsSessionRecording, AnEndThatCannotBeStoredKeepsTheCurrentFile)
{
    const auto session = startSession();
    // A folder in the list file's place cannot be read, so the end cannot be stored.
    ASSERT_TRUE(QDir().mkpath(QString::fromStdString(m_store->sessionsFilePath() + "/blocked")));
    EXPECT_THROW(session->endSession(), platform::Exception);
    // The current file remains, so the recorded session is still on disk after the failed end.
    EXPECT_TRUE(exists(m_store->currentSessionFilePath()));
}

class AnalyticsSessionConcurrency : public AnalyticsFolder {};

// Forty errors from a second thread and forty events from this one: no count may be lost, and the
// file must match the final record.
TEST_F(AnalyticsSessionConcurrency, ErrorsFromAnotherThreadAndEventsInterleaveSafely)
{
    const auto session = startSession();
    std::thread crashing([&] {
        for (int i = 0; i < 40; ++i)
            session->recordError("E", "m", std::runtime_error("r"));
    });
    for (int i = 0; i < 40; ++i)
        session->recordEvent("tick");
    // Joining first ensures both loops have finished before the record is read.
    crashing.join();

    const Record record = session->record();
    EXPECT_EQ(record.errorCount, 40);
    EXPECT_EQ(record.events.at("tick"), 40);
    EXPECT_EQ(AnalyticsArchive::decodeSession(read(m_store->currentSessionFilePath())), record);
}

} // namespace
