/*
 * Lays out the upload report byte by byte: build writes a header about this run and the device,
 * then gathers one sessionBlock per stored record, while the helpers encode lengths, timestamps
 * and strings in the fixed widths the report uses. A record whose block raises is passed to the
 * caller's sink and left out, so one bad stored session does not stop the others from being sent.
 */
#include "Library/AnalyticsReport.h"

#include "Library/BigEndianWriter.h"
#include "Platform/Device.h"
#include "Platform/Exception.h"

#include <cmath>
#include <limits>
#include <map>

std::int32_t AnalyticsReport::sessionLength(const Record& record)
{
    // An open session reports -1; for a start at 10.0 s and an end at 12.5 s the 2.5 s interval
    // becomes 2500.
    if (!record.endTime)
        return -1;
    const double milliseconds = record.endTime->timeIntervalSince(record.startTime) * 1000.0;
    // NaN gives 0 and values beyond int32 clamp to its ends, since converting them directly would
    // be undefined.
    if (std::isnan(milliseconds))
        return 0;
    if (milliseconds >= 2147483647.0)
        return std::numeric_limits<std::int32_t>::max();
    if (milliseconds <= -2147483648.0)
        return std::numeric_limits<std::int32_t>::min();
    return static_cast<std::int32_t>(milliseconds);
}

void AnalyticsReport::appendTimestamp(platform::Date value, Bytes& data)
{
    const double milliseconds = value.secondsSince1970 * 1000.0;
    // Dates beyond what 64 bits of milliseconds hold are pinned to the ends.
    std::int64_t integral = 0;
    // 2^63 as a double is the first value past the int64 range, hence >= at the top and < at the
    // bottom, where -2^63 itself fits. The cast cuts toward zero: -1.5 ms becomes -1.
    if (std::isnan(milliseconds))
        integral = 0;
    else if (milliseconds >= 9223372036854775808.0)
        integral = std::numeric_limits<std::int64_t>::max();
    else if (milliseconds < -9223372036854775808.0)
        integral = std::numeric_limits<std::int64_t>::min();
    else
        integral = static_cast<std::int64_t>(milliseconds);
    BigEndianWriter::appendLong(integral, data);
}

void AnalyticsReport::appendString(const std::optional<std::string>& value, Bytes& data)
{
    if (!value) {
        BigEndianWriter::appendUshort(0, data);
        return;
    }
    size_t length = value->size();
    if (length > 0xffff) {
        // Cut before the character that would cross the limit, so the count
        // always equals the bytes that follow and they stay valid UTF-8.
        length = 0xffff;
        // Steps back over continuation bytes (10xxxxxx) at the cut: if a three-byte character
        // fills bytes 65534 to 65536, the byte at 65535 is a continuation, so the cut moves to
        // 65534 and 65534 bytes are written.
        while (length > 0 && (static_cast<std::uint8_t>((*value)[length]) & 0xc0) == 0x80)
            --length;
    }
    BigEndianWriter::appendUshort(static_cast<std::uint16_t>(length), data);
    data.insert(data.end(), value->begin(), value->begin() + static_cast<std::ptrdiff_t>(length));
}

Bytes AnalyticsReport::sessionBlock(const Record& record)
{
    Bytes data;
    appendString(record.appVersion, data);
    appendTimestamp(record.startTime, data);
    // The 32-bit length is widened to 8 bytes, so an open session writes -1 here.
    BigEndianWriter::appendLong(sessionLength(record), data);
    BigEndianWriter::appendBoolean(true, data);
    BigEndianWriter::appendDouble(record.latitude, data);
    BigEndianWriter::appendDouble(record.longitude, data);
    BigEndianWriter::appendFloat(0.0f, data);
    BigEndianWriter::appendUshort(static_cast<std::uint16_t>(record.events.size()), data);
    for (const auto& [name, count] : record.events) {
        appendString(name, data);
        BigEndianWriter::appendInt(count, data);
    }
    BigEndianWriter::appendUshort(static_cast<std::uint16_t>(record.errorCount), data);
    BigEndianWriter::appendUshort(static_cast<std::uint16_t>(record.errors.size()), data);
    for (const AnalyticsRecord::ErrorEntry& entry : record.errors) {
        // An entry recorded without a name or a message has fewer than three texts; this throw
        // drops that whole session's block in build.
        if (entry.texts.size() < 3)
            throw platform::Exception(kReportException, "An error entry lacks its name, message or exception text.");
        appendTimestamp(entry.time, data);
        for (size_t i = 0; i < 3; ++i)
            appendString(entry.texts[i], data);
    }
    return data;
}

Bytes AnalyticsReport::build(const Record& current, platform::Date initialTimestamp,
                             const std::vector<Record>& sessions, const AnalyticsErrorSink& skipped)
{
    Bytes data;
    BigEndianWriter::appendUshort(2, data);
    BigEndianWriter::appendUshort(2, data);
    BigEndianWriter::appendUshort(2, data);
    appendTimestamp(platform::Date::now(), data);
    appendString(current.apiKey, data);
    appendString(current.appVersion, data);
    appendString("IPHONE" + platform::Device::uniqueIdentifier(), data);
    appendTimestamp(initialTimestamp, data);
    appendTimestamp(current.startTime, data);
    // std::map orders the properties by key, so their order in the report is fixed.
    const std::map<std::string, std::string> properties = {
        {"device.model", platform::Device::model()},
        {"device.os.version", platform::Device::systemVersion()},
    };
    BigEndianWriter::appendUshort(static_cast<std::uint16_t>(properties.size()), data);
    for (const auto& [key, value] : properties) {
        appendString(key, data);
        appendString(value, data);
    }

    // The count precedes the blocks but is known only once every block has
    // been tried, so the blocks gather in a buffer of their own.
    Bytes blocks;
    // Counts only blocks that were built, in 16 bits like the report's other counts.
    std::uint16_t count = 0;
    for (const Record& session : sessions) {
        try {
            const Bytes block = sessionBlock(session);
            blocks.insert(blocks.end(), block.begin(), block.end());
            ++count;
        } catch (...) {
            skipped(std::current_exception());
        }
    }
    BigEndianWriter::appendUshort(count, data);
    data.insert(data.end(), blocks.begin(), blocks.end());
    return data;
}
