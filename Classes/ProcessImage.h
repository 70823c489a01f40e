#pragma once

#include "Classes/PageMode.h"
#include "Classes/PageWarp.h"
#include "Classes/PixPtr.h"
#include "Platform/Geometry.h"
#include "Platform/Image.h"
#include "Platform/WorkerPool.h"

#include <memory>
#include <string>

struct Pix;
class ProgressIndicator;

// Asked by the scan between its stages whether to stop. Any thread.
class ScanCancellation {
public:
    virtual bool isCancelled() const = 0;

protected:
    ~ScanCancellation() = default;
};

// Told by the scan, on its own thread, each milestone it reaches (0 to 1) and
// the one it heads for next.
class ScanProgress {
public:
    virtual void reached(float milestone, float next) = 0;

protected:
    ~ScanProgress() = default;
};

// Progress shown on a progress indicator's bar: the milestone is posted to
// the main thread, the next one is where the bar's own timer moves towards.
class IndicatorProgress final : public ScanProgress {
public:
    explicit IndicatorProgress(ProgressIndicator* indicator) : m_indicator(indicator) {}
    void reached(float milestone, float next) override;

private:
    ProgressIndicator* m_indicator;
};

// Why a scan gave no page.
enum class ScanFailure {
    None,         // there is a page
    Cancelled,    // the caller asked the scan to stop
    NoPage,       // the corners enclose no page
    PageTooLarge, // the page would have more than Image::kMaxPixels pixels
    PageTooThin,  // a side of the page would be under ProcessImage::kMinPageSide pixels
    OutOfMemory,  // the memory for one of the scan's rasters was not there
    StageFailed,  // a stage gave nothing back for another reason
};

// What a scan makes besides the page of today's look.
struct ScanRequest {
    PageMode mode = PageMode::Document;
    // Also an 8-bpp Document page made for reading its text: warped from the
    // photo again at readingScale (PaperSize.h) of the page's size.
    bool reading = false;
};

// The page, or the reason there is none.
struct ScanResult {
    // process(): the page as an image (a grey or black-and-white page in
    // grey pixels).
    std::shared_ptr<const platform::Image> page;
    // scanRasters(): the page in its mode as a raster (32 bpp, 8 bpp or
    // 1 bpp with 1 black), and the copy for reading when one was asked for.
    PixPtr raster;
    PixPtr reading;
    ScanFailure failure = ScanFailure::None;
    // What the failure concerns, for a person: the stage, the raster or the
    // page size ("" when the failure says it all).
    std::string detail;

    static ScanResult failed(ScanFailure failure, std::string detail = {});
    explicit operator bool() const { return page != nullptr || raster != nullptr; }
    // One line for a person, without a capital or a full stop: "the corners
    // enclose no page", "not enough memory for the photo's raster", ...
    std::string reason() const;
};

// The scan: from a photo and the four page corners to an upright, enhanced
// page. Class operations only, each defined in the file of its job: the
// pipeline in ProcessImage.cpp, the page size in PageSize.cpp, the warp in
// PageWarp.cpp, the upright copies in UprightCopy.cpp and the rasters to and
// from images in PixelBridge.cpp.
class ProcessImage {
public:
    ProcessImage() = delete;

    // The fewest pixels a page may have each way: evening out the background
    // works on a page reduced to a third, closed over 7 of those pixels, and
    // gives nothing for a page narrower than this.
    static constexpr int kMinPageSide = 12;

    // The whole scan, on the calling (worker) thread: the photo's raster,
    // upright, the page size, the projective warp of the corners (0 top-left,
    // 1 top-right, 2 bottom-right, 3 bottom-left, in the upright photo's
    // pixels, used in this order as given) onto a (int)w x (int)h page, a
    // stronger contrast, and the background evened out to white.
    //
    // The page is exactly what Leptonica's pixProjectivePta on the photo's
    // raster followed by the clip to the page would give, computed for the
    // page's pixels only (its rows shared out on `cores`).
    // Corners outside the photo bring in white; a page larger than the photo
    // comes out whole, white where it lies beyond the photo.
    //
    // Logs a timing line after each stage, reports the milestones 0, 0.05,
    // 0.8, 0.86 and 1.0 to `progress`, and asks `cancellation` between
    // stages. Lets go of `photo` as soon as its raster exists, so a caller
    // that hands over its last reference frees the photo's memory there.
    // Returns the new page, or the reason there is none. Each intermediate
    // raster is released as soon as its successor exists.
    //
    // In another `mode` the page is that mode's (PageMode.h) of the warped
    // page; Colour leaves out the contrast and the background.
    static ScanResult process(std::shared_ptr<const platform::Image> photo, const platform::Quad& corners,
                              const ScanCancellation& cancellation, ScanProgress& progress,
                              platform::WorkerPool& cores, PageMode mode = PageMode::Document);
    // The same scan, leaving the page as a raster (`raster`) in the mode
    // `request` asks for, with the copy for reading its text when asked.
    static ScanResult scanRasters(std::shared_ptr<const platform::Image> photo, const platform::Quad& corners,
                                  const ScanCancellation& cancellation, ScanProgress& progress,
                                  platform::WorkerPool& cores, const ScanRequest& request);

