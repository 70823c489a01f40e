/*
 * Encodes QImages as PNG with Qt's image writer, turning a zlib level into the writer's quality
 * setting. The encoded bytes go to a device, a memory buffer, a file or standard output. savePng
 * and writePngToStandardOutput encode the whole image in memory first, so a failed encode writes
 * nothing before the bytes reach writeFileWhole or writeAll. checkPageDestination inspects a path
 * with stat and access, so a bad destination is reported before any page is drawn.
 */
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
    // The +8 rounds the division up, so the quality maps back to exactly `level`: level 1 gives
    // 100 - 99/9 = 89, and (100 - 89) * 9 / 91 = 1; level 9 gives 9, and level 0 gives 100.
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
    // If the buffer cannot be opened or the encode fails, the result is an empty array, whatever
    // the writer has already put into `bytes`.
    if (!buffer.open(QIODevice::WriteOnly) || !writePng(pixels, &buffer, level))
        return {};
    return bytes;
}

namespace {

std::string reasonOf(int error)
{
    return std::strerror(error);
}

} // namespace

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
    // A path that stat cannot find is not an error here; it falls through to the folder check, as
    // an existing regular file does.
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
    // encodePng signals failure only by an empty result, so emptiness is the test.
    if (bytes.isEmpty()) {
        if (error)
            *error = path + ": could not be written (the PNG encoder failed)";
        return false;
    }
    return writeFileWhole(bytes, path, error);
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
