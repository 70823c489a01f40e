#pragma once

#include "Classes/PageGeometry.h"

#include <opencv2/core.hpp>

namespace pagesearch {

// The corners of `found` (clockwise as seen, in the pixels of the analysis
// copy) on `large`, an upright BGRA copy `up` times larger, with each side
// placed precisely there: on the steepest change from the desk's colour to
// the page's along many short cross-sections near it, with a robust line
// fitted through those places. A side without enough clear change keeps its
// place.
Corners refine(const Corners& found, const cv::Mat& large, float up);

} // namespace pagesearch
