#include "Platform/Image.h"

#include "Platform/PngWriter.h"

#include <QBuffer>
#include <QFile>
#include <QImageReader>
#include <QPainter>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

bool isQuarterTurn(ImageOrientation orientation)
{
    switch (orientation) {
    case ImageOrientation::Left:
    case ImageOrientation::Right:
    case ImageOrientation::LeftMirrored:
    case ImageOrientation::RightMirrored:
        return true;
    default:
        return false;
    }
}

ImageOrientation orientationFromExif(int exifOrientation)
{
    switch (exifOrientation) {
    case 2: return ImageOrientation::UpMirrored;
    case 3: return ImageOrientation::Down;
    case 4: return ImageOrientation::DownMirrored;
    case 5: return ImageOrientation::LeftMirrored;
    case 6: return ImageOrientation::Right;
    case 7: return ImageOrientation::RightMirrored;
    case 8: return ImageOrientation::Left;
    default: return ImageOrientation::Up;
    }
}

namespace {

// Qt's codecs report the EXIF orientation as the transformation that turns
// the stored pixels for display; map it back to the EXIF value it came from.
int exifFromTransformation(QImageIOHandler::Transformations t)
{
    switch (int(t)) {
    case QImageIOHandler::TransformationMirror: return 2;
    case QImageIOHandler::TransformationRotate180: return 3;
    case QImageIOHandler::TransformationFlip: return 4;
    case QImageIOHandler::TransformationFlipAndRotate90: return 5;
    case QImageIOHandler::TransformationRotate90: return 6;
    case QImageIOHandler::TransformationMirrorAndRotate90: return 7;
    case QImageIOHandler::TransformationRotate270: return 8;
    default: return 1;
    }
}

QImage toOpaqueXrgb(QImage pixels)
{
    if (pixels.isNull() || pixels.format() == QImage::Format_RGB32)
        return pixels;
    if (!pixels.hasAlphaChannel())
        return pixels.convertToFormat(QImage::Format_RGB32);
    // A page with transparent parts reads as if printed on white paper.
    QImage opaque(pixels.size(), QImage::Format_RGB32);
    if (opaque.isNull())
        return opaque;
    opaque.fill(Qt::white);
    QPainter painter(&opaque);
    painter.drawImage(0, 0, pixels);
    return opaque;
}

} // namespace

Image::Image(QImage pixels, ImageOrientation orientation)
    : m_pixels(toOpaqueXrgb(std::move(pixels)))
    , m_orientation(orientation)
{
}

Size Image::size() const
{
    const Size stored{float(storedWidth()), float(storedHeight())};
    return isQuarterTurn(m_orientation) ? Size{stored.height, stored.width} : stored;
}

QImage Image::displayCopy(QSize size) const
{
    if (size.isEmpty() || m_pixels.isNull())
        return {};
    // Scale first, while the pixels are still stored sideways, so that only
    // the small copy is turned.
    const QSize stored = isQuarterTurn(m_orientation) ? size.transposed() : size;
    QImage scaled = stored == m_pixels.size()
                        ? m_pixels
                        : m_pixels.scaled(stored, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    QTransform turn;
    switch (m_orientation) {
    case ImageOrientation::Up: return scaled;
    case ImageOrientation::Down: turn.rotate(180); break;
    case ImageOrientation::Left: turn.rotate(270); break;
    case ImageOrientation::Right: turn.rotate(90); break;
    case ImageOrientation::UpMirrored: turn.scale(-1, 1); break;
    case ImageOrientation::DownMirrored: turn.scale(1, -1); break;
    case ImageOrientation::LeftMirrored: turn = QTransform(0, 1, 1, 0, 0, 0); break;
    case ImageOrientation::RightMirrored: turn = QTransform(0, -1, -1, 0, 0, 0); break;
    }
    // Turns and mirrors keep every pixel; the format is kept as it came.
    return scaled.transformed(turn).convertToFormat(QImage::Format_RGB32);
}

RasterImage Image::raster() const
{
    return {reinterpret_cast<const uint32_t*>(m_pixels.constBits()), m_pixels.width(), m_pixels.height(),
            int(m_pixels.bytesPerLine() / 4), PixelLayout::Xrgb32};
}

namespace {

// Decoders report damaged data (a file cut short, a broken marker) as
// warnings and still hand back an image with the missing part blank. The
// warnings of a decode on this thread are collected here, so damage refuses
// the photo instead of becoming a blank page.
thread_local QStringList* decodeWarnings = nullptr;
QtMessageHandler previousMessageHandler = nullptr;

void collectDecodeWarnings(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    const bool fromCodec = context.category && std::strncmp(context.category, "qt.gui.imageio", 14) == 0;
    if (decodeWarnings && fromCodec && type != QtDebugMsg && type != QtInfoMsg) {
        decodeWarnings->push_back(message);
        return;
    }
    if (previousMessageHandler)
        previousMessageHandler(type, context, message);
    else
        qt_message_output(type, context, message);
}

// Collects the codec warnings of one decode on the calling thread.
class DecodeWarningScope {
public:
    DecodeWarningScope()
    {
        static const bool installed = [] {
            previousMessageHandler = qInstallMessageHandler(collectDecodeWarnings);
            return true;
        }();
        (void)installed;
        m_outer = decodeWarnings;
        decodeWarnings = &m_warnings;
    }
    ~DecodeWarningScope() { decodeWarnings = m_outer; }
    DecodeWarningScope(const DecodeWarningScope&) = delete;
    DecodeWarningScope& operator=(const DecodeWarningScope&) = delete;

    const QStringList& warnings() const { return m_warnings; }

private:
    QStringList m_warnings;
    QStringList* m_outer = nullptr;
};

// No image format packs more than this many pixels into one byte of file:
// deflate, the best of them at it, gives at most about 1,000 bytes per byte,
// which is 8,000 one-bit pixels. A header that promises more is a lie, and
// is refused before the memory for it is taken.
constexpr int64_t kMaxPixelsPerFileByte = 10'000;
// Below this a lie costs little, and tiny files of plain colour are fine.
constexpr int64_t kPixelsWorthChecking = 4'000'000;

std::string describeErrno(int error)
{
    return std::strerror(error);
}

} // namespace

std::shared_ptr<const Image> Image::load(const std::string& path, std::string* error)
{
    auto fail = [&](const std::string& reason) -> std::shared_ptr<const Image> {
        if (error)
            *error = path + ": " + reason;
        return nullptr;
    };

    // Opened by its own bytes, so any name the file system holds can be read;
    // without blocking, so a pipe never hangs the open.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) {
        const int e = errno;
        if (e == ENOENT || e == ENOTDIR)
            return fail("no such file");
        if (e == EACCES)
            return fail("cannot be read (permission denied)");
        return fail("cannot be opened (" + describeErrno(e) + ")");
    }
    struct stat info {};
    if (::fstat(fd, &info) != 0) {
        const int e = errno;
        ::close(fd);
        return fail("cannot be read (" + describeErrno(e) + ")");
    }
    if (S_ISDIR(info.st_mode)) {
        ::close(fd);
        return fail("is a folder, not an image");
    }
    if (!S_ISREG(info.st_mode)) {
        ::close(fd);
        return fail("is not a regular file (a pipe or a device); give a photo file, or - for standard input");
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    QFile file;
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return fail("cannot be read (" + file.errorString().toStdString() + ")");
    }
    std::string reason;
    auto image = decode(file, static_cast<int64_t>(info.st_size), &reason);
    if (!image)
        return fail(reason);
    return image;
}

