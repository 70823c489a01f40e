#pragma once

#include "Library/Forward.h"
#include "Platform/Date.h"

#include <atomic>
#include <cstdint>
#include <exception>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

// One run of the application as analytics sees it: when it began and ended,
// where the device was, which events happened how often and which errors
// occurred. The class side keeps records on disk until an upload delivers
// them and builds the binary report the upload sends.
//
// Files, all in the per-user Library directory (platform::libraryDirectory()):
//   currentAnalyticsSessions.archive  the open session, rewritten after every change,
//                                     so a run that dies leaves it behind;
//   analyticsSessions.archive         ended and crashed sessions waiting for upload;
//   initialTimestamp.archive          when the first report was built.
// A file that cannot be decoded is renamed to "<name>.corrupt-<time>" and the
// read that found it raises; from then on the store behaves as if the file
// were missing.
//
// Threads: the record is guarded by its own mutex, so an error recorded on a
// crashing thread never races the main thread's changes. Every
// read-modify-write of the list file runs under one process-wide mutex, and an
// upload removes only the records it sent, so a record stored while the
// upload is in flight stays.
class AnalyticsSession {
public:
    static constexpr size_t kMaximumEventNames = 100;
    static constexpr size_t kMaximumStoredErrors = 10;
    // In UTF-16 code units, the measure of text length here.
    static constexpr int kMaximumTextLength = 255;
    // The user default holding the last city chosen for the time zone, as a
    // list (latitude, longitude). The desktop has none, so the location is 0, 0.
    static constexpr const char* kLocationDefault = "TimeZone.LastSelectedCity";
    // Raised by a report block that cannot be built.
    static constexpr const char* kReportException = "AnalyticsReportException";

    // One recorded error: its time, then the error name, the message and the
    // exception text ("name: reason"). The texts end early at the first one
    // that was absent when the error was recorded.
    struct ErrorEntry {
        platform::Date time;
        std::vector<std::string> texts;
        friend bool operator==(const ErrorEntry&, const ErrorEntry&) = default;
    };

    // The record's fields as they are stored and compared.
    struct Record {
        // Random, made at creation; tells stored records apart, so an upload
        // removes exactly the records it sent.
        std::string identifier;
        platform::Date startTime;
        std::optional<platform::Date> endTime;
        double latitude = 0;
        double longitude = 0;
        float accuracy = 0;
        bool crashed = false;
        std::optional<std::string> apiKey;
        std::optional<std::string> appVersion;
        std::map<std::string, std::int32_t> events;
        std::vector<ErrorEntry> errors;
        std::int32_t errorCount = 0;
        friend bool operator==(const Record&, const Record&) = default;
    };

    using SessionList = std::vector<std::shared_ptr<AnalyticsSession>>;

    // Wraps a record as it is; writes nothing (decoding, tests).
    explicit AnalyticsSession(Record record);

    // A new open session started now, with its location from the user
    // defaults; written to the current-session file.
    static std::shared_ptr<AnalyticsSession> createWithAPIKey(std::optional<std::string> apiKey,
                                                              std::optional<std::string> appVersion);

    // The store. Each raises platform::Exception when a file cannot be decoded
    // (after moving it aside) or, where noted, written.

    // Stores a session the previous run left open as crashed, then creates,
    // writes and returns this run's session, which becomes the current one.
    static std::shared_ptr<AnalyticsSession> createActiveAnalyticsSession(const std::string& apiKey);
    // The current session, or null before the first creation.
    static std::shared_ptr<AnalyticsSession> currentSession();
    // The stored list, oldest first; empty when there is no list file.
    static SessionList savedSessions();
    // Replaces the stored list. Raises when it cannot be written.
    static void setSavedSessions(const SessionList& sessions);
    // Appends one record to the stored list. Raises when it cannot be written.
    static void addToSavedSessions(const AnalyticsSession& session);
    // Removes from the stored list one stored copy of each of `sent`, keeping
    // whatever was added since they were read. Raises when it cannot be written.
    static void removeFromSavedSessions(const SessionList& sent);
    // When the first report was built; made and stored on first use, and
    // made afresh when the file is unreadable.
    static platform::Date initialTimestamp();
    static std::string sessionsFilePath();
    static std::string currentSessionFilePath();
    static std::string initialTimestampFilePath();

    // The text cut to its first 255 UTF-16 code units, one less when the cut
    // would split a surrogate pair; absent stays absent.
    static std::optional<std::string> limitStringLength(const std::optional<std::string>& text);
    // "name: reason" of an exception; the platform's exceptions give their own
    // name, others the name of their type.
    static std::string exceptionText(const std::exception& exception);

    // The body of the upload thread: posts the report of every stored session
    // and, on status 200, removes those sessions from the list. Catches
    // everything and hands it to AnalyticsAPI::handleException.
    static void sendSessionsToServer();

    // The record.
    platform::Date startTime() const;
    std::optional<std::string> apiKey() const;
    std::optional<std::string> appVersion() const;
    bool crashed() const;
    void setCrashed(bool crashed);
    Record record() const;

    // Milliseconds from start to end, clamped to 32 bits; -1 while there is no end.
    std::int32_t sessionLength() const;

    // Sets the end time, appends the record to the stored list and deletes
    // the current-session file. When the list cannot be written the file
    // stays, so the next start still stores the session (as crashed).
    void endSession();
    // Counts one occurrence of `name` (cut to 255); does nothing once 100
    // names are known. Raises for an absent name.
    void recordEvent(const std::optional<std::string>& name);
    // Counts the error and keeps its entry while fewer than 10 are kept.
    void recordError(const std::optional<std::string>& name, const std::optional<std::string>& message,
                     const std::exception& exception);
    // Writes the record to the current-session file; a failure leaves the
    // record in memory as it is.
    void saveToDisk() const;

    // The report. Every value is big-endian.
    static void appendBoolean(bool value, Bytes& data);
    static void appendUshort(std::uint16_t value, Bytes& data);
    static void appendInt(std::int32_t value, Bytes& data);
    static void appendFloat(float value, Bytes& data);
    static void appendLong(std::int64_t value, Bytes& data);
    static void appendDouble(double value, Bytes& data);
    // Milliseconds since 1970 as a 64-bit integer, cut toward zero.
    static void appendTimestamp(platform::Date value, Bytes& data);
    // A 16-bit byte count and the UTF-8 bytes; absent is the count 0. A text
    // of more than 65535 bytes is cut at a character boundary below that.
    static void appendString(const std::optional<std::string>& value, Bytes& data);

    // This session's block of the report. Raises kReportException when an
    // error entry is incomplete.
    Bytes data() const;
    // The whole report: header, device facts and the blocks of `sessions`
    // that could be built. Needs a current session.
    static Bytes dataForSessions(const SessionList& sessions);

private:
    // Holds m_mutex; defined with the implementation.
    class RecordLock;
    void saveToDiskLocked() const;

    mutable std::mutex m_mutex;
    // The thread holding m_mutex, so a crash handler running on that very
    // thread gives up at once instead of waiting for itself.
    mutable std::atomic<std::thread::id> m_owner;
    Record m_record;
};
