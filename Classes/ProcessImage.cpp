#include "Classes/ProcessImage.h"

#include "Classes/ProgressIndicator.h"
#include "Platform/Exception.h"
#include "Platform/ImageCanvas.h"
#include "Platform/Log.h"

#include <leptonica/allheaders.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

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

namespace {

// Sets up `canvas` (y down, as an image canvas is) so that a raster of W x H
// stored pixels drawn into (0, 0, W, H) comes out as `tag` displays it,
// scaled by `s`. Throws for a tag outside the eight.
void placeUpright(ImageCanvas& canvas, ImageOrientation tag, float W, float H, float s)
{
    // The orientation transform takes a point of the drawn raster to where the
    // displayed image has it; the later-added step acts first.
    AffineTransform transform = AffineTransform::identity();
    switch (tag) {
    case ImageOrientation::Up:
        break;
    case ImageOrientation::Down:
        transform = AffineTransform::translation(W, H).rotatedBy(kPi);
        break;
    case ImageOrientation::Left:
        transform = AffineTransform::translation(0, W).rotatedBy(kThreeHalvesPi);
        break;
    case ImageOrientation::Right:
        transform = AffineTransform::translation(H, 0).rotatedBy(kHalfPi);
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
        break;
    case ImageOrientation::RightMirrored:
        // Across the other diagonal.
        transform = AffineTransform::translation(H, W).scaledBy(1, -1).rotatedBy(kHalfPi);
        break;
    default:
        platform::Exception::raise(platform::kInternalInconsistencyException, "Invalid image orientation");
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

PixPtr ProcessImage::convertUprightToPix(const Image& image)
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

// ---- The scan

void IndicatorProgress::reached(float milestone, float next)
{
    m_indicator->updateProgressOnMainThread(milestone);
    m_indicator->setDestination(next);
}

ScanResult ScanResult::failed(ScanFailure failure, std::string detail)
{
    ScanResult result;
    result.failure = failure;
    result.detail = std::move(detail);
    return result;
}

std::string ScanResult::reason() const
{
    switch (failure) {
    case ScanFailure::None:
        return "the page came out";
    case ScanFailure::Cancelled:
        return "the scan was cancelled";
    case ScanFailure::NoPage:
        return "the corners enclose no page";
    case ScanFailure::PageTooLarge:
        return "the page would be " + detail + " pixels, more than the " +
               std::to_string(Image::kMaxPixels / 1'000'000) + "-megapixel limit";
    case ScanFailure::PageTooThin:
        return "the page would be " + detail + " pixels, too thin to even out its background (it needs " +
               std::to_string(ProcessImage::kMinPageSide) + " pixels each way)";
    case ScanFailure::OutOfMemory:
        return "not enough memory for " + detail;
    case ScanFailure::StageFailed:
        return detail;
    }
    return detail;
}

namespace {

struct PtaDeleter {
    void operator()(Pta* pta) const { ptaDestroy(&pta); }
};
using PtaPtr = std::unique_ptr<Pta, PtaDeleter>;

// Leptonica reports its errors on standard error itself; the scan turns every
// failure into a reason of its own, so its messages would only be noise.
void quietLeptonica()
{
    static std::once_flag once;
    std::call_once(once, [] { setMsgSeverity(L_SEVERITY_NONE); });
}

// The colour channels (red, green, blue) that are zero in every pixel of a
// 32-bpp raster, as a mask 0xRRGGBB00 of the channels that are not.
uint32_t channelsInUse(Pix* pix)
{
    const l_uint32* words = pixGetData(pix);
    const int width = int(pixGetWidth(pix));
    const int height = int(pixGetHeight(pix));
    const int wpl = int(pixGetWpl(pix));
    uint32_t any = 0;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            any |= words[ptrdiff_t(y) * wpl + x];
    return any & 0xffffff00u;
}

// Why evening out the background gave nothing back: Leptonica does so for a
// page with a colour channel that is zero everywhere (it finds no background
// in that channel), and otherwise only when memory runs out.
ScanResult backgroundFailure(Pix* page)
{
    const uint32_t used = channelsInUse(page);
    std::string missing;
    const char* names[] = {"red", "green", "blue"};
    for (int c = 0; c < 3; ++c)
        if (!(used & (0xff000000u >> (8 * c))))
            missing += std::string(missing.empty() ? "" : ", ") + names[c];
    if (missing.empty())
        return ScanResult::failed(ScanFailure::OutOfMemory, "evening out the background");
    return ScanResult::failed(ScanFailure::StageFailed,
                              "the background cannot be evened out: the selection has no " + missing +
                                  " at all (a solid black or pure colour selection)");
}

} // namespace

PixPtr ProcessImage::warpPage(const Pix* photo, const platform::Quad& corners, Size page)
{
    Pix* source = const_cast<Pix*>(photo); // Leptonica's getters take non-const rasters; nothing is changed.
    const int width = int(page.width);
    const int height = int(page.height);
    if (!photo || pixGetDepth(source) != 32 || width < 1 || height < 1)
        return nullptr;

    // The backward transform, from the page to the photo, exactly as
    // pixProjectivePta makes it: the rectangle's corners first, the photo's second.
    PtaPtr rectangle(ptaCreate(4));
    PtaPtr quad(ptaCreate(4));
    if (!rectangle || !quad)
        return nullptr;
    const platform::Point rectangleCorners[4] = {{0, 0}, {page.width, 0}, {page.width, page.height}, {0, page.height}};
    for (int i = 0; i < 4; ++i) {
        ptaAddPt(rectangle.get(), rectangleCorners[i].x, rectangleCorners[i].y);
        ptaAddPt(quad.get(), corners[size_t(i)].x, corners[size_t(i)].y);
    }
    l_float32* coefficients = nullptr;
    if (getProjectiveXformCoeffs(rectangle.get(), quad.get(), &coefficients) != 0 || !coefficients) {
        LEPT_FREE(coefficients);
        return nullptr;
    }
    const std::unique_ptr<l_float32, void (*)(l_float32*)> vc(coefficients, [](l_float32* p) { LEPT_FREE(p); });

    // Not cleared: every pixel is written below.
    PixPtr warped(pixCreateNoInit(width, height, 32));
    if (!warped)
        return nullptr;
    l_uint32* const photoWords = pixGetData(source);
    const int photoWpl = int(pixGetWpl(source));
    const int photoWidth = int(pixGetWidth(source));
    const int photoHeight = int(pixGetHeight(source));
    l_uint32* const pageWords = pixGetData(warped.get());
    const int pageWpl = int(pixGetWpl(warped.get()));
    constexpr l_uint32 kWhite = 0xffffff00u;

    // Each page pixel as pixProjectiveColor makes each pixel of its photo-sized
    // result: Leptonica's projectiveXformPt and linearInterpolatePixelColor,
    // written out here with the same arithmetic in the same precisions (a
    // double reciprocal rounded to float, float products, a double 16x scale
    // truncated to sixteenths; the build never fuses a multiply and an add)
    // so that the compiler can overlap the pixels' divisions instead of
    // calling Leptonica twice per pixel. White comes in where the
    // position is not inside the photo; on the last column the right-hand
    // neighbour is the pixel itself, and the last row is Leptonica's own
    // rule below.
    // tests/Classes/ScanPipelineTest compares the result with Leptonica's.
    const l_float32 c0 = vc.get()[0], c1 = vc.get()[1], c2 = vc.get()[2], c3 = vc.get()[3];
    const l_float32 c4 = vc.get()[4], c5 = vc.get()[5], c6 = vc.get()[6], c7 = vc.get()[7];
    auto warpRow = [&](int i, l_uint32* line) {
        for (int j = 0; j < width; ++j) {
            const l_float32 factor = l_float32(1. / (c6 * l_float32(j) + c7 * l_float32(i) + 1.));
            const l_float32 x = factor * (c0 * l_float32(j) + c1 * l_float32(i) + c2);
            const l_float32 y = factor * (c3 * l_float32(j) + c4 * l_float32(i) + c5);
            if (!(x >= 0.0 && y >= 0.0 && x < l_float32(photoWidth) && y < l_float32(photoHeight))) {
                line[j] = kWhite;
                continue;
            }
            const int xpm = int(16.0 * x);
            const int ypm = int(16.0 * y);
            const int xp = xpm >> 4;
            const int xp2 = xp + 1 < photoWidth ? xp + 1 : xp;
            const int yp = ypm >> 4;
            // On the last row Leptonica zeroes the words per line before it
            // finds the row, so both of its rows are the photo's first row.
            const ptrdiff_t lineStep = yp + 1 >= photoHeight ? 0 : photoWpl;
            const int xf = xpm & 0x0f;
            const int yf = ypm & 0x0f;
            const l_uint32* row = photoWords + ptrdiff_t(yp) * lineStep;
            const ptrdiff_t below = lineStep;
            const l_uint32 w00 = row[xp], w10 = row[xp2], w01 = row[below + xp], w11 = row[below + xp2];
            const int a00 = (16 - xf) * (16 - yf), a10 = xf * (16 - yf), a01 = (16 - xf) * yf, a11 = xf * yf;
            auto channel = [&](int shift) {
                return l_uint32((a00 * int((w00 >> shift) & 0xff) + a10 * int((w10 >> shift) & 0xff) +
                                 a01 * int((w01 >> shift) & 0xff) + a11 * int((w11 >> shift) & 0xff)) /
                                256);
            };
            line[j] = channel(24) << 24 | channel(16) << 16 | channel(8) << 8;
        }
    };
    std::atomic<int> nextRow{0};
    constexpr int kRowsPerTake = 8;
    auto work = [&] {
        for (;;) {
            const int first = nextRow.fetch_add(kRowsPerTake);
            if (first >= height)
                return;
            const int last = std::min(first + kRowsPerTake, height);
            for (int i = first; i < last; ++i)
                warpRow(i, pageWords + ptrdiff_t(i) * pageWpl);
        }
    };
    // The rows are shared among the cores; without a thread to be had, fewer
    // (down to this one alone) do all of them.
    const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    const int helpers = int(std::min<int64_t>(cores - 1, int64_t(height) / kRowsPerTake));
    std::vector<std::thread> threads;
    threads.reserve(size_t(std::max(helpers, 0)));
    for (int k = 0; k < helpers; ++k) {
        try {
            threads.emplace_back(work);
        } catch (const std::system_error&) {
            break;
        }
    }
    work();
    for (std::thread& thread : threads)
        thread.join();
    return warped;
}

ScanResult ProcessImage::process(std::shared_ptr<const Image> photo, const platform::Quad& corners,
                                 const ScanCancellation& cancellation, ScanProgress& progress)
{
    quietLeptonica();
    if (!photo)
        return ScanResult::failed(ScanFailure::StageFailed, "there is no photo to scan");

    // The elapsed time as "time interval since now" of the start: negative seconds.
    const auto start = std::chrono::steady_clock::now();
    auto elapsed = [start] {
        return -std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    };

    platform::log("Start.........");
    platform::log("0 %f", elapsed());
    progress.reached(0.0f, 0.05f);

    // The upright copy and the raster are one copy now: the upright pixels
    // go straight into the raster's buffer.
    PixPtr raster = convertUprightToPix(*photo);
    const Size orientedSize = photo->size();
    // Only its size is needed from here on; the raster holds the pixels.
    photo.reset();
    platform::log("1 %f", elapsed());
    if (cancellation.isCancelled())
        return ScanResult::failed(ScanFailure::Cancelled);
    platform::log("2 %f", elapsed());
    if (!raster)
        return ScanResult::failed(ScanFailure::OutOfMemory, "the photo's raster");

    const Size page = calculateBounds(orientedSize, corners.data());

    progress.reached(0.05f, 0.8f);
    if (cancellation.isCancelled())
        return ScanResult::failed(ScanFailure::Cancelled);

    // Truncated toward zero; degenerate corners come back as (0, 0).
    const int pageWidth = int(page.width);
    const int pageHeight = int(page.height);
    if (pageWidth < 1 || pageHeight < 1) {
        platform::log("No page: the corners enclose no area (%d x %d pixels)", pageWidth, pageHeight);
        return ScanResult::failed(ScanFailure::NoPage);
    }
    if (int64_t(pageWidth) * pageHeight > Image::kMaxPixels) {
        platform::log("No page: %d x %d pixels is more than a page can have", pageWidth, pageHeight);
        return ScanResult::failed(ScanFailure::PageTooLarge,
                                  std::to_string(pageWidth) + " x " + std::to_string(pageHeight));
    }
    if (pageWidth < kMinPageSide || pageHeight < kMinPageSide) {
        platform::log("No page: %d x %d pixels is too thin to even out", pageWidth, pageHeight);
        return ScanResult::failed(ScanFailure::PageTooThin,
                                  std::to_string(pageWidth) + " x " + std::to_string(pageHeight));
    }

    // Only the page's pixels are computed, so a page larger than the photo
    // needs no padding of the photo: beyond it the warp brings in white.
    PixPtr warped = warpPage(raster.get(), corners, page);
    raster.reset();
    platform::log("3 %f", elapsed());

    progress.reached(0.8f, 0.86f);
    if (cancellation.isCancelled())
        return ScanResult::failed(ScanFailure::Cancelled);
    if (!warped)
        return ScanResult::failed(ScanFailure::OutOfMemory, "the page's raster");

    // The warp made exactly the page's rectangle, which is what the clip to
    // (0, 0, w, h) of a photo-sized warp keeps: nothing is left to cut.
    PixPtr pageRaster = std::move(warped);
    platform::log("4 %f", elapsed());

    progress.reached(0.86f, 1.0f);
    if (cancellation.isCancelled())
        return ScanResult::failed(ScanFailure::Cancelled);

    platform::log("6 %f", elapsed());
    pixContrastTRC(pageRaster.get(), pageRaster.get(), 0.2f);
    platform::log("7 %f", elapsed());
    PixPtr enhanced(pixBackgroundNormMorph(pageRaster.get(), nullptr, 3, 7, 253));
    const ScanResult backgroundFailed = enhanced ? ScanResult() : backgroundFailure(pageRaster.get());
    pageRaster.reset();

    progress.reached(1.0f, 1.0f);
    if (cancellation.isCancelled())
        return ScanResult::failed(ScanFailure::Cancelled);
    if (!enhanced)
        return backgroundFailed;

    platform::log("8 %f", elapsed());
    ScanResult result;
    result.page = convertPixToImage(std::move(enhanced));
    platform::log("9 %f", elapsed());
    if (!result.page)
        return ScanResult::failed(ScanFailure::OutOfMemory, "the page image");
    return result;
}
