#pragma once

#include "Classes/PageGeometry.h"

#include <opencv2/core.hpp>

#include <vector>

namespace pagesearch {

// The outline (convex hull) of the block of text on the page, from `ink` (an
// 8-bit mask, non-zero on the darkest small marks), or nothing when there is
// no such block. Text lies on the page, so the page's sides pass around it,
// never through it, and the page holds all of it.
std::vector<Vec> findTextBlock(const cv::Mat& ink);

} // namespace pagesearch
