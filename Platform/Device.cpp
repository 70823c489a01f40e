#include "Platform/Device.h"

#include "Platform/Log.h"
#include "Platform/StandardPaths.h"
#include "Platform/WholeFile.h"

#include <QSysInfo>
#include <QUuid>

#include <mutex>

namespace platform {
namespace {

// The hidden name the identifier is written under for a moment.
constexpr const char* kTemporaryPrefix = ".deviceIdentifier-";

// Serialises the first creation, so two threads never make two identifiers.
std::mutex identifierMutex;

} // namespace

std::string Device::uniqueIdentifier()
{
    const std::lock_guard lock(identifierMutex);
    const std::string directory = libraryDirectory();
    const std::string path = directory + "/deviceIdentifier";

    // The identifier is a line of 37 bytes; the file is the application's
    // own, so a link, a pipe or a device in its place is never read through.
    constexpr qint64 kLimit = 4096;
    const FileContent stored = readRegularFile(path, kLimit);
    if (stored.status == FileContent::Status::Read) {
        const QUuid identifier = QUuid::fromString(QString::fromLatin1(stored.bytes.trimmed()));
        if (!identifier.isNull())
            return identifier.toString(QUuid::WithoutBraces).toStdString();
    }
    if (stored.status != FileContent::Status::Missing && stored.status != FileContent::Status::Read) {
        if (const auto aside = moveAside(path))
            log("Moved the unusable device identifier aside to %s: %s", aside->c_str(), stored.reason.c_str());
        else
            log("Ignoring the unusable device identifier: %s", stored.reason.c_str());
    }

    // Missing or unusable: make a new one. When it cannot be kept, this run
    // still gets an identifier; the next run makes another. A failed write
    // leaves the old file as it was, never an empty one.
    const QString fresh = QUuid::createUuid().toString(QUuid::WithoutBraces);
    if (!makeFolders(directory)) {
        sweepStaleTemporaryFiles(directory, kTemporaryPrefix);
        writeFileWhole(fresh.toLatin1() + '\n', path, nullptr, ExistingEntry::Replace, kTemporaryPrefix);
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