std::shared_ptr<const Image> Image::loadData(const QByteArray& bytes, const std::string& name, std::string* error)
{
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    std::string reason;
    auto image = decode(buffer, bytes.size(), &reason);
    if (!image && error)
        *error = name + ": " + reason;
    return image;
}

std::shared_ptr<const Image> Image::decode(QIODevice& device, int64_t fileSize, std::string* reason)
{
    auto fail = [&](const std::string& why) -> std::shared_ptr<const Image> {
        *reason = why;
        return nullptr;
    };

    // From the first look at the header: a decoder may warn already there.
    DecodeWarningScope scope;
    QImageReader reader(&device);
    reader.setAutoTransform(false);
    if (!reader.canRead())
        return fail("not an image Quillo can read");

    const QSize declared = reader.size();
    if (declared.isValid()) {
        const int64_t pixels = int64_t(declared.width()) * declared.height();
        const std::string dimensions = std::to_string(declared.width()) + " x " + std::to_string(declared.height());
        if (pixels > kMaxPixels)
            return fail("the image is " + dimensions + " pixels, more than the " +
                        std::to_string(kMaxPixels / 1'000'000) + "-megapixel limit");
        if (pixels > kPixelsWorthChecking && pixels / kMaxPixelsPerFileByte > std::max<int64_t>(fileSize, 1))
            return fail("the image is damaged or incomplete (its header promises " + dimensions +
                        " pixels, far more than a file of " + std::to_string(fileSize) + " bytes can hold)");
    }
    // Room for the largest accepted photo at 8 bytes a pixel, the most any
    // decoder uses (16 bits a channel): every photo within the pixel limit
    // decodes, whatever its format.
    QImageReader::setAllocationLimit(int(kMaxPixels * kMaxDecodedBytesPerPixel / (1024 * 1024)) + 1);

    const int exif = exifFromTransformation(reader.transformation());
    QImage pixels = reader.read();
    const QStringList warnings = scope.warnings();
    if (pixels.isNull())
        return fail("the image is damaged or incomplete (" + reader.errorString().toStdString() + ")");
    if (!warnings.isEmpty())
        return fail("the image is damaged or incomplete (" + warnings.front().trimmed().toStdString() + ")");
    if (int64_t(pixels.width()) * pixels.height() > kMaxPixels)
        return fail("the image is larger than the " + std::to_string(kMaxPixels / 1'000'000) + "-megapixel limit");

    auto image = std::make_shared<const Image>(std::move(pixels), orientationFromExif(exif));
    if (image->pixels().isNull())
        return fail("not enough memory to open the image");
    return image;
}

bool Image::save(const std::string& path, std::string* error, const char* format) const
{
    std::string suffix;
    if (!format) {
        const auto slash = path.rfind('/');
        const auto dot = path.rfind('.');
        if (dot != std::string::npos && (slash == std::string::npos || dot > slash + 1))
            suffix = QByteArray::fromStdString(path.substr(dot + 1)).toLower().toStdString();
        format = suffix.empty() ? "png" : suffix.c_str();
    }
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    if (!m_pixels.save(&buffer, format)) {
        if (error)
            *error = path + ": could not be written (no encoder for " + format + ")";
        return false;
    }
    // The page writer's way: whole or not at all, a device written into,
    // the name used as its own bytes.
    return writeFileWhole(bytes, path, error);
}

} // namespace platform
