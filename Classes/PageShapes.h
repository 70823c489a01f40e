#pragma once

#include "Classes/PageGeometry.h"
#include "Platform/WorkerPool.h"

#include <opencv2/core.hpp>

#include <array>
#include <vector>

namespace pagesearch {

// Four lines that can bound a photographed page, and how well edges cover it.
struct Candidate {
    Corners corners;          // in order around the shape, clockwise as seen
    std::array<int, 4> lines; // line of the side from corner i to corner i + 1
    float coverage = 0;       // mean share of each side that edges cover
    float overshoot = 0;      // mean share of each side's length its line goes on past the corners
    float overshootMost = 0;  // the same for the side whose line goes on most
    int photoEdge = -1;       // the side on the photo's edge (the page runs off there), or -1
    float clean = 0;          // how clean its outline is, from 0 to 1 (PageScore)
    float score = 0;
};

// True when the shape (clockwise as seen) holds every point of `block`.
bool holds(const Corners& q, const std::vector<Vec>& block);

// The shapes worth scoring on the picture, in an image of `size`: two roughly
// opposite pairs of `lines` meeting at four corners in the image, convex,
// with angles a photo of a rectangle can have, every side covered by some
// edge. They come from the lines with the most edge on them (first the
// shapes whose sides edges cover most and whose lines end at their corners)
// and, where there is a block of text (`block`, its outline; empty for none),
// from the lines around it: on a checked cloth or a busy desk the longest
// lines are the desk's. Around text only shapes that hold all of it are kept,
// the tighter the better. The two sets are made side by side on `cores`.
std::vector<Candidate> proposeShapes(const std::vector<Line>& lines, cv::Size size, const std::vector<Vec>& block,
                                     platform::WorkerPool& cores);

} // namespace pagesearch
