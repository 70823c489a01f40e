#include "Classes/ProcessImage.h"

#include "Classes/ProgressIndicator.h"
#include "Platform/Exception.h"
#include "Platform/ImageCanvas.h"
#include "Platform/Log.h"
#include "Platform/OperationQueue.h"

#include <leptonica/allheaders.h>

#include <algorithm>
#include <chrono>
#include <mutex>
#include <cmath>
#include <cstdlib>

using platform::AffineTransform;
using platform::Image;
using platform::ImageCanvas;
using platform::ImageOrientation;
using platform::Point;
using platform::RasterImage;
using platform::Rect;
using platform::Size;

// ---- Point3D

float Point3D::dot(const Point3D& p) const
{
    return (m_x * p.m_x + m_y * p.m_y) + m_z * p.m_z;
}

float Point3D::abs() const
{
    return sqrtf(dot(*this));
}

Point3D Point3D::crs(const Point3D& p) const
{
    return {m_y * p.m_z - m_z * p.m_y, m_z * p.m_x - m_x * p.m_z, m_x * p.m_y - m_y * p.m_x};
}

Point3D Point3D::mul(float k) const
{
    return {m_x * k, m_y * k, m_z * k};
}

Point3D Point3D::sub(const Point3D& p) const
{
    return {m_x - p.m_x, m_y - p.m_y, m_z - p.m_z};
}

void PixDeleter::operator()(Pix* pix) const
{
    pixDestroy(&pix);
}

// ---- Page size

namespace {

// True when two corners coincide or three lie on one line: such corners
// enclose no page, whatever size the arithmetic happens to give.
bool cornersAreDegenerate(const Point points[4])
{
    double extent = 0;
    for (int i = 0; i < 4; ++i)
        extent = std::max({extent, std::fabs(double(points[i].x)), std::fabs(double(points[i].y))});
    const double tolerance = 1e-9 * extent * extent;
    for (int skip = 0; skip < 4; ++skip) {
        const Point* p[3];
        for (int i = 0, n = 0; i < 4; ++i)
            if (i != skip)
                p[n++] = &points[i];
        const double cross = (double(p[1]->x) - p[0]->x) * (double(p[2]->y) - p[0]->y) -
                             (double(p[1]->y) - p[0]->y) * (double(p[2]->x) - p[0]->x);
        if (!(std::fabs(cross) > tolerance))
            return true;
    }
    return false;
}

} // namespace

Size ProcessImage::calculateBounds(Size size, const Point points[4])
{
    const Point3D P0 = Point3D::point3DWithValues(points[0].x, points[0].y, 1);
    const Point3D P1 = Point3D::point3DWithValues(points[1].x, points[1].y, 1);
    const Point3D P2 = Point3D::point3DWithValues(points[2].x, points[2].y, 1);
    const Point3D P3 = Point3D::point3DWithValues(points[3].x, points[3].y, 1);

    // The page's corners seen as the image of a rectangle: k2 and k3 scale the
    // top-right and bottom-left corners so that the differences below are the
    // camera's images of the page's top and left edge directions.
    const Point3D A = P0.crs(P2);
    const Point3D B = P1.crs(P2);
    const Point3D C = P3.crs(P2);
    const float k2 = P3.dot(A) / P3.dot(B);
    const float k3 = P1.dot(A) / P1.dot(C);
    platform::log("(k2, k3) => (%f, %f)", double(k2), double(k3));

    const Point3D d2 = P1.mul(k2).sub(P0);
    const Point3D d3 = P3.mul(k3).sub(P0);

    // The principal point is taken at the photo's centre.
    const float cx = (size.width - 1) * 0.5f;
    const float cy = (size.height - 1) * 0.5f;

    float S2;
    float S3;
    const float q = d2.zval() * d3.zval();
    if (std::fabs(double(q)) < 0.0000001) {
        // A pair of opposite edges is parallel in the photo: the focal length
        // cannot be estimated, and the edge directions measure the page as they are.
        S2 = d2.xval() * d2.xval() + d2.yval() * d2.yval();
        S3 = d3.xval() * d3.xval() + d3.yval() * d3.yval();
    } else {
        const float a = (d2.xval() * d3.xval() - cx * (d2.xval() * d3.zval() + d2.zval() * d3.xval())) + cx * (cx * q);
        const float b = (d2.yval() * d3.yval() - cy * (d2.yval() * d3.zval() + d2.zval() * d3.yval())) + cy * (cy * q);
        float fsqr = -(a + b) / q;
        const float f = sqrtf(std::fabs(fsqr));
        platform::log("(sqrt(|fsqr|), fsqr) => (%f, %f)", double(f), double(fsqr));
        if (fsqr < 0 || f > 10000.0) {
            platform::log("******Focal length error!");
            fsqr = 250000.0f;
        }
        // Lengths in camera space: the inverse camera matrix, transposed, times itself.
        const float g = 1 / fsqr;
        const Point3D r1 = Point3D::point3DWithValues(g, 0, -cx * g);
        const Point3D r2 = Point3D::point3DWithValues(0, g, -cy * g);
        const Point3D r3 = Point3D::point3DWithValues(-cx * g, -cy * g, (g * (cx * cx) + g * (cy * cy)) + 1);
        S2 = Point3D::point3DWithValues(r1.dot(d2), r2.dot(d2), r3.dot(d2)).dot(d2);
        S3 = Point3D::point3DWithValues(r1.dot(d3), r2.dot(d3), r3.dot(d3)).dot(d3);
    }

    const float ratio = sqrtf(std::fabs(S2 / S3));

    // The longer dimension keeps the longer of its two edges in the photo.
    float w;
    float h;
    if (ratio > 1.0f) {
        const float top = P0.sub(P1).abs();
        const float bottom = P3.sub(P2).abs();
        w = top > bottom ? top : bottom;
        h = w / ratio;
    } else {
        const float left = P0.sub(P3).abs();
        const float right = P1.sub(P2).abs();
        h = left > right ? left : right;
        w = h * ratio;
    }

    if (w > 1600 || h > 1600) {
        const float sw = 1600 / w;
        const float sh = 1600 / h;
        const float s = sw < sh ? sw : sh;
        w *= s;
        h *= s;
    } else if (w < 320 && h < 320) {
        const float sw = 320 / w;
        const float sh = 320 / h;
        const float s = sw > sh ? sw : sh;
        w *= s;
        h *= s;
    }

    if (!(std::isfinite(w) && std::isfinite(h) && w > 0 && h > 0) || cornersAreDegenerate(points)) {
        w = 0;
        h = 0;
    }
    platform::log("Calculated bounds: (%f, %f)", double(w), double(h));
    return {w, h};
}

