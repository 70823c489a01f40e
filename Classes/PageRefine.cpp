/*
 * Places a found page's corners precisely on a larger copy of the photo. refine scales the corners
 * up, asks placeSide for one line per side (the photo-edge side keeps its scaled place), and moves
 * each corner to where its two neighbouring lines meet. placeSide first learns the desk's and the
 * page's mean colours from beyond the searched band. Along many cross-sections it then finds the
 * steepest rise from desk to page colour and fits a robust line through those points.
 */
#include "Classes/PageRefine.h"

#include "Classes/PageSearchTuning.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <optional>
#include <vector>

namespace pagesearch {
namespace {

// Bilinear blend of the four pixels around `p`, in B, G, R with alpha ignored; a point off the
// image takes the colour at its border.
cv::Vec3f colourAt(const cv::Mat& bgra, Vec p)
{
    const float x = std::clamp(p.x, 0.0f, float(bgra.cols - 1) - 0.001f);
    const float y = std::clamp(p.y, 0.0f, float(bgra.rows - 1) - 0.001f);
    const int x0 = int(x);
    const int y0 = int(y);
    const float fx = x - float(x0);
    const float fy = y - float(y0);
    const int x1 = std::min(x0 + 1, bgra.cols - 1);
    const int y1 = std::min(y0 + 1, bgra.rows - 1);
    const auto* r0 = bgra.ptr<cv::Vec4b>(y0);
    const auto* r1 = bgra.ptr<cv::Vec4b>(y1);
    cv::Vec3f c;
    for (int k = 0; k < 3; ++k) {
        const float top = float(r0[x0][k]) * (1 - fx) + float(r0[x1][k]) * fx;
        const float bottom = float(r1[x0][k]) * (1 - fx) + float(r1[x1][k]) * fx;
        c[k] = top * (1 - fy) + bottom * fy;
    }
    return c;
}

// The line of the side from `from` to `to` (in `bgra`'s pixels) placed on
// the strongest change from the desk's colour to the page's within `reach`
// of it, or nothing without enough clear change.
std::optional<Line> placeSide(Vec from, Vec to, const cv::Mat& bgra, float reach)
{
    const float length = norm(to - from);
    const Vec d = (to - from) * (1.0f / length);
    // `d` turned so that, for corners clockwise as seen with y down, it points into the shape.
    const Vec inward{-d.y, d.x};
    const int n = std::clamp(int(length / kRefineSpacing), kRefineMinSamples, kRefineMaxSamples);
    // The reference colours are read past `reach`, so the desk's and the page's averages lie
    // outside the band searched for the edge.
    const float away = reach + kRefineColourBeyond;
    cv::Vec3f in(0, 0, 0), out(0, 0, 0);
    for (int k = 0; k < n; ++k) {
        const Vec p = from + (to - from) * (kRefineStart + kRefineSpan * float(k) / float(n - 1));
        in += colourAt(bgra, p + inward * away);
        out += colourAt(bgra, p - inward * away);
    }
    in *= 1.0f / float(n);
    out *= 1.0f / float(n);
    const cv::Vec3f v = in - out;
    const float vv = v.dot(v);
    // Too little difference between desk and page colours gives no edge to find and would divide
    // by a tiny `vv` below.
    if (vv < kRefineMinChange)
        return std::nullopt;
    const int steps = int(reach / kRefineStep);
    std::vector<cv::Point2f> found;
    std::vector<float> profile(std::size_t(2 * steps + 1));
    for (int k = 0; k < n; ++k) {
        const Vec p = from + (to - from) * (kRefineStart + kRefineSpan * float(k) / float(n - 1));
        // Each value projects the colour onto the desk-to-page direction: 0 at the desk's mean
        // colour, 1 at the page's.
        for (int s = -steps; s <= steps; ++s)
            profile[std::size_t(s + steps)] = (colourAt(bgra, p + inward * (float(s) * kRefineStep)) - out).dot(v) / vv;
        // The steepest rise from desk to page, over one pixel.
        int best = -1;
        float rise = kRefineMinRise;
        // Starting at 2 and stopping before the last two keeps best - 2 and best + 2 inside the
        // profile for the peak fit.
        for (int s = 2; s + 2 < int(profile.size()); ++s) {
            const float g = profile[std::size_t(s + 1)] - profile[std::size_t(s - 1)];
            if (g > rise) {
                rise = g;
                best = s;
            }
        }
        if (best < 0)
            continue;
        const float gm = profile[std::size_t(best)] - profile[std::size_t(best - 2)];
        const float gp = profile[std::size_t(best + 2)] - profile[std::size_t(best)];
        const float curve = gm - 2 * rise + gp;
        // A parabola through the three differences puts the peak between steps; it is used only
        // when it curves down, at most half a step off.
        const float shift = curve < 0 ? 0.5f * (gm - gp) / curve : 0;
        const float offset = (float(best - steps) + std::clamp(shift, -0.5f, 0.5f)) * kRefineStep;
        found.push_back(p + inward * offset);
    }
    if (found.size() < std::size_t(n) / kRefineMinPlacedDivisor)
        return std::nullopt;
    cv::Vec4f fit;
    cv::fitLine(found, fit, cv::DIST_HUBER, 0, 0.01, 0.01);
    return Line::through({fit[2], fit[3]}, {fit[2] + fit[0], fit[3] + fit[1]});
}

} // namespace

Corners refine(const Corners& found, int photoEdge, const cv::Mat& large, float up)
{
    Corners q;
    for (int i = 0; i < 4; ++i)
        q[std::size_t(i)] = (found[std::size_t(i)] + Vec(0.5f, 0.5f)) * up - Vec(0.5f, 0.5f);
    const float reach = std::max(kRefineMinReach, kRefineReach * up);

    std::array<std::optional<Line>, 4> fitted;
    for (int i = 0; i < 4; ++i)
        fitted[std::size_t(i)] = i == photoEdge ? Line::through(q[i], q[(i + 1) % 4])
                                                : placeSide(q[i], q[(i + 1) % 4], large, reach);
    Corners result = q;
    for (int i = 0; i < 4; ++i) {
        const auto& before = fitted[std::size_t((i + 3) % 4)];
        const auto& after = fitted[std::size_t(i)];
        // A corner beside an unplaced side keeps its scaled place.
        if (!before || !after)
            continue;
        const auto corner = intersect(*before, *after);
        // A meeting point that moves too far, as with nearly parallel sides, is ignored.
        if (corner && norm(*corner - q[i]) < kRefineMaxCornerMove * reach)
            result[i] = *corner;
    }
    return result;
}

} // namespace pagesearch
