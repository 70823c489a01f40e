#include "AnalyticsTestSupport.h"
#include "TestSupport.h"

#include "Library/AnalyticsArchive.h"
#include "Library/AnalyticsReport.h"
#include "Library/AnalyticsSession.h"
#include "Library/AnalyticsSessionStore.h"
#include "Platform/Exception.h"

#include <QDir>
#include <gtest/gtest.h>

#include <functional>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using Record = AnalyticsSession::Record;

class AnalyticsSessionStoreFiles : public AnalyticsFolder {
protected:
    static Record recordNamed(const std::string& identifier)
    {
        Record record;
        record.identifier = identifier;
        return record;
    }
};

TEST_F(AnalyticsSessionStoreFiles, ALeftoverSessionIsStoredOnceAsCrashed)
{
    const auto first = startSession();
    first->recordEvent("opened");
    // The first run dies here; two more starts follow without an end.
    const auto second = startSession();
    auto stored = storedRecords();
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(stored[0].identifier, first->record().identifier);
    EXPECT_TRUE(stored[0].crashed);
    EXPECT_FALSE(stored[0].endTime);
    EXPECT_EQ(stored[0].events.at("opened"), 1);
    EXPECT_EQ(AnalyticsReport::sessionLength(stored[0]), -1);

    const auto third = startSession();
    stored = storedRecords();
    ASSERT_EQ(stored.size(), 2u);
    EXPECT_EQ(stored[1].identifier, second->record().identifier);

    // A run killed after storing its ended session but before deleting its
    // file leaves a record the list already holds: it is not stored twice,
    // and the stored end stays.
    const Bytes leftover = read(m_store->currentSessionFilePath());
    third->endSession();
    write(m_store->currentSessionFilePath(), leftover);
    startSession();
    stored = storedRecords();
    ASSERT_EQ(stored.size(), 3u);
    EXPECT_TRUE(stored[2].endTime);
    EXPECT_EQ(stored[2], third->record());
}

TEST_F(AnalyticsSessionStoreFiles, ARecordMadeAfterTheEndReplacesTheStoredCopy)
{
    const auto earlier = startSession();
    earlier->endSession();
    const auto session = startSession();
    session->recordEvent("scan");
    session->endSession();
    // Shutdown goes on after the end: a late thread logs an error.
    session->recordError("Late", "after the end", std::runtime_error("r"));

    startSession();
    const auto stored = storedRecords();
    ASSERT_EQ(stored.size(), 2u);
    EXPECT_EQ(stored[0], earlier->record());
    EXPECT_EQ(stored[1].identifier, session->record().identifier);
    EXPECT_EQ(stored[1].endTime, session->record().endTime);
    EXPECT_EQ(stored[1].events.at("scan"), 1);
    EXPECT_EQ(stored[1].errorCount, 1);
    ASSERT_EQ(stored[1].errors.size(), 1u);
    EXPECT_EQ(stored[1].errors[0].texts[0], "Late");
}

TEST_F(AnalyticsSessionStoreFiles, UnreadableFilesAreMovedAsideAndTheNextReadStartsAfresh)
{
    startSession()->endSession();
    const Bytes validList = read(m_store->sessionsFilePath());
    const Bytes validSession = AnalyticsArchive::encodeSession(storedRecords().at(0));
    const Bytes validDate = AnalyticsArchive::encodeDate(platform::Date{5});
    const std::string current = m_store->currentSessionFilePath();
    const std::string list = m_store->sessionsFilePath();
    const std::string timestamp = m_store->initialTimestampFilePath();
    // A damage writes something other than the valid content to a path.
    const std::vector<std::pair<const char*, std::function<void(const std::string&, const Bytes&)>>> damages = {
        {"garbage", [](const std::string& path, const Bytes&) {
             write(path, Bytes{'n', 'o', 't', ' ', 'a', 'n', ' ', 'a', 'r', 'c', 'h', 'i', 'v', 'e'});
         }},
        {"truncated", [](const std::string& path, const Bytes& b) {
             write(path, Bytes(b.begin(), b.begin() + static_cast<long>(b.size() / 2)));
         }},
        {"empty", [](const std::string& path, const Bytes&) { write(path, Bytes{}); }},
        // Neither decodable nor readable at all.
        {"a folder", [](const std::string& path, const Bytes&) {
             QFile::remove(QString::fromStdString(path));
             ASSERT_TRUE(QDir().mkpath(QString::fromStdString(path + "/inside")));
         }},
        // The files are the application's own: a link is never read or
        // written through, a device never read without bound, a pipe
        // never waited on.
        {"a link to a valid file elsewhere", [&](const std::string& path, const Bytes& b) {
             const std::string elsewhere = m_folder.filePath("elsewhere").toStdString();
             write(elsewhere, b);
             QFile::remove(QString::fromStdString(path));
             ASSERT_EQ(::symlink(elsewhere.c_str(), path.c_str()), 0);
         }},
        {"a link to an endless device", [](const std::string& path, const Bytes&) {
             QFile::remove(QString::fromStdString(path));
             ASSERT_EQ(::symlink("/dev/zero", path.c_str()), 0);
         }},
        {"a pipe", [](const std::string& path, const Bytes&) {
             QFile::remove(QString::fromStdString(path));
             ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
         }},
    };
    for (const auto& [what, damage] : damages) {
        SCOPED_TRACE(what);
        const auto asideCount = [&] {
            return asideCopiesOf(current).size() + asideCopiesOf(list).size() + asideCopiesOf(timestamp).size()
                + QDir(QString::fromStdString(m_store->folder())).entryList({"*.corrupt-*"}, QDir::Dirs | QDir::NoSymLinks).size();
        };
        const size_t before = asideCount();

        // The start that finds a broken current-session file fails; the next works.
        damage(current, validSession);
        EXPECT_THROW(startSession(), platform::Exception);
        EXPECT_NO_THROW(startSession());

        damage(list, validList);
        EXPECT_THROW(m_store->savedSessions(), platform::Exception);
        EXPECT_TRUE(m_store->savedSessions().empty());

        damage(timestamp, validDate);
        const platform::Date fresh = m_store->initialTimestamp();
        EXPECT_GT(fresh.secondsSince1970, 5);
        EXPECT_EQ(m_store->initialTimestamp(), fresh);

        EXPECT_EQ(asideCount() - before, 3u);
    }
    // What the links pointed at was never written.
    const std::string elsewhere = m_folder.filePath("elsewhere").toStdString();
    EXPECT_EQ(read(elsewhere), validDate);
}

