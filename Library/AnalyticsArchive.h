#pragma once

#include "Library/AnalyticsRecord.h"
#include "Library/Forward.h"
#include "Platform/Date.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// The on-disk form of the analytics files: a small typed, keyed binary.
//
//   file    = magic "QANA", version (u16), root kind (u8), root, end of file
//   root    = a record (kind 9), a list of records (kind 10) or a date (kind 1)
//   record  = key count (u32), then per key: key (text), type tag (u8), value
//   value   = date f64 seconds since 1970 (1) | double f64 (2) | float f32 (3)
//           | int32 (4) | boolean u8 0 or 1 (5) | text: u32 length + UTF-8 (6)
//           | event map: u32 count, count x (text, int32) (7)
//           | error list: u32 count, count x (u8 n in 1..4, date, n-1 texts) (8)
//   list    = u32 count, count x record
// Numbers are big-endian. The record's keys are "identifier", "startTime",
// "endTime" (only when ended), "events", "errors", "errorCount", "latitude",
// "longitude", "accuracy", "crashed", "apiKey" and "appVersion" (both only
// when present); readers take keys by name and skip keys they do not know.
//
// Decoding accepts any bytes: every length and count is checked against what
// remains, nothing is allocated ahead of the data that fills it, there is no
// recursion, and anything malformed raises platform::Exception named
// kArchiveException.
class AnalyticsArchive {
public:
    static constexpr std::uint16_t kVersion = 1;
    static constexpr const char* kArchiveException = "AnalyticsArchiveException";

    static Bytes encodeSession(const AnalyticsRecord& record);
    static Bytes encodeSessionList(const std::vector<AnalyticsRecord>& records);
    static Bytes encodeDate(platform::Date date);

    static AnalyticsRecord decodeSession(const Bytes& bytes);
    static std::vector<AnalyticsRecord> decodeSessionList(const Bytes& bytes);
    static platform::Date decodeDate(const Bytes& bytes);

    // No archive is larger: a thousand stored sessions take a few megabytes.
    static constexpr std::int64_t kMaximumFileBytes = 64 * 1024 * 1024;
    // The hidden name an archive is written under for a moment.
    static constexpr const char* kTemporaryPrefix = ".analytics-";

    // The file's bytes, or nothing when it does not exist. Raises when it
    // exists but cannot be read, is not a regular file (a link, a device, a
    // pipe: never read through or waited on) or is over kMaximumFileBytes.
    static std::optional<Bytes> readFile(const std::string& path);
    // Replaces the file as a whole: written, flushed to disk and given the
    // name in one step, so a reader or a crash sees the old content or the
    // new, never a mix, and a failed write (a full disk) leaves the old file
    // as it was. Whatever has the name (a link, a device) is replaced, never
    // written through. Creates the folder when needed. False on failure.
    static bool writeFile(const std::string& path, const Bytes& bytes);
    // Renames whatever is at `path` (a link or a device's entry too) to
    // "<path>.corrupt-<yyyyMMddThhmmss.zzz>" (never deletes it) and returns
    // the new path; nothing when that fails.
    static std::optional<std::string> moveAside(const std::string& path);
    // Removes archive writes an earlier run was killed in the middle of.
    static void sweepTemporaryFiles(const std::string& folder);
};
