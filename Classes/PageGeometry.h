#pragma once

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <array>
#include <cassert>
#include <cmath>
#include <optional>
#include <utility>
#include <vector>

// The plane geometry the parts of the page search share: points, lines with
// the stretches edges were found on, and four-cornered shapes. Small and hot,
// so all of it is inline.
namespace pagesearch {

using Vec = cv::Point2f;
using Corners = std::array<Vec, 4>;

inline constexpr float kPi = 3.14159265358979f;

constexpr float radians(float degrees) { return degrees * kPi / 180; }

inline float dot(Vec a, Vec b) { return a.x * b.x + a.y * b.y; }
inline float cross(Vec a, Vec b) { return a.x * b.y - a.y * b.x; }
inline float norm(Vec a) { return std::sqrt(dot(a, a)); }

// An infinite line n . p = c (n a unit normal, d = the unit direction) with the
// stretches of it that edges were found on, as positions t = d . p.
struct Line {
    Vec d;
    Vec n;
    float c = 0;
    float angle = 0; // of d, in [0, pi)
    std::vector<std::pair<float, float>> spans;
    float support = 0; // length covered by the spans, overlaps counted once
    bool photoEdge = false; // the photo's own edge, where a page runs off it

    static Line through(Vec a, Vec b)
    {
        Line line;
        Vec d = b - a;
        d *= 1.0f / std::max(norm(d), 1e-6f);
        if (d.y < 0 || (d.y == 0 && d.x < 0))
            d = -d;
        line.d = d;
        line.n = {-d.y, d.x};
        line.c = dot(line.n, a);
        line.angle = std::atan2(d.y, d.x);
        return line;
    }

    float distance(Vec p) const { return std::abs(dot(n, p) - c); }

    void addSpan(Vec a, Vec b)
    {
        const float ta = dot(d, a);
        const float tb = dot(d, b);
        spans.emplace_back(std::min(ta, tb), std::max(ta, tb));
    }

    // Sorts and joins the spans and sums their lengths in order, so that
    // coverage takes two binary searches: the search measures tens of
    // thousands of shapes' sides, and a line across a checked cloth has
    // dozens of spans.
    void finish()
    {
        std::sort(spans.begin(), spans.end());
        std::vector<std::pair<float, float>> joined;
        for (const auto& s : spans) {
            if (!joined.empty() && s.first <= joined.back().second)
                joined.back().second = std::max(joined.back().second, s.second);
            else
                joined.push_back(s);
        }
        spans = std::move(joined);
        coveredBefore.assign(spans.size() + 1, 0.0f);
        for (std::size_t i = 0; i < spans.size(); ++i)
            coveredBefore[i + 1] = coveredBefore[i] + (spans[i].second - spans[i].first);
        support = coveredBefore.back();
    }

    // The length of [t0, t1] that edges cover, once the line is finished.
    float covered(float t0, float t1) const
    {
        if (t0 > t1)
            std::swap(t0, t1);
        return coveredUpTo(t1) - coveredUpTo(t0);
    }

    // The length of the line before `t` that edges cover.
    float coveredUpTo(float t) const
    {
        assert(coveredBefore.size() == spans.size() + 1);
        // The span holding t, or the last one before it, is the one before
        // the first span starting after t.
        const std::size_t after = std::size_t(
            std::upper_bound(spans.begin(), spans.end(), t, [](float v, const auto& s) { return v < s.first; }) -
            spans.begin());
        if (after == 0)
            return 0;
        const auto& [from, to] = spans[after - 1];
        return coveredBefore[after - 1] + (std::min(t, to) - from);
    }

    // coveredBefore[i]: the summed length of the spans before span i (finish).
    std::vector<float> coveredBefore;
};

inline float angleBetween(const Line& a, const Line& b)
{
    float diff = std::abs(a.angle - b.angle);
    if (diff > kPi / 2)
        diff = kPi - diff;
    return diff;
}

inline std::optional<Vec> intersect(const Line& a, const Line& b)
{
    const float det = a.n.x * b.n.y - a.n.y * b.n.x;
    if (std::abs(det) < 1e-4f)
        return std::nullopt;
    return Vec{(a.c * b.n.y - a.n.y * b.c) / det, (a.n.x * b.c - a.c * b.n.x) / det};
}

// The signed area: positive for a shape clockwise as seen (y down).
inline float area(const Corners& q)
{
    float sum = 0;
    for (int i = 0; i < 4; ++i)
        sum += cross(q[i], q[(i + 1) % 4]);
    return 0.5f * sum;
}

// Intersection over union of two convex shapes.
inline double overlap(const Corners& a, const Corners& b)
{
    std::vector<cv::Point2f> pa(a.begin(), a.end());
    std::vector<cv::Point2f> pb(b.begin(), b.end());
    std::vector<cv::Point2f> inter;
    const double shared = cv::intersectConvexConvex(pa, pb, inter, true);
    const double whole = std::abs(area(a)) + std::abs(area(b)) - shared;
    return whole > 0 ? shared / whole : 0;
}

} // namespace pagesearch