// A write that cannot finish (a file size limit stands in for a full disk)
// leaves every stored file as it was: never emptied, never shortened.
TEST_F(AnalyticsSessionStoreFiles, AFullDiskLeavesEveryStoredFileAsItWas)
{
    for (int i = 0; i < 4; ++i)
        startSession()->endSession();
    m_store->initialTimestamp();
    const Bytes list = read(m_store->sessionsFilePath());
    ASSERT_EQ(storedRecords().size(), 4u);

    {
        const testsupport::FileSizeLimit full(0);
        ASSERT_TRUE(full.active());
        Record late = recordNamed("late");
        EXPECT_THROW(m_store->addToSavedSessions(late), platform::Exception);
        EXPECT_FALSE(m_store->writeCurrentSession(late));
        QFile::remove(QString::fromStdString(m_store->initialTimestampFilePath()));
        m_store->initialTimestamp();
    }

    EXPECT_EQ(read(m_store->sessionsFilePath()), list);
    EXPECT_FALSE(exists(m_store->initialTimestampFilePath())) << "no empty timestamp file";
}

TEST_F(AnalyticsSessionStoreFiles, AnUnreadableFileThatCannotBeMovedAsideCountsAsMissing)
{
    // The folder's path is so long that the files fit under the system's path
    // limit but their aside names do not, so moving them aside fails.
    const std::string base = m_folder.filePath("deep").toStdString();
    std::string folder = base;
    const size_t length = 4050;
    while (folder.size() < length)
        folder += "/" + std::string(std::min<size_t>(200, length - folder.size() - 1), 'd');
    ASSERT_TRUE(QDir().mkpath(QString::fromStdString(folder)));
    const auto store = std::make_shared<AnalyticsSessionStore>(folder);
    for (const std::string& path : {store->currentSessionFilePath(), store->sessionsFilePath()})
        ASSERT_TRUE(QDir().mkpath(QString::fromStdString(path)));

    testsupport::LogCapture log;
    for (int start = 0; start < 2; ++start) {
        EXPECT_NO_THROW(store->storeLeftoverSession());
        EXPECT_TRUE(store->savedSessions().empty());
    }
    const auto lines = log.lines();
    // One line for each of the four reads, naming the file it gave up on.
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_NE(lines[0].find(store->currentSessionFilePath()), std::string::npos);
    EXPECT_NE(lines[1].find(store->sessionsFilePath()), std::string::npos);
    EXPECT_TRUE(QFileInfo(QString::fromStdString(store->currentSessionFilePath())).isDir());
}

TEST_F(AnalyticsSessionStoreFiles, TheListKeepsTheNewestThousandSessions)
{
    std::vector<Record> full;
    for (size_t i = 0; i < AnalyticsSessionStore::kMaximumStoredSessions; ++i)
        full.push_back(recordNamed("stored " + std::to_string(i)));
    m_store->setSavedSessions(full);
    EXPECT_EQ(storedRecords().size(), AnalyticsSessionStore::kMaximumStoredSessions);

    testsupport::LogCapture log;
    m_store->addToSavedSessions(recordNamed("newest"));
    auto stored = storedRecords();
    ASSERT_EQ(stored.size(), AnalyticsSessionStore::kMaximumStoredSessions);
    EXPECT_EQ(stored.front().identifier, "stored 1");
    EXPECT_EQ(stored.back().identifier, "newest");
    EXPECT_EQ(log.lines().size(), 1u);

    // A session left by a run that died counts like any other.
    startSession();
    startSession();
    stored = storedRecords();
    ASSERT_EQ(stored.size(), AnalyticsSessionStore::kMaximumStoredSessions);
    EXPECT_EQ(stored.front().identifier, "stored 2");
    EXPECT_TRUE(stored.back().crashed);
    EXPECT_EQ(log.lines().size(), 2u);

    // A list set at once that is over the limit loses all its oldest in one
    // go, with one line.
    full.push_back(recordNamed("extra 1"));
    full.push_back(recordNamed("extra 2"));
    m_store->setSavedSessions(full);
    stored = storedRecords();
    ASSERT_EQ(stored.size(), AnalyticsSessionStore::kMaximumStoredSessions);
    EXPECT_EQ(stored.front().identifier, "stored 2");
    EXPECT_EQ(stored.back().identifier, "extra 2");
    EXPECT_EQ(log.lines().size(), 3u);
}

TEST_F(AnalyticsSessionStoreFiles, AnUploadRemovesOnlyCopiesThatAreStillAsSent)
{
    m_store->setSavedSessions({recordNamed("a"), recordNamed("b"), recordNamed("c")});
    const std::vector<Record> sent = storedRecords();
    // While the upload waits, "b" is stored again with more in it.
    Record changed = recordNamed("b");
    changed.errorCount = 1;
    m_store->addToSavedSessions(changed);
    m_store->removeFromSavedSessions(sent);
    EXPECT_EQ(storedRecords(), std::vector<Record>{changed});
}

} // namespace