// ---- Orientation and resolution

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

    // The orientation transform takes a point of the drawn raster to where the
    // displayed image has it; the later-added step acts first.
    AffineTransform transform = AffineTransform::identity();
    bool quarterTurn = false;
    switch (image.orientation()) {
    case ImageOrientation::Up:
        break;
    case ImageOrientation::Down:
        transform = AffineTransform::translation(W, H).rotatedBy(kPi);
        break;
    case ImageOrientation::Left:
        transform = AffineTransform::translation(0, W).rotatedBy(kThreeHalvesPi);
        quarterTurn = true;
        break;
    case ImageOrientation::Right:
        transform = AffineTransform::translation(H, 0).rotatedBy(kHalfPi);
        quarterTurn = true;
        break;
    case ImageOrientation::UpMirrored:
        transform = AffineTransform::translation(W, 0).scaledBy(-1, 1);
        break;
    case ImageOrientation::DownMirrored:
        transform = AffineTransform::translation(0, H).scaledBy(1, -1);
        break;
    case ImageOrientation::LeftMirrored:
        // Across the main diagonal: x and y change places.
        transform = AffineTransform::scale(-1, 1).rotatedBy(kHalfPi);
        quarterTurn = true;
        break;
    case ImageOrientation::RightMirrored:
        // Across the other diagonal.
        transform = AffineTransform::translation(H, W).scaledBy(1, -1).rotatedBy(kHalfPi);
        quarterTurn = true;
        break;
    default:
        platform::Exception::raise(platform::kInternalInconsistencyException, "Invalid image orientation");
    }

    ImageCanvas canvas(quarterTurn ? Size{bounds.height, bounds.width} : bounds);
    if (!canvas.isValid())
        return nullptr;
    // The flip cancels the y-up drawing of rasters.
    if (quarterTurn) {
        canvas.scaleCTM(-s, s);
        canvas.translateCTM(-H, 0);
    } else {
        canvas.scaleCTM(s, -s);
        canvas.translateCTM(0, -H);
    }
    canvas.concatCTM(transform);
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

// ---- Pixel bridge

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

// ---- The scan

namespace {

struct PtaDeleter {
    void operator()(Pta* pta) const { ptaDestroy(&pta); }
};
using PtaPtr = std::unique_ptr<Pta, PtaDeleter>;

struct BoxDeleter {
    void operator()(Box* box) const { boxDestroy(&box); }
};
using BoxPtr = std::unique_ptr<Box, BoxDeleter>;

// Leptonica reports its errors on standard error itself; the scan turns every
// failure into an absent page, so its messages would only be noise.
void quietLeptonica()
{
    static std::once_flag once;
    std::call_once(once, [] { setMsgSeverity(L_SEVERITY_NONE); });
}

} // namespace

