#include "Platform/PhotoAlbum.h"

#include <QFile>

#include "Platform/PngWriter.h"
#include "Platform/RunLoop.h"

#include <QBuffer>
#include <QDateTime>
#include <QImageWriter>
#include <QStandardPaths>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <system_error>
#include <thread>
#include <unistd.h>

namespace platform {
namespace {

constexpr int kJpegQuality = 92;
// Far more than a second's worth of saves; past it something else is wrong.
constexpr int kMaxNameAttempts = 1000;

std::string reasonFor(const std::string& what, const std::string& path, int error)
{
    return what + " " + path + ": " + std::strerror(error);
}

// Creates `path` and its missing parents; on failure the reason, naming the
// folder that could not be made.
std::optional<std::string> makeFolder(const std::string& path)
{
    struct stat info {};
    if (::stat(path.c_str(), &info) == 0) {
        if (S_ISDIR(info.st_mode))
            return std::nullopt;
        return reasonFor("cannot create the folder", path, ENOTDIR);
    }
    const auto slash = path.find_last_of('/');
    if (slash != std::string::npos && slash > 0) {
        if (auto error = makeFolder(path.substr(0, slash)))
            return error;
    }
    if (::mkdir(path.c_str(), 0755) != 0 && errno != EEXIST)
        return reasonFor("cannot create the folder", path, errno);
    return std::nullopt;
}


// The image upright, encoded; empty when the encoder failed.
QByteArray encode(const Image& image, PhotoAlbum::Format format)
{
    const Size size = image.size();
    // At its own size the copy is exact: the tag is applied by whole-pixel
    // turns and mirrors, nothing is resampled.
    const QImage upright = image.displayCopy(QSize(static_cast<int>(size.width), static_cast<int>(size.height)));
    if (upright.isNull())
        return {};
    // Pages go through the one page writer, at its fast zlib level.
    if (format == PhotoAlbum::Format::Png)
        return encodePng(upright);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpeg");
    writer.setQuality(kJpegQuality);
    if (!writer.write(upright))
        return {};
    return bytes;
}


// The whole write, on the worker thread: the reason it failed, or nothing.
std::optional<std::string> writeIntoAlbum(const Image& image, PhotoAlbum::Format format, const std::string& folder,
                                          const std::string& stem)
{
    if (image.pixels().isNull())
        return "cannot save an empty image";
    if (auto error = makeFolder(folder))
        return error;

    const char* extension = format == PhotoAlbum::Format::Png ? ".png" : ".jpg";
    const QByteArray bytes = encode(image, format);
    if (bytes.isEmpty())
        return std::string("cannot encode the image as ") + (format == PhotoAlbum::Format::Png ? "PNG" : "JPEG");

    // Hidden, and unique to this write, so a half-written file is never
    // mistaken for a photo.
    int error = 0;
    const std::optional<std::string> written = writeHiddenFile(folder, ".Quillo-", bytes, &error);
    if (!written)
        return reasonFor("cannot write to", folder, error);
    const std::string& temporary = *written;

    // link() fails rather than replace a file that has the name, so two
    // saves in the same second, or a photo of the user's, are never lost.
    for (int attempt = 1; attempt <= kMaxNameAttempts; ++attempt) {
        const std::string name =
            folder + "/" + stem + (attempt == 1 ? std::string() : " " + std::to_string(attempt)) + extension;
        if (::link(temporary.c_str(), name.c_str()) == 0) {
            ::unlink(temporary.c_str());
            // The new name reaches the disk with the folder's entry.
            const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            if (dir >= 0) {
                ::fsync(dir);
                ::close(dir);
            }
            return std::nullopt;
        }
        if (errno != EEXIST) {
            const int linkError = errno;
            ::unlink(temporary.c_str());
            return reasonFor("cannot write to", name, linkError);
        }
    }
    ::unlink(temporary.c_str());
    return "cannot find a free name for " + folder + "/" + stem + extension;
}

} // namespace

std::string PhotoAlbum::directory()
{
    return (QStandardPaths::writableLocation(QStandardPaths::PicturesLocation) + QStringLiteral("/Quillo"))
        .toStdString();
}

void PhotoAlbum::writeImage(std::shared_ptr<const Image> image, Format format, Completion completion)
{
    // The folder and the name are taken now, on the caller's thread: the
    // moment of the save names the file, and QStandardPaths reads the
    // environment, which another thread could be changing.
    const std::string folder = directory();
    const std::string stem =
        "Quillo " + QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd hh.mm.ss")).toStdString();

    // The image is immutable and shared, so the worker reads it while the
    // caller keeps using it.
    auto work = [image, format, completion, folder, stem]() mutable {
        std::optional<std::string> error =
            image ? writeIntoAlbum(*image, format, folder, stem) : std::optional<std::string>("there is no image to save");
        // The completion, and whatever it holds, is released on the main
        // thread too.
        runOnMainThread([image = std::move(image), completion = std::move(completion), error = std::move(error)] {
            if (completion)
                completion(image, error);
        });
    };
    try {
        std::thread(std::move(work)).detach();
    } catch (const std::system_error& e) {
        runOnMainThread([image = std::move(image), completion = std::move(completion), reason = std::string(e.what())] {
            if (completion)
                completion(image, "cannot start the save: " + reason);
        });
    }
}

} // namespace platform
