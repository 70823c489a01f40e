#pragma once

#include <opencv2/core.hpp>

// The small learned model of where the page is: from a photo reduced to
// kModelSide x kModelSide pixels it gives, for each of those pixels, how likely it is to
// lie on the page. It was trained on made-up photos only
// (scripts/page-model/train.py) and is built into the program
// (Resources/page-model.onnx), so there is nothing to install or find.
//
// The page search uses it beside its own reading of edges: to choose among
// the shapes it found, and to find the shape where its edges alone do not.
//
// Each thread keeps its own copy of the model, loaded on its first use (a
// network cannot be run from two threads at once); the copies are never
// changed after loading, so any number of threads may ask at once.
namespace pagesearch {

// The side of the square the model sees and answers on.
constexpr int kModelSide = 128;

// `bgr` (8-bit, 3 or 4 channels, any size) as the model sees it: reduced
// over areas to kModelSide x kModelSide, 8-bit R, G, B. Returns a new image.
cv::Mat modelInput(const cv::Mat& bgr);

// How likely each pixel of `modelInput(bgr)` is to lie on the page, 0 to 1, as a
// kModelSide x kModelSide float image; empty when the model cannot be loaded or run.
// Never throws.
cv::Mat pageLikelihood(const cv::Mat& bgr);

} // namespace pagesearch
