#include "Library/AnalyticsSession.h"

#include "Library/AnalyticsAPI.h"
#include "Library/AnalyticsArchive.h"
#include "Library/HTTPEater.h"
#include "Platform/Bundle.h"
#include "Platform/Device.h"
#include "Platform/Exception.h"
#include "Platform/Log.h"
#include "Platform/StandardPaths.h"
#include "Platform/UserDefaults.h"

#include <QFile>
#include <QString>
#include <QUuid>
#include <QVariant>

#include <bit>
#include <chrono>
#include <cmath>
#include <cxxabi.h>
#include <limits>
#include <typeinfo>

namespace {

// Process-wide state lives on the heap and is never destroyed, so the detached
// upload thread may still use it while the process exits.
struct Store {
    // Every read-modify-write of the list file holds this.
    std::mutex listMutex;
    std::mutex timestampMutex;
    std::mutex currentMutex;
    std::shared_ptr<AnalyticsSession> current;
};

Store& store()
{
    static Store* instance = new Store;
    return *instance;
}

// Waiting longer than this for the record means its holder is stuck; the
// caller then gives up on that one change.
constexpr auto kRecordLockPatience = std::chrono::seconds(2);

std::string filePath(const char* name)
{
    return platform::libraryDirectory() + "/" + name;
}

[[noreturn]] void raiseUnreadable(const std::string& path, const platform::Exception& cause)
{
    const std::optional<std::string> aside = AnalyticsArchive::moveAside(path);
    if (aside)
        platform::log("Moved unreadable analytics file aside to %s", aside->c_str());
    throw platform::Exception(cause.name(), cause.reason() + " (" + path + ")",
                              {{"path", path}, {"movedTo", aside.value_or("")}});
}

// The stored list; empty without a file. An undecodable file is moved aside
// and raises. The caller holds listMutex.
std::vector<AnalyticsSession::Record> readList()
{
    const std::string path = AnalyticsSession::sessionsFilePath();
    const std::optional<Bytes> bytes = AnalyticsArchive::readFile(path);
    if (!bytes)
        return {};
    try {
        return AnalyticsArchive::decodeSessionList(*bytes);
    } catch (const platform::Exception& e) {
        raiseUnreadable(path, e);
    }
}

void writeList(const std::vector<AnalyticsSession::Record>& records)
{
    const std::string path = AnalyticsSession::sessionsFilePath();
    if (!AnalyticsArchive::writeFile(path, AnalyticsArchive::encodeSessionList(records)))
        throw platform::Exception(AnalyticsArchive::kArchiveException, "Cannot write " + path);
}

void appendToList(AnalyticsSession::Record record)
{
    const std::lock_guard lock(store().listMutex);
    std::vector<AnalyticsSession::Record> list = readList();
    list.push_back(std::move(record));
    writeList(list);
}

std::int32_t saturatingIncrement(std::int32_t value)
{
    return value == std::numeric_limits<std::int32_t>::max() ? value : value + 1;
}

// Element `index` of a list default read as a double: numbers as they are,
// texts as decimal numbers, anything else 0.
double coordinate(const QVariantList& list, qsizetype index)
{
    if (index >= list.size())
        return 0.0;
    bool ok = false;
    const double value = list.at(index).toString().trimmed().toDouble(&ok);
    return ok && std::isfinite(value) ? value : 0.0;
}

std::string demangledTypeName(const std::type_info& type)
{
    int status = 0;
    char* name = abi::__cxa_demangle(type.name(), nullptr, nullptr, &status);
    std::string result = status == 0 && name ? name : type.name();
    std::free(name);
    return result;
}

} // namespace

