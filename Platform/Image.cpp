#include "Platform/Image.h"

#include <QFileInfo>
#include <QImageReader>
#include <QPainter>
#include <QSaveFile>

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

std::shared_ptr<const Image> Image::load(const std::string& path, std::string* error)
{
    auto fail = [&](const std::string& reason) -> std::shared_ptr<const Image> {
        if (error)
            *error = reason;
        return nullptr;
    };

    const QString file = QString::fromStdString(path);
    const QFileInfo info(file);
    if (!info.exists())
        return fail(path + ": no such file");
    if (info.isDir())
        return fail(path + ": is a folder, not an image");
    if (!info.isReadable())
        return fail(path + ": cannot be read (permission denied)");

    QImageReader reader(file);
    reader.setAutoTransform(false);
    if (!reader.canRead())
        return fail(path + ": not an image Quillo can read");

    const QSize declared = reader.size();
    if (declared.isValid()) {
        const int64_t pixels = int64_t(declared.width()) * declared.height();
        if (pixels > kMaxPixels)
            return fail(path + ": the image is " + std::to_string(declared.width()) + " x " +
                        std::to_string(declared.height()) + " pixels, more than the " +
                        std::to_string(kMaxPixels / 1'000'000) + "-megapixel limit");
    }
    // Room for the largest accepted photo in 32-bit pixels; Qt's own default
    // would refuse large photos that are within the limit.
    QImageReader::setAllocationLimit(int(kMaxPixels * 4 / (1024 * 1024)) + 1);

    const int exif = exifFromTransformation(reader.transformation());
    QImage pixels = reader.read();
    if (pixels.isNull())
        return fail(path + ": the image is damaged or incomplete (" + reader.errorString().toStdString() + ")");
    if (int64_t(pixels.width()) * pixels.height() > kMaxPixels)
        return fail(path + ": the image is larger than the " + std::to_string(kMaxPixels / 1'000'000) +
                    "-megapixel limit");

    auto image = std::make_shared<const Image>(std::move(pixels), orientationFromExif(exif));
    if (image->pixels().isNull())
        return fail(path + ": not enough memory to open the image");
    return image;
}

bool Image::save(const std::string& path, std::string* error, const char* format) const
{
    // Written under a temporary name and renamed, so a failed write never
    // leaves a partial file behind.
    QSaveFile out(QString::fromStdString(path));
    if (!out.open(QIODevice::WriteOnly)) {
        if (error)
            *error = path + ": " + out.errorString().toStdString();
        return false;
    }
    const QByteArray suffix = QFileInfo(QString::fromStdString(path)).suffix().toLower().toLatin1();
    if (!format)
        format = suffix.isEmpty() ? "png" : suffix.constData();
    if (!m_pixels.save(&out, format) || !out.commit()) {
        if (error)
            *error = path + ": could not be written (" + out.errorString().toStdString() + ")";
        out.cancelWriting();
        return false;
    }
    return true;
}

} // namespace platform
