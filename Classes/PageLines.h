#pragma once

#include "Classes/PageGeometry.h"
#include "Platform/WorkerPool.h"

#include <opencv2/core.hpp>

#include <vector>

namespace pagesearch {

// The straight lines of the analysis copy, from its edges in `lightness`,
// `redGreen` and `blueYellow` (8-bit Lab channels of one size). Lightness is
// evened out region by region first, so that a page's edge in a shadow or on
// a desk nearly as light as the page stands out as well as one in full light;
// the colour axes are stretched, so a white page on a light wooden desk, or a
// reddish note on orange wood, still has an edge. Lightness is searched on
// one thread and the two colour axes on a second of their own, side by side.
// Segments on one line are joined, so an edge broken by a thumb, a
// shadow or a change of desk colour is still one line. Throws what the image
// library throws (out of memory), after both searches have ended.
std::vector<Line> findLines(const cv::Mat& lightness, const cv::Mat& redGreen, const cv::Mat& blueYellow,
                            platform::WorkerPool& cores);

} // namespace pagesearch
