#pragma once

#include "Classes/PageGeometry.h"
#include "Classes/PageShapes.h"
#include "Platform/WorkerPool.h"

#include <opencv2/core.hpp>

#include <vector>

namespace pagesearch {

// The analysis copy as the scoring reads it.
struct Analysis {
    cv::Mat lab;   // 8-bit Lab
    cv::Mat print; // 255 where a small dark mark (print) is, else 0
    std::vector<Vec> text; // the outline of the block of text, empty for none
};

// Scores every shape on the picture and sorts them, best first. A shape
// scores by contrast across all four sides, one paper colour along the inside
// of its border and across its inside, print inside but a blank margin beside
// each side (on the page around the text, print may run to a side but not
// past it), no thin strip, its size, how much of its sides edges cover, and
// whether its sides' lines end at its corners. A clean outline (a clear edge
// all along every side, lines ending at the corners) of something light or
// printed stands in for most of the inside's cues, unless a block of text
// lies wholly outside it. Of two clean outlines nearly as good on three
// shared sides, one inside the other, the strip between them decides: a band
// of print belongs to the page, a shadow or a book's edge to the desk. The
// shapes are scored on `cores`, several at a time.
void rankShapes(std::vector<Candidate>& shapes, const Analysis& analysis, platform::WorkerPool& cores);

// How sure the search is that the first of `ranked` (sorted best first, not
// empty) is the page, from 0 to 1: its score and its lead over the best
// different shape. A different shape nearly as good means the picture does
// not say which is the page.
float confidence(const std::vector<Candidate>& ranked);

} // namespace pagesearch
