// Papers told by their proportions, and the sizes that follow: a page's size
// in a PDF and the resolution its text is read at.
#include "Classes/PaperSize.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

// About 2.835 points per millimetre, so A4's 210 mm is about 595.3 points.
constexpr float kMm = 72 / 25.4f; // points in a millimetre

// 1131 x 1600 is an A4 page's proportion. 1.4% off still counts as A4 and gets A4's exact point
// size, while 1.7% off does not. A page of no paper gets its pixels times 72/200, so 800 pixels
// give 288 points.
TEST(PaperSizes, PagesWithinTheToleranceGetTheirPapersSizeExactly)
{
    struct Case {
        const char* what;
        float width, height; // pixels
        const char* paper;   // nullptr: none
        float pointsWide, pointsHigh;
    } cases[] = {
        {"A4 as estimated", 1131, 1600, "A4", 210 * kMm, 297 * kMm},
        {"A4 lying", 1600, 1131, "A4", 297 * kMm, 210 * kMm},
        {"A4 1.4% wider", 1131 * 1.014f, 1600, "A4", 210 * kMm, 297 * kMm},
        {"A4 1.4% narrower", 1131 * 0.986f, 1600, "A4", 210 * kMm, 297 * kMm},
        {"Letter", 1236, 1600, "Letter", 612, 792},
        {"Letter lying", 1600, 1236, "Letter", 792, 612},
        {"Legal", 971, 1600, "Legal", 612, 1008},
        {"1.7% off A4: its own size", 1131 * 1.017f, 1600, nullptr, 1131 * 1.017f * 72 / 200, 1600 * 72 / 200.0f},
        {"a receipt", 467, 1400, nullptr, 467 * 72 / 200.0f, 1400 * 72 / 200.0f},
        {"a square", 800, 800, nullptr, 288, 288},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A paper must be found exactly when the row names one.
        const std::optional<Paper> paper = paperOf(c.width, c.height);
        ASSERT_EQ(paper.has_value(), c.paper != nullptr);
        if (paper) {
            EXPECT_STREQ(paper->name, c.paper);
        }
        const platform::Size points = pageSizeInPoints(c.width, c.height);
        EXPECT_NEAR(points.width, c.pointsWide, 0.01);
        EXPECT_NEAR(points.height, c.pointsHigh, 0.01);
    }
    // Zero, NaN and infinite sides give no paper.
    EXPECT_FALSE(paperOf(0, 100));
    EXPECT_FALSE(paperOf(NAN, 100));
    EXPECT_FALSE(paperOf(100, INFINITY));
}

// 297 mm at 300 dpi is 297 / 25.4 * 300, about 3507.87 pixels. The scale is capped there and never
// drops below 1. In the third row the right side is sqrt(300² + 2546²), about 2563.6, longer than
// the left side's 2546.
TEST(PaperSizes, TextIsReadAtThreeHundredDpiWhereThePhotoHasTheDetail)
{
    const auto rectangle = [](float w, float h) {
        return platform::Quad{{{0, 0}, {w, 0}, {w, h}, {0, h}}};
    };
    struct Case {
        const char* what;
        platform::Size page;
        platform::Quad corners;
        float scale;
    } cases[] = {
        // 297 mm at 300 dpi is 3508 pixels.
        {"an A4 page in a large photo: 300 dpi", {1131, 1600}, rectangle(4000, 5660), 3507.87f / 1600},
        {"an A4 page in a small photo: the photo's detail", {1131, 1600}, rectangle(1800, 2546), 2546.0f / 1600},
        {"the photo's longer side of each pair counts", {1131, 1600},
         // Sides of 1500 and 1800 across, 2546 and 2563.6 down.
         platform::Quad{{{0, 0}, {1500, 0}, {1800, 2546}, {0, 2546}}}, 2563.61f / 1600},
        {"a photo with less detail than the page: the page's own size", {1131, 1600}, rectangle(565, 800), 1},
        {"a receipt of no known paper: its own size", {467, 1400}, rectangle(2000, 6000), 1},
        {"degenerate corners", {1131, 1600}, rectangle(0, 0), 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_NEAR(readingScale(c.page, c.corners), c.scale, 0.001);
    }
}

} // namespace
