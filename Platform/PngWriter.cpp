#include "Platform/PngWriter.h"

#include <QBuffer>
#include <QFile>
#include <QImageWriter>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {

// Qt's PNG encoder takes its zlib level from the writer's quality, as
// level = (100 - quality) * 9 / 91; this is the quality that gives `level`.
int qualityForLevel(int level)
{
    level = std::clamp(level, 0, 9);
    return 100 - (level * 91 + 8) / 9;
}

} // namespace

bool writePng(const QImage& pixels, QIODevice* device, int level)
{
    if (pixels.isNull() || !device)
        return false;
    QImageWriter writer(device, "png");
    writer.setQuality(qualityForLevel(level));
    return writer.write(pixels);
}

QByteArray encodePng(const QImage& pixels, int level)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    if (!buffer.open(QIODevice::WriteOnly) || !writePng(pixels, &buffer, level))
        return {};
    return bytes;
}

namespace {

std::string reasonOf(int error)
{
    return std::strerror(error);
}

// The folder part of a path, as the bytes it was given in.
std::string folderOf(const std::string& path)
{
    const auto slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

} // namespace

bool writeAll(int fd, const QByteArray& bytes, int* error)
{
    const char* data = bytes.constData();
    qsizetype left = bytes.size();
    while (left > 0) {
        const ssize_t written = ::write(fd, data, size_t(left));
        if (written < 0) {
            if (errno == EINTR)
                continue;
            *error = errno;
            return false;
        }
        data += written;
        left -= written;
    }
    return true;
}

mode_t fileCreationMask()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (status.open(QIODevice::ReadOnly)) {
        for (const QByteArray& line : status.readAll().split('\n')) {
            if (line.startsWith("Umask:")) {
                bool ok = false;
                const int mask = line.mid(6).trimmed().toInt(&ok, 8);
                if (ok)
                    return mode_t(mask);
            }
        }
    }
    return 022;
}

std::optional<std::string> writeHiddenFile(const std::string& folder, const std::string& prefix, const QByteArray& bytes,
                                           int* error)
{
    std::string path = folder + "/" + prefix + "XXXXXX";
    const int fd = ::mkostemp(path.data(), O_CLOEXEC);
    if (fd < 0) {
        *error = errno;
        return std::nullopt;
    }
    // mkostemp makes the file private to its owner.
    ::fchmod(fd, 0666 & ~fileCreationMask());
    bool ok = writeAll(fd, bytes, error);
    if (ok && ::fsync(fd) != 0) {
        *error = errno;
        ok = false;
    }
    if (::close(fd) != 0 && ok) {
        *error = errno;
        ok = false;
    }
    if (!ok) {
        ::unlink(path.c_str());
        return std::nullopt;
    }
    return path;
}

bool checkPageDestination(const std::string& path, std::string* error)
{
    auto fail = [&](const std::string& reason) {
        if (error)
            *error = path + ": " + reason;
        return false;
    };
    if (path == "-")
        return true;
    struct stat info {};
    if (::stat(path.c_str(), &info) == 0) {
        if (S_ISDIR(info.st_mode))
            return fail("is a folder; give a file name for the page");
        if (!S_ISREG(info.st_mode))
            return true; // a device or a pipe is written into as it is
    }
    const std::string folder = folderOf(path);
    struct stat folderInfo {};
    if (::stat(folder.c_str(), &folderInfo) != 0 || !S_ISDIR(folderInfo.st_mode))
        return fail("the folder " + folder + " does not exist");
    if (::access(folder.c_str(), W_OK | X_OK) != 0)
        return fail("cannot write into the folder " + folder + " (" + reasonOf(errno) + ")");
    return true;
}

bool savePng(const QImage& pixels, const std::string& path, std::string* error, int level)
{
    const QByteArray bytes = encodePng(pixels, level);
    if (bytes.isEmpty()) {
        if (error)
            *error = path + ": could not be written (the PNG encoder failed)";
        return false;
    }
    return writeFileWhole(bytes, path, error);
}

bool writeFileWhole(const QByteArray& bytes, const std::string& path, std::string* error)
{
    auto fail = [&](const std::string& reason) {
        if (error)
            *error = path + ": " + reason;
        return false;
    };

    // Something that exists and is not a regular file (a device, a pipe) is
    // written into, never replaced by a file of the same name.
    struct stat info {};
    if (::stat(path.c_str(), &info) == 0 && !S_ISREG(info.st_mode)) {
        if (S_ISDIR(info.st_mode))
            return fail("is a folder; give a file name for the page");
        const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY);
        if (fd < 0)
            return fail("could not be opened (" + reasonOf(errno) + ")");
        int writeError = 0;
        const bool ok = writeAll(fd, bytes, &writeError);
        ::close(fd);
        return ok || fail("could not be written (" + reasonOf(writeError) + ")");
    }

    // A file appears whole or not at all: written under a hidden name in the
    // same folder, flushed to disk, then renamed. Names are used as the bytes
    // they were given in, whatever their encoding.
    const std::string folder = folderOf(path);
    int writeError = 0;
    const std::optional<std::string> temporary = writeHiddenFile(folder, ".quillo-page-", bytes, &writeError);
    if (!temporary) {
        return fail(writeError == ENOENT || writeError == ENOTDIR ? "the folder " + folder + " does not exist"
                                                                  : "could not be written (" + reasonOf(writeError) + ")");
    }
    if (::rename(temporary->c_str(), path.c_str()) != 0) {
        writeError = errno;
        ::unlink(temporary->c_str());
        return fail("could not be written (" + reasonOf(writeError) + ")");
    }
    return true;
}

bool writePngToStandardOutput(const QImage& pixels, std::string* error, int level)
{
    const QByteArray bytes = encodePng(pixels, level);
    int writeError = 0;
    if (bytes.isEmpty() || !writeAll(STDOUT_FILENO, bytes, &writeError)) {
        if (error)
            *error = std::string("standard output: could not be written (") +
                     (bytes.isEmpty() ? std::string("the PNG encoder failed") : reasonOf(writeError)) + ")";
        return false;
    }
    return true;
}

} // namespace platform
