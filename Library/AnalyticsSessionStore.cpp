/*
 * Keeps the analytics session files in one folder and serializes every change to the saved list
 * behind a single process-wide mutex. readArchive is the one path by which files are read: a
 * damaged file is moved aside and raises once, and a file that cannot be moved is treated as
 * absent. Each list change runs under listMutex as readList, then an edit, then writeList, so two
 * stores on one folder cannot lose each other's changes. writeList trims the list to the cap and
 * raises when it cannot write.
 */
#include "Library/AnalyticsSessionStore.h"

#include "Library/AnalyticsArchive.h"
#include "Platform/Exception.h"
#include "Platform/Log.h"

#include <QFile>
#include <QString>

#include <algorithm>
#include <mutex>

namespace {

// Never destroyed: the detached upload thread may still hold one while the
// process exits.
std::mutex& listMutex()
{
    static std::mutex* instance = new std::mutex;
    return *instance;
}

// Separate from listMutex, so reading the initial timestamp never waits on a list rewrite.
std::mutex& timestampMutex()
{
    static std::mutex* instance = new std::mutex;
    return *instance;
}

// The decoded content of the archive at `path`, or nothing when there is no
// file. A file that cannot be read or decoded is moved aside and raises, once;
// when it cannot be moved, one line is logged and it counts as missing, since
// raising again at every start would end analytics for good.
template <typename Decode>
auto readArchive(const std::string& path, Decode decode) -> std::optional<decltype(decode(Bytes{}))>
{
    try {
        // An absent result means there is no file at all, which is not an error.
        const std::optional<Bytes> bytes = AnalyticsArchive::readFile(path);
        if (!bytes)
            return std::nullopt;
        return decode(*bytes);
    } catch (const platform::Exception& e) {
        // An absent result here means the rename itself failed.
        const std::optional<std::string> aside = AnalyticsArchive::moveAside(path);
        if (!aside) {
            platform::log("Ignoring unreadable analytics file %s, which cannot be moved aside: %s", path.c_str(),
                          e.reason().c_str());
            return std::nullopt;
        }
        platform::log("Moved unreadable analytics file aside to %s", aside->c_str());
        // The path and the aside name go into the exception's details, and because the file has
        // been renamed, the next read of this path finds nothing.
        throw platform::Exception(e.name(), e.reason() + " (" + path + ")", {{"path", path}, {"movedTo", *aside}});
    }
}

using Record = AnalyticsSessionStore::Record;

std::vector<Record>::iterator findByIdentifier(std::vector<Record>& list, const std::string& identifier)
{
    // An empty identifier matches nothing, so records without one are always appended and never
    // merged with each other.
    if (identifier.empty())
        return list.end();
    return std::find_if(list.begin(), list.end(), [&](const Record& r) { return r.identifier == identifier; });
}

} // namespace

AnalyticsSessionStore::AnalyticsSessionStore(std::string folder)
    : m_folder(std::move(folder))
{
}

std::string AnalyticsSessionStore::filePath(const char* name) const { return m_folder + "/" + name; }
std::string AnalyticsSessionStore::sessionsFilePath() const { return filePath("analyticsSessions.archive"); }
std::string AnalyticsSessionStore::currentSessionFilePath() const { return filePath("currentAnalyticsSessions.archive"); }
std::string AnalyticsSessionStore::initialTimestampFilePath() const { return filePath("initialTimestamp.archive"); }

void AnalyticsSessionStore::storeLeftoverSession() const
{
    AnalyticsArchive::sweepTemporaryFiles(m_folder);
    // Read outside listMutex, since the current-session file is not part of the list.
    std::optional<Record> leftover = readArchive(currentSessionFilePath(), AnalyticsArchive::decodeSession);
    if (!leftover)
        return;
    // Set before the comparison below, which copies the stored crashed mark onto the copy it
    // compares, so the mark alone never counts as a difference.
    leftover->crashed = true;
    const std::lock_guard lock(listMutex());
    std::vector<Record> list = readList();
    const auto stored = findByIdentifier(list, leftover->identifier);
    if (stored == list.end()) {
        list.push_back(std::move(*leftover));
    } else {
        // For example, if the leftover has no end time and the stored copy ended at T, the
        // leftover takes T. When every other field then matches, the function returns without
        // writing.
        if (!leftover->endTime)
            leftover->endTime = stored->endTime;
        Record unmarked = *leftover;
        unmarked.crashed = stored->crashed;
        // Nothing was recorded after the session was stored, so the list is not rewritten and the
        // stored copy keeps its own crashed mark.
        if (unmarked == *stored)
            return;
        *stored = std::move(*leftover);
    }
    // This may drop the oldest records, and it raises when the write fails.
    writeList(std::move(list));
}

