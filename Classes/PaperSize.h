#pragma once

#include "Platform/Geometry.h"

#include <optional>

// The paper a page was printed on, told by its proportions alone, and the
// sizes that follow from it: the page's size in a PDF, and the resolution
// its text is read at.

struct Paper {
    const char* name;
    float shortSide; // millimetres
    float longSide;
};

// How far a page's width-to-height ratio may be from a paper's to be taken
// for it, as a share of the paper's ratio.
constexpr float kPaperRatioTolerance = 0.015f;
// The resolution a page of no known paper is given in a PDF.
constexpr float kUnknownPaperDpi = 200;
// The resolution text is read at, where the photo has the detail for it.
constexpr float kReadingDpi = 300;

// The paper of a page of width x height pixels (either way up), or nothing
// when its proportions are no paper's. A4 stands for A3 and A5 too: the A
// sizes share one ratio, so proportions cannot tell them apart.
std::optional<Paper> paperOf(float width, float height);

// The page's size in points (1/72 inch): its paper's exactly, turned to lie
// as the page does, or its pixels at kUnknownPaperDpi.
platform::Size pageSizeInPoints(float width, float height);

// How much larger than a page of `page` pixels the copy its text is read
// from is made: towards kReadingDpi on its paper, but never finer than the
// photo's own detail (the longer of each pair of opposite sides of
// `corners`, in the photo's pixels), and never smaller than the page. A page
// of no known paper is read at its own size (1).
float readingScale(platform::Size page, const platform::Quad& corners);
