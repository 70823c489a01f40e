// The scan's pipeline: the stages in order, their timed log lines, milestones
// and cancellation checks, and every failure turned into its reason.
#include "Classes/ProcessImage.h"

#include "Classes/PaperSize.h"
#include "Classes/ProgressIndicator.h"
#include "Platform/Log.h"

#include <leptonica/allheaders.h>

#include <chrono>
#include <cmath>
#include <cstdint>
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

// Why a mode gave no page.
ScanResult modeFailure(const ModeResult& mode)
{
    if (mode.failure == PageModeFailure::NoBackground)
        return ScanResult::failed(ScanFailure::StageFailed,
                                  "the background cannot be evened out: the selection has no " + mode.missingChannels +
                                      " at all (a solid black or pure colour selection)");
    return ScanResult::failed(ScanFailure::OutOfMemory, "evening out the background");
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
                                 const ScanCancellation& cancellation, ScanProgress& progress, platform::WorkerPool& cores,
                                 PageMode mode)
{
    // The elapsed time as "time interval since now" of the start: negative seconds.
    const auto start = std::chrono::steady_clock::now();
    auto elapsed = [start] {
        return -std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    };
    ScanResult scan = scanRasters(std::move(photo), corners, cancellation, progress, cores, ScanRequest{mode, false});
    if (!scan)
        return scan;

    platform::log("8 %f", elapsed());
    PixPtr raster = std::move(scan.raster);
    // A grey or black-and-white page is shown and kept in grey pixels.
    if (pixGetDepth(raster.get()) != 32)
        raster.reset(pixConvertTo32(raster.get()));
    ScanResult result;
    result.page = convertPixToImage(std::move(raster));
    platform::log("9 %f", elapsed());
    if (!result.page)
        return ScanResult::failed(ScanFailure::OutOfMemory, "the page image");
    return result;
}

ScanResult ProcessImage::scanRasters(std::shared_ptr<const Image> photo, const platform::Quad& corners,
                                     const ScanCancellation& cancellation, ScanProgress& progress,
                                     platform::WorkerPool& cores, const ScanRequest& request)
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

    // The copy for reading is warped from the photo itself, finer than the
    // page where the photo has the detail, and made a Document page in grey.
    PixPtr reading;
    if (request.reading) {
        const float scale = readingScale(page, corners);
        const Size readingSize{std::floor(page.width * scale), std::floor(page.height * scale)};
        WarpResult warpedForReading = warpPage(raster.get(), corners, readingSize, cores);
        if (!warpedForReading)
            return warpFailure(warpedForReading.failure);
        raiseContrast(warpedForReading.page.get());
        const ModeResult even = evenBackground(warpedForReading.page.get(), scale);
        if (!even)
            return modeFailure(even);
        ModeResult grey = greyOfDocument(even.page.get());
        if (!grey)
            return ScanResult::failed(ScanFailure::OutOfMemory, "the page's copy for reading");
        reading = std::move(grey.page);
        if (cancellation.isCancelled())
            return ScanResult::failed(ScanFailure::Cancelled);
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
    ModeResult moded;
    if (request.mode == PageMode::Colour) {
        moded.page = std::move(pageRaster);
    } else {
        raiseContrast(pageRaster.get());
        platform::log("7 %f", elapsed());
        moded = evenBackground(pageRaster.get());
        pageRaster.reset();
        if (moded && request.mode == PageMode::Grey)
            moded = greyOfDocument(moded.page.get());
        else if (moded && request.mode == PageMode::BlackWhite)
            moded = blackWhiteOfDocument(moded.page.get());
    }

    progress.reached(1.0f, 1.0f);
    if (cancellation.isCancelled())
        return ScanResult::failed(ScanFailure::Cancelled);
    if (!moded)
        return modeFailure(moded);

    ScanResult result;
    result.raster = std::move(moded.page);
    result.reading = std::move(reading);
    return result;
}