bool AnalyticsSessionStore::writeCurrentSession(const Record& record) const
{
    return AnalyticsArchive::writeFile(currentSessionFilePath(), AnalyticsArchive::encodeSession(record));
}

void AnalyticsSessionStore::removeCurrentSession() const
{
    // The result is ignored, so removing a file that is already gone is harmless.
    QFile::remove(QString::fromStdString(currentSessionFilePath()));
}

std::vector<Record> AnalyticsSessionStore::savedSessions() const
{
    const std::lock_guard lock(listMutex());
    return readList();
}

void AnalyticsSessionStore::setSavedSessions(const std::vector<Record>& records) const
{
    const std::lock_guard lock(listMutex());
    writeList(records);
}

void AnalyticsSessionStore::addToSavedSessions(const Record& record) const
{
    const std::lock_guard lock(listMutex());
    std::vector<Record> list = readList();
    // A match is replaced in place, so the record keeps its position in the oldest-first order.
    if (const auto stored = findByIdentifier(list, record.identifier); stored != list.end())
        *stored = record;
    else
        list.push_back(record);
    writeList(std::move(list));
}

void AnalyticsSessionStore::removeFromSavedSessions(const std::vector<Record>& sent) const
{
    const std::lock_guard lock(listMutex());
    std::vector<Record> list = readList();
    for (const Record& record : sent) {
        // This relies on Record equality, so a record edited since it was sent no longer matches
        // and stays. Each entry of `sent` removes only the first equal copy.
        const auto found = std::find(list.begin(), list.end(), record);
        if (found != list.end())
            list.erase(found);
    }
    // The list is written even when nothing matched.
    writeList(std::move(list));
}

platform::Date AnalyticsSessionStore::initialTimestamp() const
{
    const std::lock_guard lock(timestampMutex());
    const std::string path = initialTimestampFilePath();
    try {
        // Only a stored date returns here. Both a missing file and a file that was moved aside
        // fall through to a fresh timestamp.
        if (const std::optional<platform::Date> stored = readArchive(path, AnalyticsArchive::decodeDate))
            return *stored;
    } catch (const platform::Exception&) {
        // Moved aside; a fresh timestamp takes its place below.
    }
    const platform::Date now = platform::Date::now();
    // The write result is ignored. If nothing gets stored, the next call makes another timestamp.
    AnalyticsArchive::writeFile(path, AnalyticsArchive::encodeDate(now));
    return now;
}

// The caller holds listMutex.
std::vector<Record> AnalyticsSessionStore::readList() const
{
    // A missing list file gives an empty list, and an undecodable one raises from readArchive
    // after it has been moved aside.
    return readArchive(sessionsFilePath(), AnalyticsArchive::decodeSessionList).value_or(std::vector<Record>{});
}

// The caller holds listMutex.
void AnalyticsSessionStore::writeList(std::vector<Record> records) const
{
    if (records.size() > kMaximumStoredSessions) {
        const size_t dropped = records.size() - kMaximumStoredSessions;
        // The list is oldest first, so trimming from the front drops the oldest. For example, 1003
        // records lose their first 3.
        records.erase(records.begin(), records.begin() + static_cast<std::ptrdiff_t>(dropped));
        platform::log("Dropped the %zu oldest analytics sessions: at most %zu are kept until an upload succeeds",
                      dropped, kMaximumStoredSessions);
    }
    const std::string path = sessionsFilePath();
    // A failed write raises under the archive's exception name, and the file on disk keeps its
    // previous content.
    if (!AnalyticsArchive::writeFile(path, AnalyticsArchive::encodeSessionList(records)))
        throw platform::Exception(AnalyticsArchive::kArchiveException, "Cannot write " + path);
}