    // The page's size in output pixels, estimated from the perspective of the
    // four corners (0 top-left, 1 top-right, 2 bottom-right, 3 bottom-left, in
    // the upright photo's pixels) on a photo of `size` pixels: first the
    // camera's focal length, then the page's width-to-height ratio, then a
    // size with that ratio from the longer measured edge, kept so that the
    // longer side is at most 1600 or, when both are below 320, the shorter
    // one becomes 320. Not rounded. Logs its intermediate values.
    //
    // Degenerate corners (two at one place, three on a line, a coordinate that
    // is not a number or infinite) enclose no page: the estimate then returns
    // (0, 0), after the same log lines, and the pipeline turns it into no page.
    // Crossed or counter-clockwise corners are used as they are.
    static platform::Size calculateBounds(platform::Size size, const platform::Point points[4]);

    // The page raster of the scan before its enhancement: for each of the
    // (int)page.width x (int)page.height pixels, Leptonica's own projective
    // transform (coefficients from getProjectiveXformCoeffs, taking the
    // rectangle (0, 0), (w, 0), (w, h), (0, h) to `corners`) and its bilinear
    // interpolation of `photo` with white brought in, exactly as
    // pixProjectivePta(photo, rectangle, corners, L_BRING_IN_WHITE) computes
    // them. Rows are shared out on `cores`. `photo` (32 bpp) is
    // only read. A new raster, or why there is none: BadInput for no photo,
    // one of another depth or a page under 1 pixel a side; NoTransform for
    // corners that give no projective transform (not finite, two at one
    // place, three on a line, or too far out for single precision);
    // OutOfMemory when the memory for the raster is not there.
    static WarpResult warpPage(const Pix* photo, const platform::Quad& corners, platform::Size page,
                               platform::WorkerPool& cores);

    // An upright copy of `image` whose stored pixels look as the image is
    // displayed, scaled down so neither stored side exceeds `maxResolution`
    // (-1: no limit, the displayed size's longer side). Exact when nothing is
    // scaled; an Up image kept at its size shares its pixels. Throws platform::Exception "Invalid image orientation" for a tag
    // outside 0 to 7. Returns a new image, or nullptr when the memory for it
    // is not there.
    static std::shared_ptr<const platform::Image> scaleAndRotateUIImage(const platform::Image& image,
                                                                        int maxResolution);
    // The same for an untagged raster, which is always upright.
    static std::shared_ptr<const platform::Image> scaleAndRotateCGImage(const platform::RasterImage& raster,
                                                                        int maxResolution);

    // A new 32-bpp raster (red in bits 31 to 24, words per line = width) of
    // the image as it is displayed (its tag applied), made in one exact copy
    // straight into the buffer the raster owns: the scan's photo raster,
    // its rows shared out on `cores`.
    // nullptr when the memory is not there; throws as scaleAndRotateUIImage
    // does for a tag outside the eight.
    static PixPtr convertUprightToPix(const platform::Image& image, platform::WorkerPool& cores);
    // A new 32-bpp raster (red in bits 31 to 24, words per line = width) of
    // the image's stored pixels, made in one pass straight into the buffer the
    // raster owns. nullptr when the memory is not there.
    static PixPtr convertUIImageToPix(const platform::Image& image);
    // A new upright image of a 32-bpp raster; the raster is only read (it is
    // borrowed, and may be destroyed as soon as this returns). nullptr for a
    // raster of another depth or when the memory is not there.
    static std::shared_ptr<const platform::Image> convertPixTUIImage(const Pix* pix);
    // The same image, made without a copy: the raster's words are rewritten
    // into the image's layout where they are and handed over to the image.
    // Consumes `pix` (a raster shared with another holder is copied first,
    // by Leptonica). nullptr for a raster of another depth or when the
    // memory is not there.
    static std::shared_ptr<const platform::Image> convertPixToImage(PixPtr pix);
};
