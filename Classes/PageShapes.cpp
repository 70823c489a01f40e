#include "Classes/PageShapes.h"

#include "Classes/PageSearchTuning.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <optional>
#include <utility>

namespace pagesearch {
namespace {

// True when `line` runs through the block rather than around it.
bool cuts(const Line& line, const std::vector<Vec>& block)
{
    float low = 0;
    float high = 0;
    for (const Vec& p : block) {
        const float side = dot(line.n, p) - line.c;
        low = std::min(low, side);
        high = std::max(high, side);
    }
    return low < -kCutTolerance && high > kCutTolerance;
}

// The `keep` lines most likely to be a page's sides: those with the most edge
// on them; with a printed block, only lines around it, the nearer the better.
std::vector<Line> chooseLines(std::vector<Line> lines, const std::vector<Vec>& block, std::size_t keep)
{
    const float reach = block.empty() ? 0.0f : kTextReach * std::sqrt(std::abs(float(cv::contourArea(block))));
    std::vector<std::pair<float, std::size_t>> ranked;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        float weight = lines[i].support;
        if (!block.empty()) {
            if (cuts(lines[i], block))
                continue;
            float nearest = 1e9f;
            for (const Vec& p : block)
                nearest = std::min(nearest, lines[i].distance(p));
            weight *= std::exp(-nearest / std::max(reach, 1.0f));
        }
        ranked.emplace_back(weight, i);
    }
    std::sort(ranked.begin(), ranked.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    std::vector<Line> chosen;
    for (std::size_t i = 0; i < ranked.size() && i < keep; ++i)
        chosen.push_back(std::move(lines[ranked[i].second]));
    return chosen;
}

// True for a convex shape whose every angle lies between kMinCornerDegrees
// and kMaxCornerDegrees.
bool plausibleAngles(const Corners& q)
{
    const float minCos = std::cos(radians(kMaxCornerDegrees));
    const float maxCos = std::cos(radians(kMinCornerDegrees));
    for (int i = 0; i < 4; ++i) {
        const Vec prev = q[(i + 3) % 4] - q[i];
        const Vec next = q[(i + 1) % 4] - q[i];
        if (cross(next, prev) <= 0)
            return false;
        const float c = dot(prev, next) / std::max(norm(prev) * norm(next), 1e-6f);
        if (c < minCos || c > maxCos)
            return false;
    }
    return true;
}

// Measures how edges cover each side of `shape` and how far its lines go on
// past its corners. False when a side is shorter than `minSide` or has too
// little edge of its own: the shape is then only a guess between other lines.
bool measureSides(Candidate& shape, const std::vector<Line>& lines, float minSide)
{
    float coverage = 0;
    float overshoot = 0;
    float overshootMost = 0;
    int onEdge = 0;
    for (int i = 0; i < 4; ++i) {
        const Line& line = lines[std::size_t(shape.lines[i])];
        const Vec from = shape.corners[i];
        const Vec to = shape.corners[(i + 1) % 4];
        const float length = norm(to - from);
        if (length < minSide)
            return false;
        if (line.photoEdge) {
            // Where the page runs off the photo: no edge to see, and the
            // other three sides have to say it all.
            shape.photoEdge = i;
            ++onEdge;
            continue;
        }
        const float t0 = std::min(dot(line.d, from), dot(line.d, to));
        const float t1 = std::max(dot(line.d, from), dot(line.d, to));
        const float share = line.covered(t0, t1) / length;
        if (share < kMinSideCoverage)
            return false;
        // A page's edge ends at its corners; a shadow's or a pattern's edge
        // goes on.
        const float reach = kOvershootReach * length;
        const float past = (line.covered(t0 - reach, t0 - kOvershootGap * length) +
                            line.covered(t1 + kOvershootGap * length, t1 + reach)) /
                           length;
        overshoot += past;
        overshootMost = std::max(overshootMost, past);
        coverage += share;
    }
    if (onEdge > 1)
        return false;
    if (shape.photoEdge >= 0) {
        // A page running off the photo has its sides' edges running right up
        // to the photo's edge; sides ending short of it end at the page's own
        // corners, inside the photo.
        const int e = shape.photoEdge;
        // Each side meeting it: the side, its corner on the edge, its other corner.
        const std::array<int, 3> meeting[] = {{(e + 3) % 4, e, (e + 3) % 4}, {(e + 1) % 4, (e + 1) % 4, (e + 2) % 4}};
        for (const auto& [side, corner, other] : meeting) {
            const Line& line = lines[std::size_t(shape.lines[side])];
            const float at = dot(line.d, shape.corners[corner]);
            const float towards = dot(line.d, shape.corners[other]) - at;
            if (line.covered(at, at + kRunOffStretch * towards) < kRunOffCover * kRunOffStretch * std::abs(towards))
                return false;
        }
    }
    // The side on the photo's edge counts as covered as the others are.
    shape.coverage = coverage / float(4 - onEdge);
    shape.overshoot = overshoot / 4;
    shape.overshootMost = overshootMost;
    return true;
}

// Every four lines that can bound a page inside the image: two roughly
// opposite pairs, meeting at four corners in the image, convex, with angles a
// photo of a rectangle can have.
std::vector<Candidate> enumerateShapes(const std::vector<Line>& lines, cv::Size size)
{
    const float w = float(size.width);
    const float h = float(size.height);
    const float margin = kCornerMargin * std::max(w, h);
    const float minSide = kMinSideShare * std::min(w, h);
    const float minArea = kMinAreaShare * w * h;
    constexpr float kMaxOpposite = radians(kMaxOppositeDegrees);
    constexpr float kMinAdjacent = radians(kMinAdjacentDegrees);

    std::vector<std::pair<int, int>> pairs;
    for (int i = 0; i < int(lines.size()); ++i) {
        for (int j = i + 1; j < int(lines.size()); ++j) {
            if (angleBetween(lines[i], lines[j]) > kMaxOpposite)
                continue;
            // Far enough apart to hold a page between them.
            const Vec mid = lines[j].d * lines[j].spans.front().first + lines[j].n * lines[j].c;
            if (lines[i].distance(mid) < minSide)
                continue;
            pairs.emplace_back(i, j);
        }
    }

    // Where two lines can meet at a page's corner: far enough from parallel,
    // meeting in the image. Found once for every two lines, not once for
    // each of the thousands of shapes they are sides of.
    auto inside = [&](Vec p) { return p.x > -margin && p.y > -margin && p.x < w + margin && p.y < h + margin; };
    const std::size_t count = lines.size();
    std::vector<std::optional<Vec>> corners(count * count);
    for (std::size_t i = 0; i < count; ++i) {
        for (std::size_t j = i + 1; j < count; ++j) {
            if (angleBetween(lines[i], lines[j]) < kMinAdjacent)
                continue;
            const std::optional<Vec> meet = intersect(lines[i], lines[j]);
            if (meet && inside(*meet))
                corners[i * count + j] = corners[j * count + i] = meet;
        }
    }
    auto corner = [&](int i, int j) -> const std::optional<Vec>& { return corners[std::size_t(i) * count + std::size_t(j)]; };

    std::vector<Candidate> shapes;
    for (std::size_t p = 0; p < pairs.size(); ++p) {
        for (std::size_t q = p + 1; q < pairs.size(); ++q) {
            const auto [a, b] = pairs[p];
            const auto [c, d] = pairs[q];
            if (a == c || a == d || b == c || b == d)
                continue;
            const std::optional<Vec>& ac = corner(a, c);
            const std::optional<Vec>& cb = corner(c, b);
            const std::optional<Vec>& bd = corner(b, d);
            const std::optional<Vec>& da = corner(d, a);
            if (!ac || !cb || !bd || !da)
                continue;
            Candidate shape;
            shape.corners = {*ac, *cb, *bd, *da};
            shape.lines = {c, b, d, a};
            if (area(shape.corners) < 0) {
                shape.corners = {*ac, *da, *bd, *cb};
                shape.lines = {a, d, b, c};
            }
            if (area(shape.corners) < minArea || !plausibleAngles(shape.corners))
                continue;
            if (measureSides(shape, lines, minSide))
                shapes.push_back(shape);
        }
    }
    return shapes;
}

// How well edges outline `shape`: the share of its sides they cover, less the
// share its lines carry on past its corners. A page's sides, broken by a
// curl or by a sleeve laid over it, cover less than the long lines of a
// folder or a pattern do, but end where the page ends.
float outlined(const Candidate& shape)
{
    return std::max(0.0f, shape.coverage - shape.overshoot);
}

// The kShapesScored shapes of `lines` that edges outline best; with a
// printed block, only those holding it, the tighter the better.
std::vector<Candidate> bestOutlined(const std::vector<Line>& lines, cv::Size size, const std::vector<Vec>& block)
{
    std::vector<Candidate> shapes = enumerateShapes(lines, size);
    if (!block.empty()) {
        // Of two shapes round the print, the wider more likely takes in desk.
        const float printArea = std::abs(float(cv::contourArea(block)));
        shapes.erase(std::remove_if(shapes.begin(), shapes.end(), [&](const Candidate& c) { return !holds(c.corners, block); }),
                     shapes.end());
        for (Candidate& c : shapes)
            c.score = outlined(c) * std::sqrt(printArea / std::max(std::abs(area(c.corners)), 1.0f));
    } else {
        for (Candidate& c : shapes)
            c.score = outlined(c);
    }
    // Shapes running off the photo are kept apart, so that they never
    // crowd out the whole ones.
    const auto cut =
        std::stable_partition(shapes.begin(), shapes.end(), [](const Candidate& c) { return c.photoEdge < 0; });
    std::vector<Candidate> offPhoto(cut, shapes.end());
    shapes.erase(cut, shapes.end());
    auto keepBest = [](std::vector<Candidate>& set, std::size_t keep) {
        if (set.size() > keep) {
            std::partial_sort(set.begin(), set.begin() + std::ptrdiff_t(keep), set.end(),
                              [](const Candidate& a, const Candidate& b) { return a.score > b.score; });
            set.resize(keep);
        }
    };
    keepBest(shapes, kShapesScored);
    keepBest(offPhoto, kOffPhotoShapesScored);
    shapes.insert(shapes.end(), offPhoto.begin(), offPhoto.end());
    return shapes;
}

} // namespace

bool holds(const Corners& q, const std::vector<Vec>& block)
{
    for (int i = 0; i < 4; ++i) {
        const Vec from = q[std::size_t(i)];
        const Vec d = q[std::size_t((i + 1) % 4)] - from;
        const Vec inward = Vec{-d.y, d.x} * (1.0f / std::max(norm(d), 1e-6f));
        for (const Vec& p : block) {
            if (dot(p - from, inward) < -kHoldTolerance)
                return false;
        }
    }
    return true;
}

// `lines` with the photo's four edges (through the outer edges of its
// pixels) added: a page running off the photo has one side there.
std::vector<Line> withPhotoEdges(std::vector<Line> lines, cv::Size size)
{
    const float right = float(size.width) - 0.5f;
    const float bottom = float(size.height) - 0.5f;
    const std::pair<Vec, Vec> edges[] = {{{-0.5f, -0.5f}, {right, -0.5f}},
                                         {{right, -0.5f}, {right, bottom}},
                                         {{right, bottom}, {-0.5f, bottom}},
                                         {{-0.5f, bottom}, {-0.5f, -0.5f}}};
    for (const auto& [a, b] : edges) {
        Line edge = Line::through(a, b);
        edge.addSpan(a, b);
        edge.finish();
        edge.photoEdge = true;
        lines.push_back(std::move(edge));
    }
    return lines;
}

std::vector<Candidate> proposeShapes(const std::vector<Line>& lines, cv::Size size, const std::vector<Vec>& block,
                                     platform::WorkerPool& cores)
{
    // The two sets of lines share nothing, so a free core makes the second.
    const std::vector<Vec> noBlock;
    std::vector<Candidate> sets[2];
    cores.run(block.empty() ? 1 : 2, [&](int set) {
        const std::vector<Vec>& around = set == 0 ? noBlock : block;
        sets[set] = bestOutlined(withPhotoEdges(chooseLines(lines, around, kLinesKept), size), size, around);
    });
    sets[0].insert(sets[0].end(), sets[1].begin(), sets[1].end());
    return std::move(sets[0]);
}

} // namespace pagesearch
