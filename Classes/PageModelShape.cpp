#include "Classes/PageModelShape.h"

#include "Classes/PageSearchTuning.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>

namespace pagesearch {
namespace {

// `q` drawn on a likelihood's grid of `grid` cells over an image of `size`,
// within its bounding box `box` (which it sets, inside the grid): 1 inside,
// partly covered cells in between.
cv::Mat drawn(const Corners& q, cv::Size size, cv::Size grid, cv::Rect& box)
{
    constexpr int kShift = 4; // sixteenths of a cell
    const float sx = float(grid.width) / float(size.width);
    const float sy = float(grid.height) / float(size.height);
    // From the image's pixel centres to the grid's: both images span the
    // same area.
    cv::Point2f at[4];
    for (int i = 0; i < 4; ++i)
        at[i] = {(q[i].x + 0.5f) * sx - 0.5f, (q[i].y + 0.5f) * sy - 0.5f};
    const cv::Rect all(cv::Point(0, 0), grid);
    box = cv::boundingRect(std::vector<cv::Point2f>(at, at + 4)) & all;
    box = cv::Rect(box.x - 1, box.y - 1, box.width + 2, box.height + 2) & all;
    cv::Point outline[4];
    for (int i = 0; i < 4; ++i)
        outline[i] = {int(std::lround((at[i].x - float(box.x)) * (1 << kShift))),
                      int(std::lround((at[i].y - float(box.y)) * (1 << kShift)))};
    cv::Mat mask(box.size(), CV_8U, cv::Scalar(0));
    if (!box.empty())
        cv::fillConvexPoly(mask, outline, 4, cv::Scalar(255), cv::LINE_AA, kShift);
    cv::Mat shape;
    mask.convertTo(shape, CV_32F, 1.0 / 255);
    return shape;
}

// Four corners of `hull` (a convex outline) roughly, clockwise as seen, or
// nothing when it cannot be simplified to four. Rounded corners are cut
// here; the sides fitted through the outline afterwards find them again.
std::optional<Corners> fourCorners(const std::vector<cv::Point2f>& hull)
{
    const double perimeter = cv::arcLength(hull, true);
    for (double share = kModelCornerFirst; share <= kModelCornerLast; share += kModelCornerStep) {
        std::vector<cv::Point2f> corners;
        cv::approxPolyDP(hull, corners, share * perimeter, true);
        if (corners.size() < 4)
            return std::nullopt;
        if (corners.size() == 4) {
            // Clockwise as seen, from the corner nearest the top left.
            if (area(Corners{corners[0], corners[1], corners[2], corners[3]}) < 0)
                std::reverse(corners.begin(), corners.end());
            const std::size_t first = std::size_t(
                std::min_element(corners.begin(), corners.end(),
                                 [](Vec a, Vec b) { return a.x + a.y < b.x + b.y; }) - corners.begin());
            Corners q;
            for (std::size_t i = 0; i < 4; ++i)
                q[i] = corners[(first + i) % 4];
            return q;
        }
    }
    return std::nullopt;
}

// The line through the outline's points along the side from `a` to `b`
// (its middle part, away from rounded corners).
Line sideThrough(const std::vector<cv::Point>& outline, Vec a, Vec b, float near)
{
    const Line chord = Line::through(a, b);
    const float t0 = std::min(dot(chord.d, a), dot(chord.d, b));
    const float t1 = std::max(dot(chord.d, a), dot(chord.d, b));
    const float trim = kModelSideTrim * (t1 - t0);
    std::vector<cv::Point2f> along;
    for (const cv::Point& p : outline) {
        const Vec v(float(p.x), float(p.y));
        const float t = dot(chord.d, v);
        if (chord.distance(v) <= near && t > t0 + trim && t < t1 - trim)
            along.push_back(v);
    }
    if (along.size() < 4)
        return chord;
    cv::Vec4f fitted;
    cv::fitLine(along, fitted, cv::DIST_HUBER, 0, 0.01, 0.01);
    const Vec p(fitted[2], fitted[3]);
    const Vec d(fitted[0], fitted[1]);
    return Line::through(p, p + d);
}

// Of `lines`, the one nearest `side` (from `a` to `b`, both on it) within
// `reach` at both ends, along its direction, with edge along a good part of
// it; nothing when none is.
const Line* lineAlong(const std::vector<Line>& lines, const Line& side, Vec a, Vec b, float reach)
{
    const float length = norm(b - a);
    const Line* best = nullptr;
    float nearest = 2 * reach;
    for (const Line& line : lines) {
        if (angleBetween(line, side) > radians(kModelSnapDegrees))
            continue;
        const float apart = line.distance(a) + line.distance(b);
        if (line.distance(a) > reach || line.distance(b) > reach || apart >= nearest)
            continue;
        if (line.covered(dot(line.d, a), dot(line.d, b)) < kModelSnapCover * length)
            continue;
        nearest = apart;
        best = &line;
    }
    return best;
}

// `p` moved onto `line`.
Vec onto(const Line& line, Vec p) { return p - line.n * (dot(line.n, p) - line.c); }

} // namespace

float agreement(const Corners& q, cv::Size size, const cv::Mat& likelihood)
{
    cv::Rect box;
    const cv::Mat shape = drawn(q, size, likelihood.size(), box);
    if (box.empty())
        return 0;
    cv::Mat both;
    cv::min(shape, likelihood(box), both);
    const double shared = cv::sum(both)[0];
    const double whole = cv::sum(likelihood)[0] + cv::sum(shape)[0] - shared;
    return whole > 0 ? float(shared / whole) : 0.0f;
}

std::optional<Candidate> modelShape(const cv::Mat& likelihood, cv::Size size, const std::vector<Line>& lines)
{
    // The likelihood brought to the image's pixels, so the region's outline
    // falls between the model's cells where the likelihood crosses a half.
    cv::Mat fine;
    cv::resize(likelihood, fine, size, 0, 0, cv::INTER_LINEAR);
    cv::Mat page;
    cv::threshold(fine, page, 0.5, 255, cv::THRESH_BINARY);
    page.convertTo(page, CV_8U);
    // Thin things joined to the page (a finger, a slip's corner) cut away.
    const int opening = std::max(3, int(std::lround(kModelOpening * float(std::max(size.width, size.height)) / float(likelihood.cols))));
    cv::morphologyEx(page, page, cv::MORPH_OPEN, cv::getStructuringElement(cv::MORPH_ELLIPSE, {opening, opening}));
    std::vector<std::vector<cv::Point>> regions;
    cv::findContours(page, regions, cv::RETR_EXTERNAL, cv::CHAIN_APPROX_NONE);
    if (regions.empty())
        return std::nullopt;
    std::vector<double> areas;
    for (const auto& r : regions)
        areas.push_back(cv::contourArea(r));
    const std::size_t largest = std::size_t(std::max_element(areas.begin(), areas.end()) - areas.begin());
    const double whole = double(size.area());
    if (areas[largest] < kModelMinArea * whole)
        return std::nullopt;
    for (std::size_t i = 0; i < regions.size(); ++i) {
        if (i != largest && areas[i] > kModelRivalArea * areas[largest])
            return std::nullopt; // two pages, or one split: not one clear page
    }
    const std::vector<cv::Point>& outline = regions[largest];
    std::vector<cv::Point2f> hull;
    cv::convexHull(std::vector<cv::Point2f>(outline.begin(), outline.end()), hull, true);
    const std::optional<Corners> rough = fourCorners(hull);
    if (!rough)
        return std::nullopt;

    // Each side: on the photo's edge, on a line of edges along it, or
    // through the region's outline.
    const float cell = float(std::max(size.width, size.height)) / float(likelihood.cols);
    const float right = float(size.width) - 0.5f;
    const float bottom = float(size.height) - 0.5f;
    const Vec photoCorners[4] = {{-0.5f, -0.5f}, {right, -0.5f}, {right, bottom}, {-0.5f, bottom}};
    // Twice: the second time along the sides the first found, whose corners
    // are no longer cut.
    Candidate shape;
    Corners from = *rough;
    for (int pass = 0; pass < 2; ++pass) {
        std::array<Line, 4> sides;
        shape.photoEdge = -1;
        for (int i = 0; i < 4; ++i) {
            const Vec a = from[std::size_t(i)];
            const Vec b = from[std::size_t((i + 1) % 4)];
            bool onEdge = false;
            for (int e = 0; e < 4 && !onEdge; ++e) {
                const Line edge = Line::through(photoCorners[e], photoCorners[(e + 1) % 4]);
                if (edge.distance(a) < kModelEdgeReach * cell && edge.distance(b) < kModelEdgeReach * cell) {
                    sides[std::size_t(i)] = edge;
                    shape.photoEdge = shape.photoEdge == -1 ? i : -2;
                    onEdge = true;
                }
            }
            if (!onEdge) {
                const Line fitted = sideThrough(outline, a, b, kModelSideNear * cell);
                const Line* line = lineAlong(lines, fitted, onto(fitted, a), onto(fitted, b), kModelSnapReach * cell);
                sides[std::size_t(i)] = line ? *line : fitted;
            }
        }
        if (shape.photoEdge == -2)
            return std::nullopt; // a page over two of the photo's edges is no page the search knows
        for (int i = 0; i < 4; ++i) {
            const std::optional<Vec> corner = intersect(sides[std::size_t((i + 3) % 4)], sides[std::size_t(i)]);
            if (!corner || norm(*corner - (*rough)[i]) > kModelCornerMove * cell)
                return std::nullopt;
            shape.corners[std::size_t(i)] = *corner;
        }
        from = shape.corners;
    }
    if (area(shape.corners) <= 0)
        return std::nullopt;
    // Four sides fit the region: the shape covers it and little else.
    cv::Mat drawnShape(size, CV_8U, cv::Scalar(0));
    cv::Point outlineOfShape[4];
    for (int i = 0; i < 4; ++i)
        outlineOfShape[i] = {int(std::lround(shape.corners[std::size_t(i)].x)), int(std::lround(shape.corners[std::size_t(i)].y))};
    cv::fillConvexPoly(drawnShape, outlineOfShape, 4, cv::Scalar(255));
    const double covered = double(cv::countNonZero(drawnShape & page));
    const double either = double(cv::countNonZero(drawnShape | page));
    if (either <= 0 || covered / either < kModelFit)
        return std::nullopt;
    cv::Mat region;
    cv::threshold(likelihood, region, 0.5, 1.0, cv::THRESH_BINARY);
    shape.score = agreement(shape.corners, size, region);
    return shape;
}

} // namespace pagesearch
