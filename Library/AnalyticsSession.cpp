/*
 * Keeps this run's AnalyticsRecord in memory, changes it under a per-session lock and writes it to
 * the store's current-session file after each change. createWithAPIKey fills the identifier, start
 * time, location and keys and saves at once; recordEvent and recordError update counts and lists
 * and save; endSession stamps the end, adds the record to the saved sessions and removes the
 * current file. Every public method takes RecordLock, and changes save through saveToDiskLocked
 * inside it, because taking the lock twice on one thread raises instead of waiting.
 */
#include "Library/AnalyticsSession.h"

#include "Library/AnalyticsSessionStore.h"
#include "Platform/Exception.h"
#include "Platform/Log.h"
#include "Platform/UserDefaults.h"

#include <QString>
#include <QUuid>
#include <QVariant>

#include <chrono>
#include <cmath>
#include <cxxabi.h>
#include <limits>
#include <typeinfo>

namespace {

// Waiting longer than this for the record means its holder is stuck; the
// caller then gives up on that one change.
constexpr auto kRecordLockPatience = std::chrono::seconds(2);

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
        // A thread already holding the lock would only wait on itself until the deadline; m_owner
        // lets it raise at once instead.
        if (session.m_owner.load() == std::this_thread::get_id())
            throw platform::Exception(platform::kInternalInconsistencyException,
                                      "The analytics session is already being changed on this thread.");
        // Polled rather than a timed wait: holders keep the lock only for one
        // small file write, and a plain mutex is what every tool understands.
        const auto deadline = std::chrono::steady_clock::now() + kRecordLockPatience;
        // At 200 µs between tries, the two-second patience allows roughly ten thousand attempts
        // before raising.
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
        // The owner is cleared before unlocking; in the other order, a thread that has just locked
        // and stored its id could have it erased.
        m_session.m_owner.store(std::thread::id());
        m_session.m_mutex.unlock();
    }
    RecordLock(const RecordLock&) = delete;
    RecordLock& operator=(const RecordLock&) = delete;

private:
    const AnalyticsSession& m_session;
};

AnalyticsSession::AnalyticsSession(Record record, std::shared_ptr<AnalyticsSessionStore> store)
    : m_store(std::move(store))
    , m_record(std::move(record))
{
    // A null store raises here, so every later method uses m_store without a check.
    if (!m_store)
        throw platform::Exception("InvalidArgumentException", "An analytics session needs a store.");
}

std::shared_ptr<AnalyticsSession> AnalyticsSession::createWithAPIKey(std::optional<std::string> apiKey,
                                                                     std::optional<std::string> appVersion,
                                                                     std::shared_ptr<AnalyticsSessionStore> store)
{
    Record record;
    record.identifier = QUuid::createUuid().toString(QUuid::WithoutBraces).toStdString();
    record.startTime = platform::Date::now();
    const auto defaults = platform::UserDefaults::standard().dictionaryRepresentation();
    // The location default is a list read as latitude then longitude; a missing default or element
    // leaves 0, and a text such as " 48.85 " reads as 48.85.
    if (const auto city = defaults.find(kLocationDefault); city != defaults.end()) {
        const QVariantList list = city->second.toList();
        record.latitude = coordinate(list, 0);
        record.longitude = coordinate(list, 1);
    }
    record.apiKey = std::move(apiKey);
    record.appVersion = std::move(appVersion);
    auto session = std::make_shared<AnalyticsSession>(std::move(record), std::move(store));
    // Saved at once, so a run that dies before endSession leaves this file for the next start to
    // store as crashed.
    session->saveToDisk();
    return session;
}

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
    // Cutting right after a high surrogate would split a pair, so that unit is dropped too and the
    // whole character is left out.
    if (wide.at(length - 1).isHighSurrogate())
        --length;
    return wide.left(length).toStdString();
}

std::string AnalyticsSession::exceptionText(const std::exception& exception)
{
    if (const auto* own = dynamic_cast<const platform::Exception*>(&exception))
        return own->name() + ": " + own->reason();
    // Other exceptions use their demangled type name, or the raw name when demangling fails,
    // followed by what().
    return demangledTypeName(typeid(exception)) + ": " + exception.what();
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

void AnalyticsSession::endSession()
{
    const RecordLock lock(*this);
    m_record.endTime = platform::Date::now();
    // The file goes only once the list holds the record; if storing fails the
    // next start still finds the file and stores the session as crashed.
    m_store->addToSavedSessions(m_record);
    m_store->removeCurrentSession();
}

void AnalyticsSession::recordEvent(const std::optional<std::string>& name)
{
    if (!name)
        throw platform::Exception("InvalidArgumentException", "An event needs a name.");
    const RecordLock lock(*this);
    // Once the map holds kMaximumEventNames names, the call returns without counting or saving.
    if (m_record.events.size() >= kMaximumEventNames)
        return;
    // The name is shortened by limitStringLength before becoming the key, so two long names that
    // agree up to the limit count as one event.
    std::int32_t& count = m_record.events[*limitStringLength(name)];
    // At the int32 maximum the count stays there instead of overflowing.
    count = saturatingIncrement(count);
    saveToDiskLocked();
}

void AnalyticsSession::recordError(const std::optional<std::string>& name, const std::optional<std::string>& message,
                                   const std::exception& exception)
{
    // Built before taking the lock, so the lock is held only for the change.
    ErrorEntry entry{platform::Date::now(), {}};
    // The texts end up as none without a name, only the name without a message, otherwise all
    // three.
    if (name) {
        entry.texts.push_back(*name);
        if (message) {
            entry.texts.push_back(*limitStringLength(message));
            entry.texts.push_back(*limitStringLength(exceptionText(exception)));
        }
    }
    const RecordLock lock(*this);
    // errorCount counts every error, including those past kMaximumStoredErrors that are not kept.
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
    // A failed write is only logged; the change stays in memory and the next save writes it again.
    if (!m_store->writeCurrentSession(m_record))
        platform::log("Could not write %s", m_store->currentSessionFilePath().c_str());
}