std::shared_ptr<const Image> ProcessImage::process(const Image& input, const Point points[4],
                                                   const platform::Operation& cancellation,
                                                   ProgressIndicator* progress)
{
    quietLeptonica();
    if (!progress)
        progress = ProgressIndicator::sharedProgressIndicator();

    // The elapsed time as "time interval since now" of the start: negative seconds.
    const auto start = std::chrono::steady_clock::now();
    auto elapsed = [start] {
        return -std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    };

    platform::log("Start.........");
    platform::log("0 %f", elapsed());
    progress->updateProgressOnMainThread(0.0f);
    progress->setDestination(0.05f);

    std::shared_ptr<const Image> oriented = scaleAndRotateUIImage(input, -1);
    platform::log("1 %f", elapsed());
    if (cancellation.isCancelled() || !oriented)
        return nullptr;

    PixPtr photo = convertUIImageToPix(*oriented);
    platform::log("2 %f", elapsed());
    const Size orientedSize = oriented->size();
    // Only its size is needed from here on; the raster holds the pixels.
    oriented.reset();
    if (!photo)
        return nullptr;

    PtaPtr source(ptaCreate(4));
    PtaPtr destination(ptaCreate(4));
    const Size page = calculateBounds(orientedSize, points);
    const float w = page.width;
    const float h = page.height;
    ptaAddPt(source.get(), points[0].x, points[0].y);
    ptaAddPt(destination.get(), 0, 0);
    ptaAddPt(source.get(), points[1].x, points[1].y);
    ptaAddPt(destination.get(), w, 0);
    ptaAddPt(source.get(), points[2].x, points[2].y);
    ptaAddPt(destination.get(), w, h);
    ptaAddPt(source.get(), points[3].x, points[3].y);
    ptaAddPt(destination.get(), 0, h);

    progress->updateProgressOnMainThread(0.05f);
    progress->setDestination(0.8f);
    if (cancellation.isCancelled())
        return nullptr;

    // Truncated toward zero; degenerate corners come back as (0, 0).
    const int pageWidth = int(w);
    const int pageHeight = int(h);
    if (pageWidth < 1 || pageHeight < 1) {
        platform::log("No page: the corners enclose no area (%d x %d pixels)", pageWidth, pageHeight);
        return nullptr;
    }
    if (int64_t(pageWidth) * pageHeight > Image::kMaxPixels) {
        platform::log("No page: %d x %d pixels is more than a page can have", pageWidth, pageHeight);
        return nullptr;
    }

    // The warp keeps its source's size, so a page larger than the photo in a
    // direction would be cut off: extend the photo with white on the right
    // and bottom (where the photo's coordinates do not move) only then.
    const int photoWidth = int(pixGetWidth(photo.get()));
    const int photoHeight = int(pixGetHeight(photo.get()));
    if (pageWidth > photoWidth || pageHeight > photoHeight) {
        const int right = std::max(0, pageWidth - photoWidth);
        const int bottom = std::max(0, pageHeight - photoHeight);
        PixPtr extended(pixAddBorderGeneral(photo.get(), 0, right, 0, bottom, 0xffffff00));
        photo = std::move(extended);
        if (!photo)
            return nullptr;
    }

    PixPtr warped(pixProjectivePta(photo.get(), destination.get(), source.get(), L_BRING_IN_WHITE));
    photo.reset();
    source.reset();
    destination.reset();
    platform::log("3 %f", elapsed());

    progress->updateProgressOnMainThread(0.8f);
    progress->setDestination(0.86f);
    if (cancellation.isCancelled() || !warped)
        return nullptr;

    BoxPtr crop(boxCreate(0, 0, pageWidth, pageHeight));
    PixPtr pageRaster(crop ? pixClipRectangle(warped.get(), crop.get(), nullptr) : nullptr);
    warped.reset();
    crop.reset();
    platform::log("4 %f", elapsed());

    progress->updateProgressOnMainThread(0.86f);
    progress->setDestination(1.0f);
    if (cancellation.isCancelled() || !pageRaster)
        return nullptr;

    platform::log("6 %f", elapsed());
    pixContrastTRC(pageRaster.get(), pageRaster.get(), 0.2f);
    platform::log("7 %f", elapsed());
    PixPtr enhanced(pixBackgroundNormMorph(pageRaster.get(), nullptr, 3, 7, 253));
    pageRaster.reset();

    progress->updateProgressOnMainThread(1.0f);
    if (cancellation.isCancelled() || !enhanced)
        return nullptr;

    platform::log("8 %f", elapsed());
    std::shared_ptr<const Image> result = convertPixTUIImage(enhanced.get());
    enhanced.reset();
    platform::log("9 %f", elapsed());
    return result;
}