class AnalyticsSession::RecordLock {
public:
    explicit RecordLock(const AnalyticsSession& session)
        : m_session(session)
    {
        if (session.m_owner.load() == std::this_thread::get_id())
            throw platform::Exception(platform::kInternalInconsistencyException,
                                      "The analytics session is already being changed on this thread.");
        // Polled rather than a timed wait: holders keep the lock only for one
        // small file write, and a plain mutex is what every tool understands.
        const auto deadline = std::chrono::steady_clock::now() + kRecordLockPatience;
        while (!session.m_mutex.try_lock()) {
            if (std::chrono::steady_clock::now() >= deadline)
                throw platform::Exception(platform::kInternalInconsistencyException,
                                          "The analytics session stayed busy too long.");
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        session.m_owner.store(std::this_thread::get_id());
    }
    ~RecordLock()
    {
        m_session.m_owner.store(std::thread::id());
        m_session.m_mutex.unlock();
    }
    RecordLock(const RecordLock&) = delete;
    RecordLock& operator=(const RecordLock&) = delete;

private:
    const AnalyticsSession& m_session;
};

AnalyticsSession::AnalyticsSession(Record record)
    : m_record(std::move(record))
{
}

std::shared_ptr<AnalyticsSession> AnalyticsSession::createWithAPIKey(std::optional<std::string> apiKey,
                                                                     std::optional<std::string> appVersion)
{
    Record record;
    record.identifier = QUuid::createUuid().toString(QUuid::WithoutBraces).toStdString();
    record.startTime = platform::Date::now();
    const auto defaults = platform::UserDefaults::standard().dictionaryRepresentation();
    if (const auto city = defaults.find(kLocationDefault); city != defaults.end()) {
        const QVariantList list = city->second.toList();
        record.latitude = coordinate(list, 0);
        record.longitude = coordinate(list, 1);
    }
    record.apiKey = std::move(apiKey);
    record.appVersion = std::move(appVersion);
    auto session = std::make_shared<AnalyticsSession>(std::move(record));
    session->saveToDisk();
    return session;
}

std::shared_ptr<AnalyticsSession> AnalyticsSession::createActiveAnalyticsSession(const std::string& apiKey)
{
    const std::string currentPath = currentSessionFilePath();
    if (const std::optional<Bytes> bytes = AnalyticsArchive::readFile(currentPath)) {
        Record orphan;
        try {
            orphan = AnalyticsArchive::decodeSession(*bytes);
        } catch (const platform::Exception& e) {
            raiseUnreadable(currentPath, e);
        }
        orphan.crashed = true;
        // A run killed after storing its session but before deleting the file
        // (or a start killed right after recovering it) leaves a record that
        // is already in the list; store it once.
        const std::lock_guard lock(store().listMutex);
        std::vector<Record> list = readList();
        const bool stored = !orphan.identifier.empty()
            && std::any_of(list.begin(), list.end(),
                           [&](const Record& r) { return r.identifier == orphan.identifier; });
        if (!stored) {
            list.push_back(std::move(orphan));
            writeList(list);
        }
    }
    auto session = createWithAPIKey(apiKey, platform::Bundle::version());
    const std::lock_guard lock(store().currentMutex);
    store().current = session;
    return session;
}

std::shared_ptr<AnalyticsSession> AnalyticsSession::currentSession()
{
    const std::lock_guard lock(store().currentMutex);
    return store().current;
}

AnalyticsSession::SessionList AnalyticsSession::savedSessions()
{
    std::vector<Record> records;
    {
        const std::lock_guard lock(store().listMutex);
        records = readList();
    }
    SessionList sessions;
    for (Record& record : records)
        sessions.push_back(std::make_shared<AnalyticsSession>(std::move(record)));
    return sessions;
}

void AnalyticsSession::setSavedSessions(const SessionList& sessions)
{
    std::vector<Record> records;
    for (const auto& session : sessions)
        records.push_back(session->record());
    const std::lock_guard lock(store().listMutex);
    writeList(records);
}

void AnalyticsSession::addToSavedSessions(const AnalyticsSession& session)
{
    appendToList(session.record());
}

void AnalyticsSession::removeFromSavedSessions(const SessionList& sent)
{
    std::vector<Record> sentRecords;
    for (const auto& session : sent)
        sentRecords.push_back(session->record());
    const std::lock_guard lock(store().listMutex);
    std::vector<Record> list = readList();
    for (const Record& record : sentRecords) {
        const auto found = std::find(list.begin(), list.end(), record);
        if (found != list.end())
            list.erase(found);
    }
    writeList(list);
}

platform::Date AnalyticsSession::initialTimestamp()
{
    const std::lock_guard lock(store().timestampMutex);
    const std::string path = initialTimestampFilePath();
    try {
        if (const std::optional<Bytes> bytes = AnalyticsArchive::readFile(path))
            return AnalyticsArchive::decodeDate(*bytes);
    } catch (const platform::Exception& e) {
        if (const auto aside = AnalyticsArchive::moveAside(path))
            platform::log("Moved unreadable analytics file aside to %s", aside->c_str());
    }
    const platform::Date now = platform::Date::now();
    AnalyticsArchive::writeFile(path, AnalyticsArchive::encodeDate(now));
    return now;
}

std::string AnalyticsSession::sessionsFilePath() { return filePath("analyticsSessions.archive"); }
std::string AnalyticsSession::currentSessionFilePath() { return filePath("currentAnalyticsSessions.archive"); }
std::string AnalyticsSession::initialTimestampFilePath() { return filePath("initialTimestamp.archive"); }

std::optional<std::string> AnalyticsSession::limitStringLength(const std::optional<std::string>& text)
{
    if (!text)
        return std::nullopt;
    // No UTF-8 text of 255 bytes or fewer can hold more than 255 UTF-16 units.
    if (text->size() <= static_cast<size_t>(kMaximumTextLength))
        return text;
    const QString wide = QString::fromUtf8(text->data(), static_cast<qsizetype>(text->size()));
    if (wide.size() <= kMaximumTextLength)
        return text;
    qsizetype length = kMaximumTextLength;
    if (wide.at(length - 1).isHighSurrogate())
        --length;
    return wide.left(length).toStdString();
}

std::string AnalyticsSession::exceptionText(const std::exception& exception)
{
    if (const auto* own = dynamic_cast<const platform::Exception*>(&exception))
        return own->name() + ": " + own->reason();
    return demangledTypeName(typeid(exception)) + ": " + exception.what();
}

void AnalyticsSession::sendSessionsToServer()
{
    try {
        const SessionList sessions = savedSessions();
        const std::string url = AnalyticsAPI::serverURL();
        const Bytes report = dataForSessions(sessions);
        const HTTPResponse response = HTTPEater::post(url, report);
        // Only the sessions this upload read go; sessions stored meanwhile
        // wait for the next launch. Those whose block could not be built go
        // too, since no later upload could send them either.
        if (response.statusCode() == 200)
            removeFromSavedSessions(sessions);
    } catch (...) {
        AnalyticsAPI::handleException(std::current_exception());
    }
}

platform::Date AnalyticsSession::startTime() const
{
    const RecordLock lock(*this);
    return m_record.startTime;
}

std::optional<std::string> AnalyticsSession::apiKey() const
{
    const RecordLock lock(*this);
    return m_record.apiKey;
}

std::optional<std::string> AnalyticsSession::appVersion() const
{
    const RecordLock lock(*this);
    return m_record.appVersion;
}

bool AnalyticsSession::crashed() const
{
    const RecordLock lock(*this);
    return m_record.crashed;
}

void AnalyticsSession::setCrashed(bool crashed)
{
    const RecordLock lock(*this);
    m_record.crashed = crashed;
}

AnalyticsSession::Record AnalyticsSession::record() const
{
    const RecordLock lock(*this);
    return m_record;
}

namespace {

std::int32_t lengthOf(const AnalyticsSession::Record& record)
{
    if (!record.endTime)
        return -1;
    const double milliseconds = record.endTime->timeIntervalSince(record.startTime) * 1000.0;
    if (std::isnan(milliseconds))
        return 0;
    if (milliseconds >= 2147483647.0)
        return std::numeric_limits<std::int32_t>::max();
    if (milliseconds <= -2147483648.0)
        return std::numeric_limits<std::int32_t>::min();
    return static_cast<std::int32_t>(milliseconds);
}

} // namespace

std::int32_t AnalyticsSession::sessionLength() const
{
    const RecordLock lock(*this);
    return lengthOf(m_record);
}

void AnalyticsSession::endSession()
{
    const RecordLock lock(*this);
    m_record.endTime = platform::Date::now();
    // The file goes only once the list holds the record; if storing fails the
    // next start still finds the file and stores the session as crashed.
    appendToList(m_record);
    QFile::remove(QString::fromStdString(currentSessionFilePath()));
}

void AnalyticsSession::recordEvent(const std::optional<std::string>& name)
{
    if (!name)
        throw platform::Exception("InvalidArgumentException", "An event needs a name.");
    const RecordLock lock(*this);
    if (m_record.events.size() >= kMaximumEventNames)
        return;
    std::int32_t& count = m_record.events[*limitStringLength(name)];
    count = saturatingIncrement(count);
    saveToDiskLocked();
}

void AnalyticsSession::recordError(const std::optional<std::string>& name, const std::optional<std::string>& message,
                                   const std::exception& exception)
{
    // Built before taking the lock, so the lock is held only for the change.
    ErrorEntry entry{platform::Date::now(), {}};
    if (name) {
        entry.texts.push_back(*name);
        if (message) {
            entry.texts.push_back(*limitStringLength(message));
            entry.texts.push_back(*limitStringLength(exceptionText(exception)));
        }
    }
    const RecordLock lock(*this);
    m_record.errorCount = saturatingIncrement(m_record.errorCount);
    if (m_record.errors.size() < kMaximumStoredErrors)
        m_record.errors.push_back(std::move(entry));
    saveToDiskLocked();
}

void AnalyticsSession::saveToDisk() const
{
    const RecordLock lock(*this);
    saveToDiskLocked();
}

void AnalyticsSession::saveToDiskLocked() const
{
    if (!AnalyticsArchive::writeFile(currentSessionFilePath(), AnalyticsArchive::encodeSession(m_record)))
        platform::log("Could not write %s", currentSessionFilePath().c_str());
}

void AnalyticsSession::appendBoolean(bool value, Bytes& data)
{
    data.push_back(value ? 0x01 : 0x00);
}

void AnalyticsSession::appendUshort(std::uint16_t value, Bytes& data)
{
    data.push_back(static_cast<std::uint8_t>(value >> 8));
    data.push_back(static_cast<std::uint8_t>(value));
}

void AnalyticsSession::appendInt(std::int32_t value, Bytes& data)
{
    const auto bits = static_cast<std::uint32_t>(value);
    for (int shift = 24; shift >= 0; shift -= 8)
        data.push_back(static_cast<std::uint8_t>(bits >> shift));
}

void AnalyticsSession::appendFloat(float value, Bytes& data)
{
    appendInt(static_cast<std::int32_t>(std::bit_cast<std::uint32_t>(value)), data);
}

void AnalyticsSession::appendLong(std::int64_t value, Bytes& data)
{
    const auto bits = static_cast<std::uint64_t>(value);
    for (int shift = 56; shift >= 0; shift -= 8)
        data.push_back(static_cast<std::uint8_t>(bits >> shift));
}

void AnalyticsSession::appendDouble(double value, Bytes& data)
{
    appendLong(static_cast<std::int64_t>(std::bit_cast<std::uint64_t>(value)), data);
}

void AnalyticsSession::appendTimestamp(platform::Date value, Bytes& data)
{
    const double milliseconds = value.secondsSince1970 * 1000.0;
    // Dates beyond what 64 bits of milliseconds hold are pinned to the ends.
    std::int64_t integral = 0;
    if (std::isnan(milliseconds))
        integral = 0;
    else if (milliseconds >= 9223372036854775808.0)
        integral = std::numeric_limits<std::int64_t>::max();
    else if (milliseconds < -9223372036854775808.0)
        integral = std::numeric_limits<std::int64_t>::min();
    else
        integral = static_cast<std::int64_t>(milliseconds);
    appendLong(integral, data);
}

void AnalyticsSession::appendString(const std::optional<std::string>& value, Bytes& data)
{
    if (!value) {
        appendUshort(0, data);
        return;
    }
    size_t length = value->size();
    if (length > 0xffff) {
        // Cut before the character that would cross the limit, so the count
        // always equals the bytes that follow and they stay valid UTF-8.
        length = 0xffff;
        while (length > 0 && (static_cast<std::uint8_t>((*value)[length]) & 0xc0) == 0x80)
            --length;
    }
    appendUshort(static_cast<std::uint16_t>(length), data);
    data.insert(data.end(), value->begin(), value->begin() + static_cast<std::ptrdiff_t>(length));
}

Bytes AnalyticsSession::data() const
{
    const Record record = this->record();
    Bytes data;
    appendString(record.appVersion, data);
    appendTimestamp(record.startTime, data);
    appendLong(lengthOf(record), data);
    appendBoolean(true, data);
    appendDouble(record.latitude, data);
    appendDouble(record.longitude, data);
    appendFloat(0.0f, data);
    appendUshort(static_cast<std::uint16_t>(record.events.size()), data);
    for (const auto& [name, count] : record.events) {
        appendString(name, data);
        appendInt(count, data);
    }
    appendUshort(static_cast<std::uint16_t>(record.errorCount), data);
    appendUshort(static_cast<std::uint16_t>(record.errors.size()), data);
    for (const ErrorEntry& entry : record.errors) {
        if (entry.texts.size() < 3)
            throw platform::Exception(kReportException, "An error entry lacks its name, message or exception text.");
        appendTimestamp(entry.time, data);
        for (size_t i = 0; i < 3; ++i)
            appendString(entry.texts[i], data);
    }
    return data;
}

Bytes AnalyticsSession::dataForSessions(const SessionList& sessions)
{
    const std::shared_ptr<AnalyticsSession> current = currentSession();
    if (!current)
        throw platform::Exception(platform::kInternalInconsistencyException, "A report needs a current session.");
    const Record header = current->record();

    Bytes data;
    appendUshort(2, data);
    appendUshort(2, data);
    appendUshort(2, data);
    appendTimestamp(platform::Date::now(), data);
    appendString(header.apiKey, data);
    appendString(header.appVersion, data);
    appendString("IPHONE" + platform::Device::uniqueIdentifier(), data);
    appendTimestamp(initialTimestamp(), data);
    appendTimestamp(header.startTime, data);
    const std::map<std::string, std::string> properties = {
        {"device.model", platform::Device::model()},
        {"device.os.version", platform::Device::systemVersion()},
    };
    appendUshort(static_cast<std::uint16_t>(properties.size()), data);
    for (const auto& [key, value] : properties) {
        appendString(key, data);
        appendString(value, data);
    }

    // The count precedes the blocks but is known only once every block has
    // been tried, so the blocks gather in a buffer of their own.
    Bytes blocks;
    std::uint16_t count = 0;
    for (const auto& session : sessions) {
        try {
            const Bytes block = session->data();
            blocks.insert(blocks.end(), block.begin(), block.end());
            ++count;
        } catch (...) {
            AnalyticsAPI::handleException(std::current_exception());
        }
    }
    appendUshort(count, data);
    data.insert(data.end(), blocks.begin(), blocks.end());
    return data;
}
