/*
 * Turns analytics records, lists of records and single dates into the tagged binary described with
 * AnalyticsArchive and back, and moves those bytes to and from disk. Each encoder writes the
 * header for its root kind, then the root through the local write helpers, with a record's keys in
 * one fixed order. Each decoder builds a reader that raises kArchiveException, checks the header
 * against the root it expects, reads the root (keys in any order, unknown ones skipped) and then
 * requires the end of the bytes. The file functions hand the work to platform helpers; writeFile
 * and sweepTemporaryFiles share kTemporaryPrefix, so the sweep looks for the names writeFile
 * writes under.
 */
#include "Library/AnalyticsArchive.h"

#include "Library/BigEndianReader.h"
#include "Library/BigEndianWriter.h"
#include "Platform/Exception.h"
#include "Platform/WholeFile.h"


#include <cmath>
#include <cstring>
#include <set>

namespace {

constexpr char kMagic[4] = {'Q', 'A', 'N', 'A'};

// Type tags on the wire; kDate, kRecord and kRecordList also name root kinds in the header, while
// inside a record only tags 1 to 8 are values skipValue can step over.
enum Tag : std::uint8_t {
    kDate = 1,
    kDouble = 2,
    kFloat = 3,
    kInt32 = 4,
    kBoolean = 5,
    kText = 6,
    kEventMap = 7,
    kErrorList = 8,
    kRecord = 9,
    kRecordList = 10,
};

// Writing goes through the shared big-endian writer, so the archive and the
// report lay out numbers the same way.
void writeLength(size_t length, Bytes& data)
{
    // Lengths and counts always take 4 bytes; casting through uint32 first keeps the bit pattern
    // that the reader's uint32 reads back as the same unsigned length.
    BigEndianWriter::appendInt(static_cast<std::int32_t>(static_cast<std::uint32_t>(length)), data);
}

void writeText(const std::string& text, Bytes& data)
{
    writeLength(text.size(), data);
    data.insert(data.end(), text.begin(), text.end());
}

void writeDate(platform::Date date, Bytes& data) { BigEndianWriter::appendDouble(date.secondsSince1970, data); }

// Header order is magic, 2-byte version, 1-byte root tag; readHeader checks them in this same
// order.
void writeHeader(Tag root, Bytes& data)
{
    data.insert(data.end(), std::begin(kMagic), std::end(kMagic));
    BigEndianWriter::appendUshort(AnalyticsArchive::kVersion, data);
    data.push_back(root);
}

void writeKey(const char* key, Tag tag, Bytes& data)
{
    writeText(key, data);
    data.push_back(tag);
}

void writeRecord(const AnalyticsRecord& record, Bytes& data)
{
    // Nine keys, identifier through crashed, are always written, plus one per optional field
    // present: a record with an end time and an API key but no app version writes 11. The count
    // must match the keys that follow, or a reader misreads everything after.
    const std::uint32_t keys = 9 + (record.endTime ? 1 : 0) + (record.apiKey ? 1 : 0) + (record.appVersion ? 1 : 0);
    writeLength(keys, data);
    writeKey("identifier", kText, data);
    writeText(record.identifier, data);
    writeKey("startTime", kDate, data);
    writeDate(record.startTime, data);
    if (record.endTime) {
        writeKey("endTime", kDate, data);
        writeDate(*record.endTime, data);
    }
    // std::map iterates in name order, so the same events always encode to the same bytes.
    writeKey("events", kEventMap, data);
    writeLength(record.events.size(), data);
    for (const auto& [name, count] : record.events) {
        writeText(name, data);
        BigEndianWriter::appendInt(count, data);
    }
    writeKey("errors", kErrorList, data);
    writeLength(record.errors.size(), data);
    for (const auto& entry : record.errors) {
        // The element count includes the date: an entry with three texts writes 4, one with none
        // writes 1. Texts past the third are dropped, which keeps the count within the 1 to 4 that
        // readRecord accepts.
        data.push_back(static_cast<std::uint8_t>(1 + std::min<size_t>(entry.texts.size(), 3)));
        writeDate(entry.time, data);
        for (size_t i = 0; i < entry.texts.size() && i < 3; ++i)
            writeText(entry.texts[i], data);
    }
    writeKey("errorCount", kInt32, data);
    BigEndianWriter::appendInt(record.errorCount, data);
    writeKey("latitude", kDouble, data);
    BigEndianWriter::appendDouble(record.latitude, data);
    writeKey("longitude", kDouble, data);
    BigEndianWriter::appendDouble(record.longitude, data);
    writeKey("accuracy", kFloat, data);
    BigEndianWriter::appendFloat(record.accuracy, data);
    writeKey("crashed", kBoolean, data);
    BigEndianWriter::appendBoolean(record.crashed, data);
    if (record.apiKey) {
        writeKey("apiKey", kText, data);
        writeText(*record.apiKey, data);
    }
    if (record.appVersion) {
        writeKey("appVersion", kText, data);
        writeText(*record.appVersion, data);
    }
}

BigEndianReader readerOf(const Bytes& bytes)
{
    return BigEndianReader(bytes, AnalyticsArchive::kArchiveException, "analytics archive");
}

// A 4-byte length, then that many bytes; take is relied on to refuse a length longer than what
// remains before the string is built.
std::string readText(BigEndianReader& in)
{
    const std::uint32_t length = in.uint32();
    const std::uint8_t* start = in.take(length);
    return std::string(reinterpret_cast<const char*>(start), length);
}

// Non-finite values are refused, so NaN or infinity never reaches a record's dates or coordinates.
double readFiniteDouble(BigEndianReader& in)
{
    const double value = in.float64();
    if (!std::isfinite(value))
        in.fail("a number is not finite");
    return value;
}

float readFiniteFloat(BigEndianReader& in)
{
    const float value = in.float32();
    if (!std::isfinite(value))
        in.fail("a number is not finite");
    return value;
}

// Only 0 and 1 are accepted, so each boolean has exactly one encoding.
bool readBoolean(BigEndianReader& in)
{
    const std::uint8_t value = in.byte();
    if (value > 1)
        in.fail("a boolean is neither 0 nor 1");
    return value == 1;
}

platform::Date readDate(BigEndianReader& in) { return platform::Date{readFiniteDouble(in)}; }

void readHeader(Tag root, BigEndianReader& in)
{
    if (std::memcmp(in.take(sizeof kMagic), kMagic, sizeof kMagic) != 0)
        in.fail("it is not an analytics archive");
    if (in.ushort() != AnalyticsArchive::kVersion)
        in.fail("its version is not supported");
    if (in.byte() != root)
        in.fail("it holds another kind of content");
}

// A known key carrying another tag is an error rather than skipped, since its value would
// otherwise be read as a field of the wrong type.
void expectTag(std::uint8_t tag, Tag expected, const BigEndianReader& in)
{
    if (tag != expected)
        in.fail("a key holds a value of the wrong type");
}

// Reads and drops a value of a key this version does not know.
void skipValue(std::uint8_t tag, BigEndianReader& in)
{
    // Each case consumes exactly the bytes its type takes, so the reader lands on the next key;
    // the sizes match the writers: 8 for dates and doubles, 4 for floats and int32, 1 for
    // booleans.
    switch (tag) {
    case kDate:
    case kDouble:
        in.take(8);
        return;
    case kFloat:
    case kInt32:
        in.take(4);
        return;
    case kBoolean:
        in.take(1);
        return;
    case kText:
        readText(in);
        return;
    case kEventMap: {
        // 8 is the fewest bytes an event can take: an empty name's 4-byte length and its 4-byte
        // count.
        const std::uint32_t count = in.count(8);
        for (std::uint32_t i = 0; i < count; ++i) {
            readText(in);
            in.take(4);
        }
        return;
    }
    case kErrorList: {
        // 9 is the fewest bytes an error entry can take: its element byte and its 8-byte date.
        const std::uint32_t count = in.count(9);
        for (std::uint32_t i = 0; i < count; ++i) {
            const std::uint8_t elements = in.byte();
            in.take(8);
            for (int j = 1; j < elements; ++j)
                readText(in);
        }
        return;
    }
    // The size of a value with any other tag cannot be known, so reading cannot continue past it.
    default:
        in.fail("a value has an unknown type");
    }
}

AnalyticsRecord readRecord(BigEndianReader& in)
{
    AnalyticsRecord record;
    std::set<std::string> seen;
    // 5 is the fewest bytes one key can take: an empty key's 4-byte length and its tag.
    const std::uint32_t keys = in.count(5);
    for (std::uint32_t k = 0; k < keys; ++k) {
        const std::string key = readText(in);
        const std::uint8_t tag = in.byte();
        // Every key, unknown ones too, is checked for repeats before dispatch, so a later copy
        // cannot override or add to an earlier value.
        if (!seen.insert(key).second)
            in.fail("a key appears twice");
        if (key == "identifier") {
            expectTag(tag, kText, in);
            record.identifier = readText(in);
        } else if (key == "startTime") {
            expectTag(tag, kDate, in);
            record.startTime = readDate(in);
        } else if (key == "endTime") {
            expectTag(tag, kDate, in);
            record.endTime = readDate(in);
        } else if (key == "events") {
            expectTag(tag, kEventMap, in);
            const std::uint32_t count = in.count(8);
            for (std::uint32_t i = 0; i < count; ++i) {
                std::string name = readText(in);
                const std::int32_t value = in.int32();
                if (!record.events.emplace(std::move(name), value).second)
                    in.fail("an event name appears twice");
            }
        } else if (key == "errors") {
            expectTag(tag, kErrorList, in);
            const std::uint32_t count = in.count(9);
            for (std::uint32_t i = 0; i < count; ++i) {
                // The first element is the date and the rest are texts: 4 means the date and three
                // texts, 1 the date alone.
                const std::uint8_t elements = in.byte();
                if (elements < 1 || elements > 4)
                    in.fail("an error entry has a wrong number of elements");
                AnalyticsRecord::ErrorEntry entry{readDate(in), {}};
                for (int j = 1; j < elements; ++j)
                    entry.texts.push_back(readText(in));
                record.errors.push_back(std::move(entry));
            }
        } else if (key == "errorCount") {
            expectTag(tag, kInt32, in);
            record.errorCount = in.int32();
        } else if (key == "latitude") {
            expectTag(tag, kDouble, in);
            record.latitude = readFiniteDouble(in);
        } else if (key == "longitude") {
            expectTag(tag, kDouble, in);
            record.longitude = readFiniteDouble(in);
        } else if (key == "accuracy") {
            expectTag(tag, kFloat, in);
            record.accuracy = readFiniteFloat(in);
        } else if (key == "crashed") {
            expectTag(tag, kBoolean, in);
            record.crashed = readBoolean(in);
        } else if (key == "apiKey") {
            expectTag(tag, kText, in);
            record.apiKey = readText(in);
        } else if (key == "appVersion") {
            expectTag(tag, kText, in);
            record.appVersion = readText(in);
        } else {
            skipValue(tag, in);
        }
    }
    // Only startTime is required; every other missing key keeps AnalyticsRecord's default, such as
    // errorCount 0 and no endTime.
    if (!seen.count("startTime"))
        in.fail("a record has no start time");
    return record;
}

} // namespace

