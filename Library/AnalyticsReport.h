#pragma once

#include "Library/AnalyticsRecord.h"
#include "Library/Forward.h"
#include "Platform/Date.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// Builds the binary report an upload posts: a header that describes this run
// and the device, then one block per stored session. Every number is
// big-endian (through BigEndianWriter).
class AnalyticsReport {
public:
    AnalyticsReport() = delete;

    using Record = AnalyticsRecord;

    // Raised by a session block that cannot be built.
    static constexpr const char* kReportException = "AnalyticsReportException";

    // Milliseconds from start to end, clamped to 32 bits; -1 while there is no end.
    static std::int32_t sessionLength(const Record& record);

    // Milliseconds since 1970 as a 64-bit integer, cut toward zero.
    static void appendTimestamp(platform::Date value, Bytes& data);
    // A 16-bit byte count and the UTF-8 bytes; absent is the count 0. A text
    // of more than 65535 bytes is cut at a character boundary below that.
    static void appendString(const std::optional<std::string>& value, Bytes& data);

    // One session's block. Raises kReportException when an error entry is
    // incomplete.
    static Bytes sessionBlock(const Record& record);
    // The whole report: the header from `current` (this run's session) and
    // `initialTimestamp`, the device facts, and the blocks of `sessions` that
    // could be built. Each block that cannot be built goes to `skipped` and is
    // left out of the count.
    static Bytes build(const Record& current, platform::Date initialTimestamp, const std::vector<Record>& sessions,
                       const AnalyticsErrorSink& skipped);
};
