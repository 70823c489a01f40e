#include "Platform/Image.h"

#include "Platform/PngWriter.h"

#include <QBuffer>
#include <QFile>
#include <QImageReader>
#include <QImageWriter>
#include <QPainter>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <limits>
#include <new>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {

// Qt's codecs report the EXIF orientation as the transformation that turns
// the stored pixels for display: a mirror or a flip first, then a quarter
// turn clockwise. The tag whose steps make the same transformation.
ImageOrientation orientationFromTransformation(QImageIOHandler::Transformations t)
{
    // A half turn is a mirror and a flip; three quarters, those and one more.
    constexpr int kTurns[4] = {QImageIOHandler::TransformationNone, QImageIOHandler::TransformationRotate90,
                               QImageIOHandler::TransformationRotate180, QImageIOHandler::TransformationRotate270};
    for (int tag = 0; tag < 8; ++tag) {
        const OrientationSteps& steps = orientationSteps(ImageOrientation(tag));
        const int made = kTurns[steps.quarterTurns] ^ (steps.mirrored ? QImageIOHandler::TransformationMirror : 0);
        if (made == int(t))
            return ImageOrientation(tag);
    }
    return ImageOrientation::Up;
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
    const OrientationSteps& steps = orientationSteps(m_orientation);
    if (!steps.mirrored && steps.quarterTurns == 0)
        return scaled;
    // Qt applies the step added last first: the mirror, then the turn.
    QTransform turn;
    turn.rotate(90 * steps.quarterTurns);
    if (steps.mirrored)
        turn.scale(-1, 1);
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
thread_local bool collectEveryWarning = false;
QtMessageHandler previousMessageHandler = nullptr;

void collectDecodeWarnings(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    const bool fromCodec = context.category && std::strncmp(context.category, "qt.gui.imageio", 14) == 0;
    if (decodeWarnings && (fromCodec || collectEveryWarning) && type != QtDebugMsg && type != QtInfoMsg) {
        decodeWarnings->push_back(message);
        return;
    }
    if (previousMessageHandler)
        previousMessageHandler(type, context, message);
    else
        qt_message_output(type, context, message);
}

// Collects the codec warnings of one decode on the calling thread; with
// `everyWarning`, every warning of the thread (the libraries behind some
// codecs report under other names), to keep a look at a part of a stream
// quiet.
class DecodeWarningScope {
public:
    explicit DecodeWarningScope(bool everyWarning = false)
    {
        static const bool installed = [] {
            previousMessageHandler = qInstallMessageHandler(collectDecodeWarnings);
            return true;
        }();
        (void)installed;
        m_outer = decodeWarnings;
        m_outerEvery = collectEveryWarning;
        decodeWarnings = &m_warnings;
        collectEveryWarning = everyWarning;
    }
    ~DecodeWarningScope()
    {
        decodeWarnings = m_outer;
        collectEveryWarning = m_outerEvery;
    }
    DecodeWarningScope(const DecodeWarningScope&) = delete;
    DecodeWarningScope& operator=(const DecodeWarningScope&) = delete;

    const QStringList& warnings() const { return m_warnings; }

private:
    QStringList m_warnings;
    QStringList* m_outer = nullptr;
    bool m_outerEvery = false;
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

// Hands a decoder the photo's bytes and notes whether it came back for more
// once they had run out: only a copy cut short sends a decoder back for bytes
// that are not there. Decoders that read ahead in blocks (JPEG, GIF, XPM)
// reach the end of a whole file too, but take what is there and stop.
// Unbuffered, so each of the decoder's reads arrives here as it was asked.
class CutShortWatch final : public QIODevice {
public:
    explicit CutShortWatch(QIODevice& source)
        : m_source(source)
    {
        QIODevice::open(QIODevice::ReadOnly | QIODevice::Unbuffered);
    }

    // Only the decoding itself counts: looking for the format and the size
    // reads past the end of small files by design.
    void startWatching() { m_watching = true; }
    bool wantedMore() const { return m_wantedMore; }
    // Why the source failed a read, or empty.
    const QString& readError() const { return m_readError; }

    bool isSequential() const override { return m_source.isSequential(); }
    qint64 size() const override { return m_source.size(); }
    bool seek(qint64 pos) override { return m_source.seek(pos) && QIODevice::seek(pos); }

protected:
    qint64 readData(char* data, qint64 maxSize) override
    {
        const qint64 got = m_source.read(data, maxSize);
        if (got < 0 && m_readError.isEmpty())
            m_readError = m_source.errorString();
        if (m_watching && maxSize > 0 && got <= 0)
            m_wantedMore = true;
        return got;
    }
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    QIODevice& m_source;
    bool m_watching = false;
    bool m_wantedMore = false;
    QString m_readError;
};

// Two decoders stop short of a cut copy's end without asking for more: BMP's
// reads rows until one comes back short and leaves the rest blank, and GIF's
// has its picture before the trailer byte that closes the file. For those
// the file's own layout says where it must end. True when `device` (of
// `size` bytes) ends before that; false for every other format.
bool endIsMissing(const QByteArray& format, QIODevice& device, int64_t size)
{
    auto byteAt = [&](int64_t pos) -> int {
        char c = 0;
        return pos < size && device.seek(pos) && device.getChar(&c) ? int(uchar(c)) : -1;
    };
    auto littleEndian = [&](int64_t pos, int bytes) -> int64_t {
        int64_t value = 0;
        for (int i = bytes - 1; i >= 0; --i)
            value = value << 8 | std::max(byteAt(pos + i), 0);
        return value;
    };

    if (format == "bmp") {
        // The pixels start at the header's offset and take whole rows padded
        // to 4 bytes; the last row may leave its padding off.
        const int64_t pixelsAt = littleEndian(10, 4);
        const bool coreHeader = littleEndian(14, 4) == 12;
        const int64_t width = coreHeader ? littleEndian(18, 2) : int32_t(littleEndian(18, 4));
        const int64_t height = coreHeader ? littleEndian(20, 2) : int32_t(littleEndian(22, 4));
        const int64_t bitsPerPixel = littleEndian(coreHeader ? 24 : 28, 2);
        const int64_t compression = coreHeader ? 0 : littleEndian(30, 4);
        const bool plainRows = compression == 0 || compression == 3 || compression == 6; // RGB, bit fields
        if (!plainRows || width <= 0 || height == 0)
            return false;
        const int64_t rowBytes = (width * bitsPerPixel + 31) / 32 * 4;
        return pixelsAt + rowBytes * (std::abs(height) - 1) + (width * bitsPerPixel + 7) / 8 > size;
    }
    if (format == "gif") {
        // Blocks follow the screen descriptor and its colour table until the
        // trailer; each block's data comes in counted pieces ending with 0.
        const auto colourTable = [](int flags) { return flags & 0x80 ? int64_t(3) << ((flags & 7) + 1) : 0; };
        int64_t pos = 13 + colourTable(byteAt(10));
        const auto skipPieces = [&] {
            for (int count = byteAt(pos); count > 0; count = byteAt(pos))
                pos += 1 + count;
            pos += 1;
        };
        while (true) {
            const int block = byteAt(pos);
            if (block < 0)
                return true;
            if (block == 0x3B) // the trailer
                return false;
            if (block == 0x21) { // an extension: its label, then its pieces
                pos += 2;
            } else if (block == 0x2C) { // an image: its descriptor, colour table and code size, then its pieces
                pos += 10 + colourTable(byteAt(pos + 9)) + 1;
            } else {
                return false; // not a block the decoder would have passed over; its own verdict stands
            }
            skipPieces();
        }
    }
    return false;
}

// A stream is read in pieces of this size, and its first this many bytes
// (or all of it, if shorter) must be an image to be read on.
constexpr qsizetype kStreamPieceBytes = 64 * 1024;
// No file takes more bytes a pixel than this: four 32-bit float channels
// take 16, and the text formats (a plain PPM's "65535 65535 65535 ", an
// XPM's characters and colour table) up to about twice that.
constexpr int64_t kMaxFileBytesPerPixel = 32;
// Room beside the pixels for headers, colour profiles, metadata and previews.
constexpr int64_t kMaxFileExtraBytes = 16 * 1024 * 1024;
// A stream is held whole before it is decoded: never more than the largest
// photo accepted at all, the pixel limit at the most bytes a pixel any
// decoder takes.
constexpr int64_t kMaxStreamBytes = Image::kMaxPixels * Image::kMaxDecodedBytesPerPixel + kMaxFileExtraBytes;

std::string dimensions(QSize size)
{
    return std::to_string(size.width()) + " x " + std::to_string(size.height());
}

// What the first part of a stream says: whether Quillo reads its format,
// and its size as its header declares it (invalid until the header is in).
struct StreamHeader {
    bool readable = false;
    QSize declared;
    // False when the size is not to be looked for in a part of the stream.
    bool sizeInHeader = true;
};

StreamHeader lookAtHeader(const QByteArray& bytes)
{
    // A header cut where the stream stands so far is no news.
    DecodeWarningScope quiet(true);
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    if (!reader.canRead())
        return {};
    // A TIFF keeps its size in a directory anywhere in the file, mostly after
    // the pixels, and its library reports one that has not arrived yet
    // straight onto standard error.
    if (reader.format() == "tiff")
        return {true, {}, false};
    return {true, reader.size()};
}

// One read(2), again after a signal, waiting for data on a descriptor that
// does not block. The bytes read, 0 at the end, -1 with errno on failure.
ssize_t readSome(int fd, char* into, size_t size)
{
    while (true) {
        const ssize_t got = ::read(fd, into, size);
        if (got >= 0)
            return got;
        if (errno == EINTR)
            continue;
        if (errno != EAGAIN && errno != EWOULDBLOCK)
            return -1;
        pollfd ready{fd, POLLIN, 0};
        if (::poll(&ready, 1, -1) < 0 && errno != EINTR)
            return -1;
    }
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
        return fail("is not a regular file (a pipe or a device); give a photo file");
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

std::shared_ptr<const Image> Image::loadStream(int fd, const std::string& name, std::string* error)
{
    auto fail = [&](const std::string& reason) -> std::shared_ptr<const Image> {
        if (error)
            *error = name + ": " + reason;
        return nullptr;
    };

    QByteArray bytes;
    StreamHeader header;
    int64_t limit = kMaxStreamBytes;
    std::string overLimit = "the stream holds more than any photo within the " +
                            std::to_string(kMaxPixels / 1'000'000) + "-megapixel limit could";
    // The header is looked at again as the stream doubles, until it gives
    // the size (a TIFF may keep its directory at the end).
    qsizetype nextLook = kStreamPieceBytes;
    try {
        while (true) {
            const qsizetype had = bytes.size();
            // One byte past the limit tells a stream that goes on from one that ends there.
            const auto want = qsizetype(std::min<int64_t>(kStreamPieceBytes, limit + 1 - had));
            bytes.resize(had + want);
            const ssize_t got = readSome(fd, bytes.data() + had, size_t(want));
            if (got < 0) {
                const int e = errno;
                return fail("cannot be read (" + describeErrno(e) + ")");
            }
            bytes.resize(had + got);
            if (got == 0)
                break;
            if (bytes.size() > limit)
                return fail(overLimit);
            if (header.declared.isValid() || bytes.size() < nextLook)
                continue;
            const bool firstLook = nextLook == kStreamPieceBytes;
            nextLook *= 2;
            header = lookAtHeader(bytes);
            if (firstLook && !header.readable)
                return fail("not an image Quillo can read");
            if (!header.sizeInHeader)
                nextLook = std::numeric_limits<qsizetype>::max();
            if (!header.declared.isValid())
                continue;
            const int64_t pixels = int64_t(header.declared.width()) * header.declared.height();
            if (pixels > kMaxPixels)
                return fail("the image is " + dimensions(header.declared) + " pixels, more than the " +
                            std::to_string(kMaxPixels / 1'000'000) + "-megapixel limit");
            limit = std::min(limit, pixels * kMaxFileBytesPerPixel + kMaxFileExtraBytes);
            overLimit = "the stream goes on past the " + std::to_string(limit) + " bytes a " +
                        dimensions(header.declared) + " image could take";
            if (bytes.size() > limit)
                return fail(overLimit);
        }
    } catch (const std::bad_alloc&) {
        return fail("not enough memory to read the image");
    }

    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    std::string reason;
    auto image = decode(buffer, bytes.size(), &reason);
    if (!image)
        return fail(reason);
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
    CutShortWatch watch(device);
    QImageReader reader(&watch);
    reader.setAutoTransform(false);
    if (!reader.canRead())
        return fail("not an image Quillo can read");
    const QByteArray format = reader.format();

    const QSize declared = reader.size();
    if (declared.isValid()) {
        const int64_t pixels = int64_t(declared.width()) * declared.height();
        if (pixels > kMaxPixels)
            return fail("the image is " + dimensions(declared) + " pixels, more than the " +
                        std::to_string(kMaxPixels / 1'000'000) + "-megapixel limit");
        if (pixels > kPixelsWorthChecking && pixels / kMaxPixelsPerFileByte > std::max<int64_t>(fileSize, 1))
            return fail("the image is damaged or incomplete (its header promises " + dimensions(declared) +
                        " pixels, far more than a file of " + std::to_string(fileSize) + " bytes can hold)");
    }
    // Room for the largest accepted photo at 8 bytes a pixel, the most any
    // decoder uses (16 bits a channel): every photo within the pixel limit
    // decodes, whatever its format.
    QImageReader::setAllocationLimit(int(kMaxPixels * kMaxDecodedBytesPerPixel / (1024 * 1024)) + 1);

    const ImageOrientation orientation = orientationFromTransformation(reader.transformation());
    watch.startWatching();
    QImage pixels = reader.read();
    const QStringList warnings = scope.warnings();
    if (!watch.readError().isEmpty())
        return fail("cannot be read (" + watch.readError().toStdString() + ")");
    if (pixels.isNull())
        return fail("the image is damaged or incomplete (" + reader.errorString().toStdString() + ")");
    if (!warnings.isEmpty())
        return fail("the image is damaged or incomplete (" + warnings.front().trimmed().toStdString() + ")");
    // A copy cut short decodes without a warning in several formats, the
    // missing part left blank.
    if (watch.wantedMore() || endIsMissing(format, device, fileSize))
        return fail("the image is damaged or incomplete (the data ends before the image does)");
    if (int64_t(pixels.width()) * pixels.height() > kMaxPixels)
        return fail("the image is larger than the " + std::to_string(kMaxPixels / 1'000'000) + "-megapixel limit");

    auto image = std::make_shared<const Image>(std::move(pixels), orientation);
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

QByteArray encodeJpeg(const QImage& pixels, int quality)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpeg");
    writer.setQuality(quality);
    if (!writer.write(pixels))
        return {};
    return bytes;
}

} // namespace platform
