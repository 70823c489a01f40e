#pragma once

#include "Library/AnalyticsRecord.h"
#include "Library/Forward.h"
#include "Platform/Date.h"

#include <optional>
#include <string>
#include <vector>

// Keeps analytics records on disk until an upload delivers them. Files, all in
// the folder given at construction (the application uses
// platform::libraryDirectory()):
//   currentAnalyticsSessions.archive  the open session, rewritten after every change,
//                                     so a run that dies leaves it behind;
//   analyticsSessions.archive         ended and crashed sessions waiting for upload,
//                                     oldest first, at most kMaximumStoredSessions;
//   initialTimestamp.archive          when the first report was built.
//
// A file that cannot be read or decoded is renamed to "<name>.corrupt-<time>"
// and the read that found it raises; from then on the store behaves as if the
// file were missing. When it cannot even be renamed, one line is logged and
// the read goes on as if the file were missing, so it fails no later start.
//
// Threads: every read-modify-write of a list file holds one process-wide
// mutex, shared by all stores, so any number of stores (the application's, an
// upload thread's) may work on the same folder at once.
class AnalyticsSessionStore {
public:
    using Record = AnalyticsRecord;

    // Without a server that accepts them, every launch adds a session; beyond
    // this many the oldest go first.
    static constexpr size_t kMaximumStoredSessions = 1000;

    explicit AnalyticsSessionStore(std::string folder);

    const std::string& folder() const { return m_folder; }
    std::string sessionsFilePath() const;
    std::string currentSessionFilePath() const;
    std::string initialTimestampFilePath() const;

    // Stores the session a previous run left in the current-session file as
    // crashed; the file itself stays until this run's session replaces it.
    // When the list already holds a record with its identifier, the leftover
    // replaces that copy if they differ in more than the end time and the
    // crashed mark (the run recorded something after storing its session),
    // and a leftover without an end time takes the stored one (the run died
    // between storing its session and deleting the file). Raises when a file
    // cannot be read (after moving it aside) or the list cannot be written.
    void storeLeftoverSession() const;

    // Replaces the current-session file with `record`; false when that fails.
    bool writeCurrentSession(const Record& record) const;
    void removeCurrentSession() const;

    // The stored list, oldest first; empty when there is no list file.
    std::vector<Record> savedSessions() const;
    // Replaces the stored list. Raises when it cannot be written.
    void setSavedSessions(const std::vector<Record>& records) const;
    // Stores `record` in place of a stored record with its identifier, or
    // appends it. Raises when the list cannot be written.
    void addToSavedSessions(const Record& record) const;
    // Removes one stored copy of each of `sent` that is still exactly as it
    // was sent, keeping whatever was added or changed since they were read.
    // Raises when the list cannot be written.
    void removeFromSavedSessions(const std::vector<Record>& sent) const;

    // When the first report was built; made and stored on first use, and
    // made afresh when the file is unreadable.
    platform::Date initialTimestamp() const;

private:
    std::string filePath(const char* name) const;
    std::vector<Record> readList() const;
    void writeList(std::vector<Record> records) const;

    std::string m_folder;
};
