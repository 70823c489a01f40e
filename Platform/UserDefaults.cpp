/*
 * Stores settings as key/value pairs in an INI file under Qt's generic config location. Every call
 * opens a fresh QSettings on that file while holding one global mutex, so a read sees any write
 * already made through any thread.
 */
#include "Platform/UserDefaults.h"

#include <QSettings>
#include <QStandardPaths>

#include <mutex>

namespace platform {
namespace {

// QSettings objects are not shared between threads; each call makes its own
// and the mutex keeps their reads and writes of the file in order.
std::mutex defaultsMutex;

QSettings open()
{
    const QString config = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    // The path is worked out again on each call, so a changed config location applies to the next
    // call.
    return QSettings(config + QStringLiteral("/Quillo/Quillo.conf"), QSettings::IniFormat);
}

} // namespace

UserDefaults& UserDefaults::standard()
{
    // Allocated once and never deleted, so the store stays usable during static destruction.
    static UserDefaults* defaults = new UserDefaults;
    return *defaults;
}

QVariant UserDefaults::object(const std::string& key) const
{
    const std::lock_guard lock(defaultsMutex);
    return open().value(QString::fromStdString(key));
}

void UserDefaults::setObject(const std::string& key, const QVariant& value)
{
    const std::lock_guard lock(defaultsMutex);
    QSettings settings = open();
    settings.setValue(QString::fromStdString(key), value);
    // sync writes the change to the file before the lock is released, so the next call's fresh
    // QSettings reads it.
    settings.sync();
}

void UserDefaults::removeObject(const std::string& key)
{
    const std::lock_guard lock(defaultsMutex);
    QSettings settings = open();
    settings.remove(QString::fromStdString(key));
    settings.sync();
}

std::map<std::string, QVariant> UserDefaults::dictionaryRepresentation() const
{
    const std::lock_guard lock(defaultsMutex);
    const QSettings settings = open();
    std::map<std::string, QVariant> all;
    // allKeys gives keys inside groups in "group/key" form, and those strings become the map's
    // keys.
    for (const QString& key : settings.allKeys())
        all.emplace(key.toStdString(), settings.value(key));
    return all;
}

} // namespace platform
