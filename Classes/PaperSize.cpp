// Papers by their proportions, and the sizes that follow from a paper.
#include "Classes/PaperSize.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr float kMillimetresPerInch = 25.4f;
constexpr float kPointsPerInch = 72;

// The A sizes share one ratio, so A4, the common one, stands for them all.
constexpr Paper kPapers[] = {
    {"A4", 210, 297},
    {"Letter", 215.9f, 279.4f},
    {"Legal", 215.9f, 355.6f},
};

float distance(platform::Point a, platform::Point b)
{
    return std::hypot(a.x - b.x, a.y - b.y);
}

} // namespace

std::optional<Paper> paperOf(float width, float height)
{
    if (!(width > 0) || !(height > 0) || !std::isfinite(width) || !std::isfinite(height))
        return std::nullopt;
    const float ratio = std::min(width, height) / std::max(width, height);
    for (const Paper& paper : kPapers) {
        const float paperRatio = paper.shortSide / paper.longSide;
        if (std::fabs(ratio - paperRatio) <= kPaperRatioTolerance * paperRatio)
            return paper;
    }
    return std::nullopt;
}

platform::Size pageSizeInPoints(float width, float height)
{
    if (const std::optional<Paper> paper = paperOf(width, height)) {
        const float shortSide = paper->shortSide / kMillimetresPerInch * kPointsPerInch;
        const float longSide = paper->longSide / kMillimetresPerInch * kPointsPerInch;
        return width > height ? platform::Size{longSide, shortSide} : platform::Size{shortSide, longSide};
    }
    return {width / kUnknownPaperDpi * kPointsPerInch, height / kUnknownPaperDpi * kPointsPerInch};
}

float readingScale(platform::Size page, const platform::Quad& corners)
{
    const float longSide = std::max(page.width, page.height);
    if (!(longSide > 0) || !std::isfinite(longSide))
        return 1;
    // A page of no known paper (a receipt, a card) has print of no known
    // size, and the reader misreads print that is large in its pixels: it
    // is read at the page's own size.
    const std::optional<Paper> paper = paperOf(page.width, page.height);
    if (!paper)
        return 1;
    const float wanted = paper->longSide / kMillimetresPerInch * kReadingDpi / longSide;

    const float across = std::max(distance(corners[0], corners[1]), distance(corners[3], corners[2]));
    const float down = std::max(distance(corners[0], corners[3]), distance(corners[1], corners[2]));
    const float detail = std::max(across / page.width, down / page.height);
    const float scale = std::min(wanted, detail);
    return std::isfinite(scale) ? std::max(1.0f, scale) : 1.0f;
}
