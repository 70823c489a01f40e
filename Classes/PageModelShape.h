#pragma once

#include "Classes/PageGeometry.h"
#include "Classes/PageShapes.h"

#include <opencv2/core.hpp>

#include <optional>
#include <vector>

namespace pagesearch {

// How far the shape `q` (in the pixels of an image of `size`) covers what
// `likelihood` (PageModel, over that image) holds to be page, and nothing
// else: the overlap of the shape with the likelihood, from 0 to 1.
float agreement(const Corners& q, cv::Size size, const cv::Mat& likelihood);

// The page `likelihood` draws, in the pixels of an image of `size`: the
// four-cornered shape that fits its one clear region of page, each side
// placed on the nearest of `lines` that runs along it (or on the photo's edge
// where the page runs off it), its agreement with the likelihood as its
// score. Nothing when the likelihood shows no page, no single clear one, or
// one that four sides do not fit.
std::optional<Candidate> modelShape(const cv::Mat& likelihood, cv::Size size, const std::vector<Line>& lines);

} // namespace pagesearch
