// The scan's pipeline: the stages in order, their timed log lines, milestones
// and cancellation checks, and every failure turned into its reason.
#include "Classes/ProcessImage.h"

#include "Classes/ProgressIndicator.h"
#include "Platform/Log.h"

#include <leptonica/allheaders.h>

#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>

using platform::Image;
using platform::Size;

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

// The scan's reason for a warp that gave no page. The pipeline hands the
// warp a 32-bpp raster and a page of at least kMinPageSide pixels each way,
// so a refused input is the scan's own fault, never the photo's.
ScanResult warpFailure(WarpFailure failure)
{
    switch (failure) {
    case WarpFailure::NoTransform:
        platform::log("No page: the corners give no projective transform");
        return ScanResult::failed(ScanFailure::NoPage);
    case WarpFailure::OutOfMemory:
        return ScanResult::failed(ScanFailure::OutOfMemory, "the page's raster");
    case WarpFailure::BadInput:
    case WarpFailure::None:
        break;
    }
    return ScanResult::failed(ScanFailure::StageFailed, "the warp of the page refused the photo's raster");
}

} // namespace

ScanResult ProcessImage::process(std::shared_ptr<const Image> photo, const platform::Quad& corners,
                                 const ScanCancellation& cancellation, ScanProgress& progress, platform::WorkerPool& cores)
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
    PixPtr raster = convertUprightToPix(*photo, cores);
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
    WarpResult warped = warpPage(raster.get(), corners, page, cores);
    raster.reset();
    platform::log("3 %f", elapsed());

    progress.reached(0.8f, 0.86f);
    if (cancellation.isCancelled())
        return ScanResult::failed(ScanFailure::Cancelled);
    if (!warped)
        return warpFailure(warped.failure);

    // The warp made exactly the page's rectangle, which is what the clip to
    // (0, 0, w, h) of a photo-sized warp keeps: nothing is left to cut.
    PixPtr pageRaster = std::move(warped.page);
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
