#pragma once

#include "Platform/Geometry.h"
#include "Platform/Image.h"
#include "Platform/WorkerPool.h"

#include <QImage>

#include <optional>

// A page found in a photo: its four corners in the upright photo's pixels, in
// handle order (top-left, top-right, bottom-right, bottom-left as seen), and
// how sure the detector is, from PageDetector::kMinConfidence to 1.
struct DetectedPage {
    platform::Quad corners;
    float confidence = 0;
};

// Finds the page in a photo by itself.
//
// The photo is analysed on a reduced upright copy: straight edges are found in
// its brightness (evened out region by region, so shadows and white desks
// keep their edges) and in its two colour axes, and joined into lines. Four
// lines that can bound a page make a shape, one of them perhaps the photo's
// own edge where a page runs off it; the shapes tried are those from the
// lines with the most edge and, where there is a block of text, those around
// it. Each is scored by the contrast along all four sides, by how much of
// each side the edges cover and whether its lines end at its corners, by how
// much the inside looks like paper (one colour along its border, a blank
// margin, print inside) and by its size; a clean, clear outline all round of
// something light or printed makes up for most of what the inside does not
// show (print may run to the edge, a sheet may be blank), and a page running
// off the photo is believed only for such an outline. Where no shape is
// clearly better than a different one, or good enough on its own, a small
// learned model (PageModel) says where the page is: the shape that agrees
// with it closely, or else the outline it draws itself, is taken. The
// chosen shape's sides are then placed precisely on a larger copy. When
// neither the edges nor the model are sure, the page is "not found": a
// wrong page presented as right costs the user more than dragging four
// corners.
//
// Time and memory are bounded by the two copies, whatever the photo's size,
// and by the learned model (a few megabytes), of which each thread that
// searches loads a copy once and keeps it. There is no shared state: any
// number of threads may detect at once. Each search uses a second thread of
// its own for a while.
class PageDetector {
public:
    // Below this a result is withheld.
    static constexpr float kMinConfidence = 0.5f;
    // The longer side of the copy the shapes are searched on, and of the copy
    // their sides are placed on.
    static constexpr int kAnalysisSize = 512;
    static constexpr int kRefineSize = 1600;

    // The page in `photo`, or nothing when none is found with confidence (an
    // empty or tiny photo included) or the search fails (out of memory).
    // Never throws.
    // Its two edge searches are shared out on `cores`.
    static std::optional<DetectedPage> detect(const platform::Image& photo, platform::WorkerPool& cores);

    // The same on an upright copy of a photo whose displayed size is
    // `photoSize`; the corners come back in the photo's pixels. `upright` may
    // be of any size; it is used as the larger copy when it is no larger than
    // kRefineSize.
    static std::optional<DetectedPage> detect(const QImage& upright, platform::Size photoSize,
                                              platform::WorkerPool& cores);
};
