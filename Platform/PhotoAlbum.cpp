#include "Platform/PhotoAlbum.h"

#include <QFile>

#include "Platform/OperationQueue.h"
#include "Platform/PngWriter.h"
#include "Platform/RunLoop.h"
#include "Platform/WholeFile.h"

#include <QDateTime>
#include <QStandardPaths>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace platform {
namespace {

constexpr int kJpegQuality = 92;
// Far more than a second's worth of saves; past it something else is wrong.
constexpr int kMaxNameAttempts = 1000;
// The hidden name of a page being written, where the file system has no
// unnamed files.
const std::string kTemporaryPrefix = ".Quillo-";

std::string reasonFor(const std::string& what, const std::string& path, int error)
{
    return what + " " + path + ": " + std::strerror(error);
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
    return encodeJpeg(upright, kJpegQuality);
}


// The whole write, on the worker thread: the reason it failed, or nothing.
std::optional<std::string> writeIntoAlbum(const Image& image, PhotoAlbum::Format format, const std::string& folder,
                                          const std::string& stem)
{
    if (image.pixels().isNull())
        return "cannot save an empty image";
    if (auto error = makeFolders(folder))
        return error;
    // Hidden files a run killed while writing left, where unnamed files
    // could not be used (or an earlier version wrote them).
    sweepStaleTemporaryFiles(folder, kTemporaryPrefix);

    const char* extension = format == PhotoAlbum::Format::Png ? ".png" : ".jpg";
    const QByteArray bytes = encode(image, format);
    if (bytes.isEmpty())
        return std::string("cannot encode the image as ") + (format == PhotoAlbum::Format::Png ? "PNG" : "JPEG");

    // Written and flushed before it has a name, so neither a half-written
    // file nor, if the process is killed, a stray temporary is ever seen.
    int error = 0;
    std::optional<PendingFile> file = PendingFile::create(folder, kTemporaryPrefix, bytes, &error);
    if (!file)
        return reasonFor("cannot write to", folder, error);

    // Naming fails rather than replace a file that has the name, so two
    // saves in the same second, or a photo of the user's, are never lost.
    for (int attempt = 1; attempt <= kMaxNameAttempts; ++attempt) {
        const std::string name =
            folder + "/" + stem + (attempt == 1 ? std::string() : " " + std::to_string(attempt)) + extension;
        const int result = file->linkAs(name);
        if (result == 0)
            return std::nullopt;
        if (result != EEXIST)
            return reasonFor("cannot write to", name, result);
    }
    return "cannot find a free name for " + folder + "/" + stem + extension;
}

// Saves are written one at a time on the album's own worker. Like the
// system's album it lives as long as the process: a save still under way
// when the application ends is not waited for (and, written unnamed, leaves
// nothing behind).
OperationQueue& writer()
{
    static OperationQueue* queue = new OperationQueue(1);
    return *queue;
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
    writer().addOperation(std::make_shared<BlockOperation>(std::move(work)));
}

} // namespace platform
