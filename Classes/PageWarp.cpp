// The page warp: each pixel of the page gets Leptonica's projective transform
// and bilinear interpolation of the photo, computed for the page's pixels only,
// its rows shared out on the cores that are free.
#include "Classes/PageWarp.h"

#include "Classes/PageSize.h"
#include "Classes/ProcessImage.h"

#include <leptonica/allheaders.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <memory>
#include <system_error>
#include <thread>
#include <vector>

using platform::Size;

namespace {

struct PtaDeleter {
    void operator()(Pta* pta) const { ptaDestroy(&pta); }
};
using PtaPtr = std::unique_ptr<Pta, PtaDeleter>;

// Just above the largest int: a page side at or beyond it has no pixel count.
constexpr float kBeyondInt = 2147483648.0f;

} // namespace

WarpResult ProcessImage::warpPage(const Pix* photo, const platform::Quad& corners, Size page,
                                   platform::WorkerPool& cores)
{
    Pix* source = const_cast<Pix*>(photo); // Leptonica's getters take non-const rasters; nothing is changed.
    // Asked this way round so that a size that is not a number has no pixels either.
    const bool pageHasPixels =
        page.width >= 1 && page.height >= 1 && page.width < kBeyondInt && page.height < kBeyondInt;
    if (!pageHasPixels || !photo || pixGetDepth(source) != 32)
        return WarpResult::failed(WarpFailure::BadInput);
    const int width = int(page.width);
    const int height = int(page.height);
    // Leptonica solves for the coefficients without saying when the system
    // has no solution, and then gives numbers that take every pixel to one
    // place or to none: such corners are refused here, by the rule the page
    // size estimate uses.
    if (pagesize::cornersAreDegenerate(corners.data()))
        return WarpResult::failed(WarpFailure::NoTransform);

    // The backward transform, from the page to the photo, exactly as
    // pixProjectivePta makes it: the rectangle's corners first, the photo's second.
    PtaPtr rectangle(ptaCreate(4));
    PtaPtr quad(ptaCreate(4));
    if (!rectangle || !quad)
        return WarpResult::failed(WarpFailure::OutOfMemory);
    const platform::Point rectangleCorners[4] = {{0, 0}, {page.width, 0}, {page.width, page.height}, {0, page.height}};
    for (int i = 0; i < 4; ++i) {
        ptaAddPt(rectangle.get(), rectangleCorners[i].x, rectangleCorners[i].y);
        ptaAddPt(quad.get(), corners[size_t(i)].x, corners[size_t(i)].y);
    }
    // With both point sets there, Leptonica fails only when its working
    // arrays cannot be had.
    l_float32* coefficients = nullptr;
    if (getProjectiveXformCoeffs(rectangle.get(), quad.get(), &coefficients) != 0 || !coefficients) {
        LEPT_FREE(coefficients);
        return WarpResult::failed(WarpFailure::OutOfMemory);
    }
    const std::unique_ptr<l_float32, void (*)(l_float32*)> vc(coefficients, [](l_float32* p) { LEPT_FREE(p); });
    // Corners far beyond any photo (or far below a pixel's size) overflow
    // the solve in single precision.
    if (!std::all_of(vc.get(), vc.get() + 8, [](l_float32 c) { return std::isfinite(c); }))
        return WarpResult::failed(WarpFailure::NoTransform);

    // Not cleared: every pixel is written below.
    PixPtr warped(pixCreateNoInit(width, height, 32));
    if (!warped)
        return WarpResult::failed(WarpFailure::OutOfMemory);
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
    // The rows are shared out in bands of eight on the cores that are free;
    // on a busy machine this thread does them all.
    constexpr int kRowsPerBand = 8;
    cores.run((height + kRowsPerBand - 1) / kRowsPerBand, [&](int band) {
        const int first = band * kRowsPerBand;
        const int last = std::min(first + kRowsPerBand, height);
        for (int i = first; i < last; ++i)
            warpRow(i, pageWords + ptrdiff_t(i) * pageWpl);
    });
    WarpResult result;
    result.page = std::move(warped);
    return result;
}
