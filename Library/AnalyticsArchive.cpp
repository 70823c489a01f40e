#include "Library/AnalyticsArchive.h"

#include "Platform/Exception.h"
#include "Platform/StandardPaths.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <cmath>
#include <cstring>
#include <set>

namespace {

constexpr char kMagic[4] = {'Q', 'A', 'N', 'A'};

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

[[noreturn]] void malformed(const char* what)
{
    throw platform::Exception(AnalyticsArchive::kArchiveException, std::string("Malformed analytics archive: ") + what);
}

// Writing goes through the report's big-endian writers, so both formats
// share one way of laying out numbers.
void writeLength(size_t length, Bytes& data)
{
    AnalyticsSession::appendInt(static_cast<std::int32_t>(static_cast<std::uint32_t>(length)), data);
}

void writeText(const std::string& text, Bytes& data)
{
    writeLength(text.size(), data);
    data.insert(data.end(), text.begin(), text.end());
}

void writeDate(platform::Date date, Bytes& data) { AnalyticsSession::appendDouble(date.secondsSince1970, data); }

void writeHeader(Tag root, Bytes& data)
{
    data.insert(data.end(), std::begin(kMagic), std::end(kMagic));
    AnalyticsSession::appendUshort(AnalyticsArchive::kVersion, data);
    data.push_back(root);
}

void writeKey(const char* key, Tag tag, Bytes& data)
{
    writeText(key, data);
    data.push_back(tag);
}

void writeRecord(const AnalyticsSession::Record& record, Bytes& data)
{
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
    writeKey("events", kEventMap, data);
    writeLength(record.events.size(), data);
    for (const auto& [name, count] : record.events) {
        writeText(name, data);
        AnalyticsSession::appendInt(count, data);
    }
    writeKey("errors", kErrorList, data);
    writeLength(record.errors.size(), data);
    for (const auto& entry : record.errors) {
        data.push_back(static_cast<std::uint8_t>(1 + std::min<size_t>(entry.texts.size(), 3)));
        writeDate(entry.time, data);
        for (size_t i = 0; i < entry.texts.size() && i < 3; ++i)
            writeText(entry.texts[i], data);
    }
    writeKey("errorCount", kInt32, data);
    AnalyticsSession::appendInt(record.errorCount, data);
    writeKey("latitude", kDouble, data);
    AnalyticsSession::appendDouble(record.latitude, data);
    writeKey("longitude", kDouble, data);
    AnalyticsSession::appendDouble(record.longitude, data);
    writeKey("accuracy", kFloat, data);
    AnalyticsSession::appendFloat(record.accuracy, data);
    writeKey("crashed", kBoolean, data);
    AnalyticsSession::appendBoolean(record.crashed, data);
    if (record.apiKey) {
        writeKey("apiKey", kText, data);
        writeText(*record.apiKey, data);
    }
    if (record.appVersion) {
        writeKey("appVersion", kText, data);
        writeText(*record.appVersion, data);
    }
}

// Reads from a byte range that it never leaves.
class Reader {
public:
    explicit Reader(const Bytes& bytes)
        : m_data(bytes.data())
        , m_size(bytes.size())
    {
    }

    size_t remaining() const { return m_size - m_position; }

    const std::uint8_t* take(size_t length)
    {
        if (length > remaining())
            malformed("it ends too early");
        const std::uint8_t* start = m_data + m_position;
        m_position += length;
        return start;
    }

    std::uint8_t byte() { return *take(1); }

    std::uint64_t unsignedBigEndian(size_t length)
    {
        const std::uint8_t* p = take(length);
        std::uint64_t value = 0;
        for (size_t i = 0; i < length; ++i)
            value = (value << 8) | p[i];
        return value;
    }

    std::uint32_t u32() { return static_cast<std::uint32_t>(unsignedBigEndian(4)); }
    std::int32_t i32() { return static_cast<std::int32_t>(u32()); }

