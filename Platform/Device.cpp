#include "Platform/Device.h"

#include "Platform/StandardPaths.h"

#include <QFile>
#include <QSaveFile>
#include <QSysInfo>
#include <QUuid>

#include <mutex>

namespace platform {
namespace {

// Serialises the first creation, so two threads never make two identifiers.
std::mutex identifierMutex;

} // namespace

std::string Device::uniqueIdentifier()
{
    const std::lock_guard lock(identifierMutex);
    const std::string directory = libraryDirectory();
    const QString path = QString::fromStdString(directory + "/deviceIdentifier");

    QFile existing(path);
    if (existing.open(QIODevice::ReadOnly)) {
        const QUuid stored = QUuid::fromString(QString::fromLatin1(existing.read(64).trimmed()));
        if (!stored.isNull())
            return stored.toString(QUuid::WithoutBraces).toStdString();
    }

    // Missing or unreadable: make a new one. When it cannot be kept, this run
    // still gets an identifier; the next run makes another.
    const QString fresh = QUuid::createUuid().toString(QUuid::WithoutBraces);
    makeDirectory(directory);
    QSaveFile file(path);
    if (file.open(QIODevice::WriteOnly)) {
        file.write(fresh.toLatin1() + '\n');
        file.commit();
    }
    return fresh.toStdString();
}

std::string Device::model()
{
    return QSysInfo::currentCpuArchitecture().toStdString() + " PC";
}

std::string Device::systemVersion()
{
    const QString product = QSysInfo::productVersion();
    if (!product.isEmpty() && product != QLatin1String("unknown"))
        return product.toStdString();
    return QSysInfo::kernelVersion().toStdString();
}

} // namespace platform
