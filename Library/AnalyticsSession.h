#pragma once

#include "Library/AnalyticsRecord.h"
#include "Library/Forward.h"
#include "Platform/Date.h"

#include <atomic>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

// One run of the application as analytics sees it, while it runs: when it
// began and ended, where the device was, which events happened how often and
// which errors occurred. Every change is written at once to the store's
// current-session file, so a run that dies leaves its record behind.
//
// Threads: the record is guarded by its own mutex, so an error recorded on a
// crashing thread never races the main thread's changes; a thread that finds
// the record busy for too long gives up on that one change.
class AnalyticsSession {
public:
    static constexpr size_t kMaximumEventNames = 100;
    static constexpr size_t kMaximumStoredErrors = 10;
    // In UTF-16 code units, the measure of text length here.
    static constexpr int kMaximumTextLength = 255;
    // The user default holding the last city chosen for the time zone, as a
    // list (latitude, longitude). The desktop has none, so the location is 0, 0.
    static constexpr const char* kLocationDefault = "TimeZone.LastSelectedCity";

    // The record's types, where the session's callers have always found them.
    using ErrorEntry = AnalyticsRecord::ErrorEntry;
    using Record = AnalyticsRecord;

    // Wraps a record as it is and keeps it in `store`; writes nothing yet.
    AnalyticsSession(Record record, std::shared_ptr<AnalyticsSessionStore> store);

    // A new open session started now, with a fresh identifier and its location
    // from the user defaults; written to the store's current-session file.
    static std::shared_ptr<AnalyticsSession> createWithAPIKey(std::optional<std::string> apiKey,
                                                              std::optional<std::string> appVersion,
                                                              std::shared_ptr<AnalyticsSessionStore> store);

    // The text cut to its first 255 UTF-16 code units, one less when the cut
    // would split a surrogate pair; absent stays absent.
    static std::optional<std::string> limitStringLength(const std::optional<std::string>& text);
    // "name: reason" of an exception; the platform's exceptions give their own
    // name, others the name of their type.
    static std::string exceptionText(const std::exception& exception);

    platform::Date startTime() const;
    std::optional<std::string> apiKey() const;
    std::optional<std::string> appVersion() const;
    bool crashed() const;
    void setCrashed(bool crashed);
    Record record() const;

    // Sets the end time, stores the record in the list and deletes the
    // current-session file. When the list cannot be written the file stays,
    // so the next start still stores the session (as crashed); that failure
    // raises. Whatever is recorded afterwards goes to the current-session
    // file again, and the next start stores it in place of the ended copy.
    void endSession();
    // Counts one occurrence of `name` (cut to 255); does nothing once 100
    // names are known. Raises for an absent name.
    void recordEvent(const std::optional<std::string>& name);
    // Counts the error and keeps its entry while fewer than 10 are kept.
    void recordError(const std::optional<std::string>& name, const std::optional<std::string>& message,
                     const std::exception& exception);
    // Writes the record to the current-session file; a failure is logged and
    // leaves the record in memory as it is.
    void saveToDisk() const;

private:
    // Holds m_mutex; defined with the implementation.
    class RecordLock;
    void saveToDiskLocked() const;

    const std::shared_ptr<AnalyticsSessionStore> m_store;
    mutable std::mutex m_mutex;
    // The thread holding m_mutex, so a crash handler running on that very
    // thread gives up at once instead of waiting for itself.
    mutable std::atomic<std::thread::id> m_owner;
    Record m_record;
};
