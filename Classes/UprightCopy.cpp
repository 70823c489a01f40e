// The upright copies: an image's stored pixels turned and mirrored as its
// orientation tag displays them, as an image (scaled when asked) or straight
// into the scan's raster.
#include "Classes/ProcessImage.h"

#include "Platform/Exception.h"
#include "Platform/ImageCanvas.h"

#include <leptonica/allheaders.h>

#include <cstdlib>
#include <memory>

using platform::AffineTransform;
using platform::Image;
using platform::ImageCanvas;
using platform::ImageOrientation;
using platform::Point;
using platform::RasterImage;
using platform::Rect;
using platform::Size;

namespace {

constexpr float kPi = 3.14159274f;
constexpr float kHalfPi = 1.57079637f;
constexpr float kThreeHalvesPi = 4.71238899f;

// The stored size scaled so that neither side exceeds `limit` (tests strict).
Size scaledSize(float W, float H, int limit)
{
    Size scaled{W, H};
    if (W > float(limit) || H > float(limit)) {
        const float r = W / H;
        if (r > 1) {
            scaled.width = float(limit);
            scaled.height = float(limit) / r;
        } else {
            scaled.height = float(limit);
            scaled.width = float(limit) * r;
        }
    }
    return scaled;
}

// Sets up `canvas` (y down, as an image canvas is) so that a raster of W x H
// stored pixels drawn into (0, 0, W, H) comes out as `tag` displays it,
// scaled by `s`. Throws for a tag outside the eight.
void placeUpright(ImageCanvas& canvas, ImageOrientation tag, float W, float H, float s)
{
    // The orientation transform takes a point of the drawn raster to where the
    // displayed image has it; the later-added step acts first.
    const int index = int(tag);
    if (index < 0 || index > 7)
        platform::Exception::raise(platform::kInternalInconsistencyException, "Invalid image orientation");
    // The tag's two steps: the mirror left to right acts first, then the
    // clockwise quarter turns, each shifted back onto the positive quadrant.
    const platform::OrientationSteps& steps = platform::orientationSteps(tag);
    AffineTransform transform = AffineTransform::identity();
    if (steps.mirrored)
        transform = AffineTransform::translation(W, 0).scaledBy(-1, 1);
    const float angles[4] = {0, kHalfPi, kPi, kThreeHalvesPi};
    const Point shifts[4] = {{0, 0}, {H, 0}, {W, H}, {0, W}};
    if (steps.quarterTurns > 0) {
        const Point shift = shifts[steps.quarterTurns];
        transform =
            transform.concatenating(AffineTransform::translation(shift.x, shift.y).rotatedBy(angles[steps.quarterTurns]));
    }
    // The flip cancels the y-up drawing of rasters.
    if (platform::isQuarterTurn(tag)) {
        canvas.scaleCTM(-s, s);
        canvas.translateCTM(-H, 0);
    } else {
        canvas.scaleCTM(s, -s);
        canvas.translateCTM(0, -H);
    }
    canvas.concatCTM(transform);
}

} // namespace

std::shared_ptr<const Image> ProcessImage::scaleAndRotateUIImage(const Image& image, int maxResolution)
{
    int limit = maxResolution;
    if (maxResolution == -1) {
        const Size display = image.size();
        limit = display.width > display.height ? int(display.width) : int(display.height);
    }

    const RasterImage raster = image.raster();
    const float W = float(raster.width);
    const float H = float(raster.height);
    const Size bounds = scaledSize(W, H, limit);
    const float s = bounds.width / W;

    // An upright photo kept at its size is already its own upright copy:
    // images never change, so the copy shares the pixels instead of
    // repeating them.
    if (image.orientation() == ImageOrientation::Up && bounds.width == W && bounds.height == H)
        return std::make_shared<const Image>(image.pixels(), ImageOrientation::Up);

    const int tag = int(image.orientation());
    if (tag < 0 || tag > 7)
        platform::Exception::raise(platform::kInternalInconsistencyException, "Invalid image orientation");
    const bool quarterTurn = platform::isQuarterTurn(image.orientation());
    ImageCanvas canvas(quarterTurn ? Size{bounds.height, bounds.width} : bounds);
    if (!canvas.isValid())
        return nullptr;
    placeUpright(canvas, image.orientation(), W, H, s);
    canvas.drawImage(raster, Rect{{0, 0}, {W, H}});
    return canvas.makeImage();
}

std::shared_ptr<const Image> ProcessImage::scaleAndRotateCGImage(const RasterImage& raster, int maxResolution)
{
    const float W = float(raster.width);
    const float H = float(raster.height);
    const int limit = maxResolution == -1 ? (W > H ? int(W) : int(H)) : maxResolution;
    const Size bounds = scaledSize(W, H, limit);
    const float s = bounds.width / W;

    ImageCanvas canvas(bounds);
    if (!canvas.isValid())
        return nullptr;
    canvas.scaleCTM(s, -s);
    canvas.translateCTM(0, -H);
    canvas.concatCTM(AffineTransform::identity());
    canvas.drawImage(raster, Rect{{0, 0}, {W, H}});
    return canvas.makeImage();
}

PixPtr ProcessImage::convertUprightToPix(const Image& image, platform::WorkerPool& cores)
{
    const int tag = int(image.orientation());
    if (tag < 0 || tag > 7)
        platform::Exception::raise(platform::kInternalInconsistencyException, "Invalid image orientation");
    const RasterImage raster = image.raster();
    const bool quarterTurn = platform::isQuarterTurn(image.orientation());
    const int width = quarterTurn ? raster.height : raster.width;
    const int height = quarterTurn ? raster.width : raster.height;
    if (width <= 0 || height <= 0)
        return nullptr;

    // Not cleared: the drawing below writes every pixel. A plain malloc
    // block, as the raster frees it with free() and the next scan's raster
    // reuses it.
    std::unique_ptr<uint32_t, decltype(&std::free)> buffer(
        static_cast<uint32_t*>(std::malloc(size_t(width) * size_t(height) * 4)), &std::free);
    if (!buffer)
        return nullptr;
    {
        ImageCanvas canvas(buffer.get(), width, height, width, platform::PixelLayout::Rgbx32);
        canvas.shareCopiesOn(cores);
        // A canvas on memory is y up: undo that first, so the steps that
        // follow act as on the y-down canvas of an upright copy.
        canvas.translateCTM(0, float(height));
        canvas.scaleCTM(1, -1);
        placeUpright(canvas, image.orientation(), float(raster.width), float(raster.height), 1);
        canvas.drawImage(raster, Rect{{0, 0}, {float(raster.width), float(raster.height)}});
    }

    Pix* pix = pixCreateHeader(width, height, 32);
    if (!pix)
        return nullptr;
    // From here the raster owns the buffer and frees it with the same allocator.
    pixSetData(pix, buffer.release());
    return PixPtr(pix);
}
