// The pixel bridge between images and Leptonica's 32-bpp rasters (red in bits
// 31 to 24), each way in one pass.
#include "Classes/ProcessImage.h"

#include "Platform/ImageCanvas.h"

#include <leptonica/allheaders.h>

#include <QImage>

#include <cstdint>
#include <cstdlib>

using platform::Image;
using platform::ImageCanvas;
using platform::ImageOrientation;
using platform::RasterImage;
using platform::Rect;

PixPtr ProcessImage::convertUIImageToPix(const Image& image)
{
    const RasterImage raster = image.raster();
    const int width = raster.width;
    const int height = raster.height;
    if (width <= 0 || height <= 0)
        return nullptr;

    // Not cleared: the drawing below writes every pixel.
    auto* buffer = static_cast<uint32_t*>(std::malloc(size_t(width) * size_t(height) * 4));
    if (!buffer)
        return nullptr;
    {
        ImageCanvas canvas(buffer, width, height, width, platform::PixelLayout::Rgbx32);
        canvas.drawImage(raster, Rect{{0, 0}, {float(width), float(height)}});
    }

    Pix* pix = pixCreateHeader(width, height, 32);
    if (!pix) {
        std::free(buffer);
        return nullptr;
    }
    // From here the raster owns the buffer and frees it with the same allocator.
    pixSetData(pix, buffer);
    return PixPtr(pix);
}

std::shared_ptr<const Image> ProcessImage::convertPixTUIImage(const Pix* pix)
{
    Pix* readable = const_cast<Pix*>(pix); // Leptonica's getters take non-const rasters; nothing is changed.
    if (!pix || pixGetDepth(readable) != 32)
        return nullptr;
    const RasterImage raster{pixGetData(readable), int(pixGetWidth(readable)), int(pixGetHeight(readable)),
                             int(pixGetWpl(readable)), platform::PixelLayout::Rgbx32};
    return scaleAndRotateCGImage(raster, -1);
}

std::shared_ptr<const Image> ProcessImage::convertPixToImage(PixPtr pix)
{
    if (!pix || pixGetDepth(pix.get()) != 32)
        return nullptr;
    const int width = int(pixGetWidth(pix.get()));
    const int height = int(pixGetHeight(pix.get()));
    const int wpl = int(pixGetWpl(pix.get()));
    // Leptonica gives up the words of a raster nobody else holds, and copies
    // them otherwise; either way they are ours to free with free().
    auto* words = reinterpret_cast<uint32_t*>(pixExtractData(pix.get()));
    pix.reset();
    if (!words)
        return nullptr;
    for (size_t i = 0, n = size_t(wpl) * size_t(height); i < n; ++i)
        words[i] = (words[i] >> 8) | 0xff000000u;
    QImage pixels(reinterpret_cast<uchar*>(words), width, height, qsizetype(wpl) * 4, QImage::Format_RGB32, std::free,
                  words);
    if (pixels.isNull()) {
        std::free(words);
        return nullptr;
    }
    return std::make_shared<const Image>(std::move(pixels), ImageOrientation::Up);
}
