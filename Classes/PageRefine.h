#pragma once

#include "Classes/PageGeometry.h"

#include <opencv2/core.hpp>

namespace pagesearch {

// The corners of `found` (clockwise as seen, in the pixels of the analysis
// copy) on `large`, an upright BGRA copy `up` times larger, with each side
// placed precisely there: on the steepest change from the desk's colour to
// the page's along many short cross-sections near it, with a robust line
// fitted through those places. A side without enough clear change keeps its
// place; the side `photoEdge` (-1 for none) lies on the photo's edge and
// stays there, its corners where the other sides meet it.
Corners refine(const Corners& found, int photoEdge, const cv::Mat& large, float up);

} // namespace pagesearch
