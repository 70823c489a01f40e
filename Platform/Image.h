#pragma once

#include "Platform/Geometry.h"
#include "Platform/Orientation.h"

#include <QByteArray>
#include <QImage>
#include <cstdint>
#include <memory>
#include <string>

class QIODevice;

namespace platform {

// How the 32-bit words of a raster hold their colours.
enum class PixelLayout {
    Xrgb32, // 0xffRRGGBB: the layout of every platform image (QImage::Format_RGB32)
    Rgbx32, // 0xRRGGBBxx: red in the high byte, low byte ignored (the scan pipeline's rasters)
};

// An untagged raster: a view of 32-bit pixels owned by someone else, always
// treated as upright. Rows run top to bottom, `wordsPerLine` words apart.
struct RasterImage {
    const uint32_t* words = nullptr;
    int width = 0;
    int height = 0;
    int wordsPerLine = 0;
    PixelLayout layout = PixelLayout::Xrgb32;
};

// Pixels plus an orientation tag. The pixels are held in the layout Xrgb32,
// opaque: loading composites a transparent image over white. Images are
// immutable once made and shared as std::shared_ptr<const Image>.
class Image {
public:
    // The largest photo Quillo opens, in pixels (a 200-megapixel photo has
    // about as many). Larger files are refused before they are decoded.
    static constexpr int64_t kMaxPixels = 200'000'000;

    // Takes the pixels as they are stored; `pixels` is converted to Xrgb32 if
    // it is in another format. A null QImage gives an image of size 0 x 0.
    explicit Image(QImage pixels, ImageOrientation orientation = ImageOrientation::Up);

    // Decoders never take more than this many bytes a pixel (16 bits for
    // each of four channels); decoding room is kept for that.
    static constexpr int64_t kMaxDecodedBytesPerPixel = 8;

    // Loads a file (JPEG, PNG and whatever else Qt's codecs read) without
    // turning its pixels: the file's EXIF orientation becomes the tag. The
    // path is taken as the bytes the file system holds. Returns nullptr and
    // fills `error` with one line "PATH: reason" for a missing, unreadable,
    // undecodable, damaged or incomplete (a decoder's warning counts, and so
    // does a copy cut short in any format), too large or lying (a header
    // promising far more pixels than the file can hold) file, and for
    // anything that is not a regular file: a pipe or a device is refused at
    // once, never waited on.
    static std::shared_ptr<const Image> load(const std::string& path, std::string* error);
    // The same for bytes already read (standard input); `name` heads the error.
    static std::shared_ptr<const Image> loadData(const QByteArray& bytes, const std::string& name,
                                                 std::string* error);
    // The same for a stream (standard input, a pipe), read from the open
    // descriptor `fd` to its end; `fd` is left open. Endless or wrong input is
    // never read to its end: reading stops, with the reason in `error`, once
    // the first 64 KiB are no image Quillo reads, once the header declares
    // more pixels than the limit, or once the stream goes on past what an
    // image of the declared size could take (and never holds more than the
    // largest photo accepted at all). TGA and WBMP, which are known only
    // whole, open this way only when shorter than 64 KiB.
    static std::shared_ptr<const Image> loadStream(int fd, const std::string& name, std::string* error);

    ImageOrientation orientation() const { return m_orientation; }
    int storedWidth() const { return m_pixels.width(); }
    int storedHeight() const { return m_pixels.height(); }
    // Size as displayed: width and height exchanged for the quarter-turn tags.
    Size size() const;

    // The stored pixels, without regard to the tag.
    const QImage& pixels() const { return m_pixels; }
    RasterImage raster() const;

    // A copy for the screen: the pixels as displayed (the tag applied), scaled
    // smoothly to `size` pixels (width x height as displayed). A null QImage
    // when the size is empty or the memory is not there.
    QImage displayCopy(QSize size) const;

    // Writes the stored pixels (the tag is not applied) in `format` ("png",
    // "jpg", ...; by default the one the file name's suffix names). The file
    // appears whole or not at all. Returns false and fills `error` on failure.
    bool save(const std::string& path, std::string* error, const char* format = nullptr) const;

private:
    static std::shared_ptr<const Image> decode(QIODevice& device, int64_t fileSize, std::string* reason);

    QImage m_pixels;
    ImageOrientation m_orientation;
};

// `pixels` as a baseline JPEG in memory at `quality` (0 to 100); empty when
// the encoder fails.
QByteArray encodeJpeg(const QImage& pixels, int quality);

} // namespace platform