Bytes AnalyticsArchive::encodeSession(const AnalyticsRecord& record)
{
    Bytes data;
    writeHeader(kRecord, data);
    writeRecord(record, data);
    return data;
}

Bytes AnalyticsArchive::encodeSessionList(const std::vector<AnalyticsRecord>& records)
{
    Bytes data;
    writeHeader(kRecordList, data);
    writeLength(records.size(), data);
    for (const auto& record : records)
        writeRecord(record, data);
    return data;
}

Bytes AnalyticsArchive::encodeDate(platform::Date date)
{
    Bytes data;
    writeHeader(kDate, data);
    writeDate(date, data);
    return data;
}

AnalyticsRecord AnalyticsArchive::decodeSession(const Bytes& bytes)
{
    BigEndianReader in = readerOf(bytes);
    readHeader(kRecord, in);
    AnalyticsRecord record = readRecord(in);
    // Decoding fails when bytes remain after the record, so a file with extra data is not partly
    // accepted.
    in.end();
    return record;
}

std::vector<AnalyticsRecord> AnalyticsArchive::decodeSessionList(const Bytes& bytes)
{
    BigEndianReader in = readerOf(bytes);
    readHeader(kRecordList, in);
    // 4 bytes, a key count alone, is the smallest a record can take.
    const std::uint32_t count = in.count(4);
    std::vector<AnalyticsRecord> records;
    for (std::uint32_t i = 0; i < count; ++i)
        records.push_back(readRecord(in));
    in.end();
    return records;
}