    // A count of items that each take at least `smallest` bytes, so it can
    // never promise more items than the bytes left could hold.
    std::uint32_t count(size_t smallest)
    {
        const std::uint32_t value = u32();
        if (value > remaining() / smallest)
            malformed("a count exceeds the data");
        return value;
    }

    double f64()
    {
        const std::uint64_t bits = unsignedBigEndian(8);
        double value;
        std::memcpy(&value, &bits, sizeof value);
        return value;
    }

    double finiteF64()
    {
        const double value = f64();
        if (!std::isfinite(value))
            malformed("a number is not finite");
        return value;
    }

    float finiteF32()
    {
        const auto bits = static_cast<std::uint32_t>(unsignedBigEndian(4));
        float value;
        std::memcpy(&value, &bits, sizeof value);
        if (!std::isfinite(value))
            malformed("a number is not finite");
        return value;
    }

    bool boolean()
    {
        const std::uint8_t value = byte();
        if (value > 1)
            malformed("a boolean is neither 0 nor 1");
        return value == 1;
    }

    std::string text()
    {
        const std::uint32_t length = u32();
        const std::uint8_t* start = take(length);
        return std::string(reinterpret_cast<const char*>(start), length);
    }

    platform::Date date() { return platform::Date{finiteF64()}; }

    void header(Tag root)
    {
        if (std::memcmp(take(sizeof kMagic), kMagic, sizeof kMagic) != 0)
            malformed("it is not an analytics archive");
        if (unsignedBigEndian(2) != AnalyticsArchive::kVersion)
            malformed("its version is not supported");
        if (byte() != root)
            malformed("it holds another kind of content");
    }

    void end()
    {
        if (remaining() != 0)
            malformed("bytes follow the content");
    }

private:
    const std::uint8_t* m_data;
    size_t m_size;
    size_t m_position = 0;
};

void expectTag(std::uint8_t tag, Tag expected)
{
    if (tag != expected)
        malformed("a key holds a value of the wrong type");
}

// Reads and drops a value of a key this version does not know.
void skipValue(std::uint8_t tag, Reader& in)
{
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
        in.text();
        return;
    case kEventMap: {
        const std::uint32_t count = in.count(8);
        for (std::uint32_t i = 0; i < count; ++i) {
            in.text();
            in.take(4);
        }
        return;
    }
    case kErrorList: {
        const std::uint32_t count = in.count(9);
        for (std::uint32_t i = 0; i < count; ++i) {
            const std::uint8_t elements = in.byte();
            in.take(8);
            for (int j = 1; j < elements; ++j)
                in.text();
        }
        return;
    }
    default:
        malformed("a value has an unknown type");
    }
}

AnalyticsSession::Record readRecord(Reader& in)
{
    AnalyticsSession::Record record;
    std::set<std::string> seen;
    const std::uint32_t keys = in.count(5);
    for (std::uint32_t k = 0; k < keys; ++k) {
        const std::string key = in.text();
        const std::uint8_t tag = in.byte();
        if (!seen.insert(key).second)
            malformed("a key appears twice");
        if (key == "identifier") {
            expectTag(tag, kText);
            record.identifier = in.text();
        } else if (key == "startTime") {
            expectTag(tag, kDate);
            record.startTime = in.date();
        } else if (key == "endTime") {
            expectTag(tag, kDate);
            record.endTime = in.date();
        } else if (key == "events") {
            expectTag(tag, kEventMap);
            const std::uint32_t count = in.count(8);
            for (std::uint32_t i = 0; i < count; ++i) {
                std::string name = in.text();
                const std::int32_t value = in.i32();
                if (!record.events.emplace(std::move(name), value).second)
                    malformed("an event name appears twice");
            }
        } else if (key == "errors") {
            expectTag(tag, kErrorList);
            const std::uint32_t count = in.count(9);
            for (std::uint32_t i = 0; i < count; ++i) {
                const std::uint8_t elements = in.byte();
                if (elements < 1 || elements > 4)
                    malformed("an error entry has a wrong number of elements");
                AnalyticsSession::ErrorEntry entry{in.date(), {}};
                for (int j = 1; j < elements; ++j)
                    entry.texts.push_back(in.text());
                record.errors.push_back(std::move(entry));
            }
        } else if (key == "errorCount") {
            expectTag(tag, kInt32);
            record.errorCount = in.i32();
        } else if (key == "latitude") {
            expectTag(tag, kDouble);
            record.latitude = in.finiteF64();
        } else if (key == "longitude") {
            expectTag(tag, kDouble);
            record.longitude = in.finiteF64();
        } else if (key == "accuracy") {
            expectTag(tag, kFloat);
            record.accuracy = in.finiteF32();
        } else if (key == "crashed") {
            expectTag(tag, kBoolean);
            record.crashed = in.boolean();
        } else if (key == "apiKey") {
            expectTag(tag, kText);
            record.apiKey = in.text();
        } else if (key == "appVersion") {
            expectTag(tag, kText);
            record.appVersion = in.text();
        } else {
            skipValue(tag, in);
        }
    }
    if (!seen.count("startTime"))
        malformed("a record has no start time");
    return record;
}

} // namespace