platform::Date AnalyticsArchive::decodeDate(const Bytes& bytes)
{
    BigEndianReader in = readerOf(bytes);
    readHeader(kDate, in);
    const platform::Date date = readDate(in);
    in.end();
    return date;
}

std::optional<Bytes> AnalyticsArchive::readFile(const std::string& path)
{
    const platform::FileContent file = platform::readRegularFile(path, kMaximumFileBytes);
    // Missing gives nothing and Read gives a copy; every other status raises with the platform's
    // reason, so callers can tell an absent file from one that cannot be used.
    switch (file.status) {
    case platform::FileContent::Status::Missing:
        return std::nullopt;
    case platform::FileContent::Status::Read:
        return Bytes(file.bytes.begin(), file.bytes.end());
    default:
        throw platform::Exception(kArchiveException, "Cannot read " + file.reason);
    }
}

bool AnalyticsArchive::writeFile(const std::string& path, const Bytes& bytes)
{
    // The folder is the application's own: a link or a device in it is
    // replaced, never written through.
    if (platform::makeFolders(platform::folderOf(path)))
        return false;
    const QByteArray content(reinterpret_cast<const char*>(bytes.data()), qsizetype(bytes.size()));
    // The temporary name carries kTemporaryPrefix, which sweepTemporaryFiles uses to find writes a
    // killed run left; Replace makes whatever entry holds the name be swapped out rather than
    // written into.
    return platform::writeFileWhole(content, path, nullptr, platform::ExistingEntry::Replace, kTemporaryPrefix);
}

std::optional<std::string> AnalyticsArchive::moveAside(const std::string& path)
{
    return platform::moveAside(path);
}

void AnalyticsArchive::sweepTemporaryFiles(const std::string& folder)
{
    platform::sweepStaleTemporaryFiles(folder, kTemporaryPrefix);
}