Bytes AnalyticsArchive::encodeSession(const AnalyticsSession::Record& record)
{
    Bytes data;
    writeHeader(kRecord, data);
    writeRecord(record, data);
    return data;
}

Bytes AnalyticsArchive::encodeSessionList(const std::vector<AnalyticsSession::Record>& records)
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

AnalyticsSession::Record AnalyticsArchive::decodeSession(const Bytes& bytes)
{
    Reader in(bytes);
    in.header(kRecord);
    AnalyticsSession::Record record = readRecord(in);
    in.end();
    return record;
}

std::vector<AnalyticsSession::Record> AnalyticsArchive::decodeSessionList(const Bytes& bytes)
{
    Reader in(bytes);
    in.header(kRecordList);
    const std::uint32_t count = in.count(4);
    std::vector<AnalyticsSession::Record> records;
    for (std::uint32_t i = 0; i < count; ++i)
        records.push_back(readRecord(in));
    in.end();
    return records;
}

platform::Date AnalyticsArchive::decodeDate(const Bytes& bytes)
{
    Reader in(bytes);
    in.header(kDate);
    const platform::Date date = in.date();
    in.end();
    return date;
}

std::optional<Bytes> AnalyticsArchive::readFile(const std::string& path)
{
    QFile file(QString::fromStdString(path));
    if (!file.exists())
        return std::nullopt;
    if (!file.open(QIODevice::ReadOnly))
        throw platform::Exception(kArchiveException, "Cannot read " + path + ": " + file.errorString().toStdString());
    const QByteArray content = file.readAll();
    if (file.error() != QFileDevice::NoError)
        throw platform::Exception(kArchiveException, "Cannot read " + path + ": " + file.errorString().toStdString());
    return Bytes(content.begin(), content.end());
}

bool AnalyticsArchive::writeFile(const std::string& path, const Bytes& bytes)
{
    const QString name = QString::fromStdString(path);
    platform::makeDirectory(QFileInfo(name).absolutePath().toStdString());
    QSaveFile file(name);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    const auto size = static_cast<qint64>(bytes.size());
    if (file.write(reinterpret_cast<const char*>(bytes.data()), size) != size) {
        file.cancelWriting();
        file.commit();
        return false;
    }
    // commit() flushes the temporary file to disk before renaming it.
    return file.commit();
}

std::optional<std::string> AnalyticsArchive::moveAside(const std::string& path)
{
    const QString stamp = QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMddThhmmss.zzz"));
    QString aside = QString::fromStdString(path) + QStringLiteral(".corrupt-") + stamp;
    // Two unreadable files found within one millisecond still get two names.
    for (int n = 1; QFile::exists(aside); ++n)
        aside = QString::fromStdString(path) + QStringLiteral(".corrupt-") + stamp + QLatin1Char('-') + QString::number(n);
    if (!QFile::rename(QString::fromStdString(path), aside))
        return std::nullopt;
    return aside.toStdString();
}
