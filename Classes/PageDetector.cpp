#include "Classes/PageDetector.h"

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <array>
#include <cmath>
#include <future>
#include <utility>
#include <vector>

namespace {

using Vec = cv::Point2f;
using Corners = std::array<Vec, 4>;

constexpr float kPi = 3.14159265358979f;

float dot(Vec a, Vec b) { return a.x * b.x + a.y * b.y; }
float cross(Vec a, Vec b) { return a.x * b.y - a.y * b.x; }
float norm(Vec a) { return std::sqrt(dot(a, a)); }

// -- Lines ----------------------------------------------------------------------

// An infinite line n . p = c (n a unit normal, d = the unit direction) with the
// stretches of it that edges were found on, as positions t = d . p.
struct Line {
    Vec d;
    Vec n;
    float c = 0;
    float angle = 0; // of d, in [0, pi)
    std::vector<std::pair<float, float>> spans;
    float support = 0; // length covered by the spans, overlaps counted once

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

    // Sorts and joins the spans, so coverage needs one pass.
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
        support = 0;
        for (const auto& s : spans)
            support += s.second - s.first;
    }

    // The length of [t0, t1] that edges cover.
    float covered(float t0, float t1) const
    {
        if (t0 > t1)
            std::swap(t0, t1);
        float sum = 0;
        for (const auto& s : spans)
            sum += std::max(0.0f, std::min(t1, s.second) - std::max(t0, s.first));
        return sum;
    }
};

float angleBetween(const Line& a, const Line& b)
{
    float diff = std::abs(a.angle - b.angle);
    if (diff > kPi / 2)
        diff = kPi - diff;
    return diff;
}

std::optional<Vec> intersect(const Line& a, const Line& b)
{
    const float det = a.n.x * b.n.y - a.n.y * b.n.x;
    if (std::abs(det) < 1e-4f)
        return std::nullopt;
    return Vec{(a.c * b.n.y - a.n.y * b.c) / det, (a.n.x * b.c - a.c * b.n.x) / det};
}

// Straight edges of one channel, as segments at least `minLength` long.
void findSegments(const cv::Mat& channel, float minLength, std::vector<cv::Vec4f>& out)
{
    // A detector per call: they keep scratch state, and threads share nothing.
    cv::Ptr<cv::LineSegmentDetector> lsd = cv::createLineSegmentDetector(cv::LSD_REFINE_NONE);
    std::vector<cv::Vec4f> found;
    lsd->detect(channel, found);
    for (const cv::Vec4f& s : found) {
        if (std::hypot(s[2] - s[0], s[3] - s[1]) >= minLength)
            out.push_back(s);
    }
}

// Joins segments that lie on one line (a page's edge broken by a thumb, a
// shadow or a change of desk colour is still one edge).
std::vector<Line> joinIntoLines(std::vector<cv::Vec4f> segments)
{
    std::sort(segments.begin(), segments.end(), [](const cv::Vec4f& a, const cv::Vec4f& b) {
        return std::hypot(a[2] - a[0], a[3] - a[1]) > std::hypot(b[2] - b[0], b[3] - b[1]);
    });
    constexpr float kMaxAngle = 2.5f * kPi / 180;
    constexpr float kMaxOffset = 2.0f;
    std::vector<Line> lines;
    for (const cv::Vec4f& s : segments) {
        const Vec a{s[0], s[1]};
        const Vec b{s[2], s[3]};
        const Line own = Line::through(a, b);
        bool joined = false;
        for (Line& line : lines) {
            if (angleBetween(line, own) < kMaxAngle && line.distance(a) < kMaxOffset && line.distance(b) < kMaxOffset) {
                line.addSpan(a, b);
                joined = true;
                break;
            }
        }
        if (!joined) {
            lines.push_back(own);
            lines.back().addSpan(a, b);
        }
    }
    for (Line& line : lines)
        line.finish();
    return lines;
}

// -- The printed block ------------------------------------------------------------

// The outline (convex hull) of the block of text on the page, from `ink` (the
// darkest small marks), or nothing when there is no such block. Text lies on
// the page, so the page's sides pass around it, never through it, and the
// page holds all of it.
std::vector<Vec> findTextBlock(const cv::Mat& ink)
{
    // Marks a few pixels apart join into blocks: words into lines, lines
    // into paragraphs.
    cv::Mat closed;
    cv::morphologyEx(ink, closed, cv::MORPH_CLOSE, cv::getStructuringElement(cv::MORPH_RECT, {9, 9}));
    cv::Mat blocks, stats, centres;
    const int blockCount = cv::connectedComponentsWithStats(closed, blocks, stats, centres, 8, CV_32S);
    cv::Mat marks;
    const int markCount = cv::connectedComponents(ink, marks, 8, CV_32S);
    // Text is many small marks; a notebook's rules or a busy desk's lines are
    // a few long ones. The block with the most marks is the text.
    std::vector<int> perBlock(std::size_t(blockCount), 0);
    std::vector<bool> counted(std::size_t(markCount), false);
    for (int y = 0; y < ink.rows; ++y) {
        const int* mark = marks.ptr<int>(y);
        const int* block = blocks.ptr<int>(y);
        for (int x = 0; x < ink.cols; ++x) {
            if (mark[x] > 0 && !counted[std::size_t(mark[x])]) {
                counted[std::size_t(mark[x])] = true;
                ++perBlock[std::size_t(block[x])];
            }
        }
    }
    constexpr int kMinMarks = 8;
    int best = 0;
    for (int i = 1; i < blockCount; ++i) {
        if (perBlock[std::size_t(i)] > perBlock[std::size_t(best)])
            best = i;
    }
    if (best == 0 || perBlock[std::size_t(best)] < kMinMarks)
        return {};
    // Paragraphs further apart than the joining closes are one text: blocks
    // of a few marks or more near the text's box join it.
    auto boxOf = [&](int i) {
        return cv::Rect(stats.at<int>(i, cv::CC_STAT_LEFT), stats.at<int>(i, cv::CC_STAT_TOP),
                        stats.at<int>(i, cv::CC_STAT_WIDTH), stats.at<int>(i, cv::CC_STAT_HEIGHT));
    };
    std::vector<int> text{best};
    std::vector<bool> inText(std::size_t(blockCount), false);
    inText[std::size_t(best)] = true;
    cv::Rect textBox = boxOf(best);
    for (bool grew = true; grew;) {
        grew = false;
        const int gap = std::max(textBox.width, textBox.height) / 6;
        const cv::Rect reach(textBox.x - gap, textBox.y - gap, textBox.width + 2 * gap, textBox.height + 2 * gap);
        for (int i = 1; i < blockCount; ++i) {
            if (perBlock[std::size_t(i)] < 3 || inText[std::size_t(i)] || (boxOf(i) & reach).empty())
                continue;
            inText[std::size_t(i)] = true;
            text.push_back(i);
            textBox |= boxOf(i);
            grew = true;
        }
    }
    // The hull of the blocks' outlines, not of all their pixels: the same,
    // and far quicker where a fine pattern joins into one large block.
    std::vector<cv::Point> points;
    for (int i : text) {
        const cv::Rect box = boxOf(i);
        std::vector<std::vector<cv::Point>> outlines;
        cv::findContours(blocks(box) == i, outlines, cv::RETR_EXTERNAL, cv::CHAIN_APPROX_SIMPLE, box.tl());
        for (const auto& outline : outlines)
            points.insert(points.end(), outline.begin(), outline.end());
    }
    std::vector<cv::Point> hull;
    cv::convexHull(points, hull);
    return {hull.begin(), hull.end()};
}

// True when `line` runs through the block rather than around it.
bool cuts(const Line& line, const std::vector<Vec>& block)
{
    constexpr float kTolerance = 1.5f;
    float low = 0;
    float high = 0;
    for (const Vec& p : block) {
        const float side = dot(line.n, p) - line.c;
        low = std::min(low, side);
        high = std::max(high, side);
    }
    return low < -kTolerance && high > kTolerance;
}

// The `keep` lines most likely to be a page's sides: those with the most edge
// on them; with a printed block, only lines around it, the nearer the better.
std::vector<Line> chooseLines(std::vector<Line> lines, const std::vector<Vec>& block, std::size_t keep)
{
    const float reach = block.empty() ? 0.0f : 0.5f * std::sqrt(std::abs(float(cv::contourArea(block))));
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

// True when the shape (clockwise as seen) holds every point of `block`.
bool holds(const std::array<Vec, 4>& q, const std::vector<Vec>& block)
{
    for (int i = 0; i < 4; ++i) {
        const Vec from = q[std::size_t(i)];
        const Vec d = q[std::size_t((i + 1) % 4)] - from;
        const Vec inward = Vec{-d.y, d.x} * (1.0f / std::max(norm(d), 1e-6f));
        for (const Vec& p : block) {
            if (dot(p - from, inward) < -1.5f)
                return false;
        }
    }
    return true;
}

// -- Shapes ---------------------------------------------------------------------

struct Candidate {
    Corners corners;        // in order around the shape, clockwise as seen
    std::array<int, 4> lines; // line of the side from corner i to corner i + 1
    float coverage = 0;     // mean share of each side that edges cover
    float overshoot = 0;    // mean share of each side's length its line goes on past the corners
    float overshootMost = 0; // the same for the side whose line goes on most
    float score = 0;
};

float area(const Corners& q)
{
    float sum = 0;
    for (int i = 0; i < 4; ++i)
        sum += cross(q[i], q[(i + 1) % 4]);
    return 0.5f * sum;
}

// True for a convex shape whose every angle lies between 35 and 145 degrees.
bool plausibleAngles(const Corners& q)
{
    const float minCos = std::cos(145.0f * kPi / 180);
    const float maxCos = std::cos(35.0f * kPi / 180);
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

double overlap(const Corners& a, const Corners& b)
{
    std::vector<cv::Point2f> pa(a.begin(), a.end());
    std::vector<cv::Point2f> pb(b.begin(), b.end());
    std::vector<cv::Point2f> inter;
    const double shared = cv::intersectConvexConvex(pa, pb, inter, true);
    const double whole = std::abs(area(a)) + std::abs(area(b)) - shared;
    return whole > 0 ? shared / whole : 0;
}

// Every four lines that can bound a page inside the image: two roughly
// opposite pairs, meeting at four corners in the image, convex, with angles a
// photo of a rectangle can have.
std::vector<Candidate> enumerateShapes(const std::vector<Line>& lines, cv::Size size)
{
    const float w = float(size.width);
    const float h = float(size.height);
    const float margin = 0.02f * std::max(w, h);
    const float minSide = 0.06f * std::min(w, h);
    const float minArea = 0.01f * w * h;
    constexpr float kMaxOpposite = 35 * kPi / 180;
    constexpr float kMinAdjacent = 40 * kPi / 180;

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

    auto inside = [&](Vec p) { return p.x > -margin && p.y > -margin && p.x < w + margin && p.y < h + margin; };
    std::vector<Candidate> shapes;
    for (std::size_t p = 0; p < pairs.size(); ++p) {
        for (std::size_t q = p + 1; q < pairs.size(); ++q) {
            const auto [a, b] = pairs[p];
            const auto [c, d] = pairs[q];
            if (a == c || a == d || b == c || b == d)
                continue;
            if (angleBetween(lines[a], lines[c]) < kMinAdjacent || angleBetween(lines[a], lines[d]) < kMinAdjacent ||
                angleBetween(lines[b], lines[c]) < kMinAdjacent || angleBetween(lines[b], lines[d]) < kMinAdjacent)
                continue;
            const auto ac = intersect(lines[a], lines[c]);
            const auto cb = intersect(lines[c], lines[b]);
            const auto bd = intersect(lines[b], lines[d]);
            const auto da = intersect(lines[d], lines[a]);
            if (!ac || !cb || !bd || !da || !inside(*ac) || !inside(*cb) || !inside(*bd) || !inside(*da))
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
            float coverage = 0;
            float overshoot = 0;
            float overshootMost = 0;
            float least = 1;
            bool tooShort = false;
            for (int i = 0; i < 4; ++i) {
                const Line& line = lines[std::size_t(shape.lines[i])];
                const Vec from = shape.corners[i];
                const Vec to = shape.corners[(i + 1) % 4];
                const float length = norm(to - from);
                if (length < minSide) {
                    tooShort = true;
                    break;
                }
                const float t0 = std::min(dot(line.d, from), dot(line.d, to));
                const float t1 = std::max(dot(line.d, from), dot(line.d, to));
                const float share = line.covered(t0, t1) / length;
                // A page's edge ends at its corners; a shadow's or a
                // pattern's edge goes on.
                const float reach = 0.3f * length;
                const float past = (line.covered(t0 - reach, t0 - 0.03f * length) + line.covered(t1 + 0.03f * length, t1 + reach)) / length;
                overshoot += past;
                overshootMost = std::max(overshootMost, past);
                coverage += share;
                least = std::min(least, share);
            }
            // Every side must have some edge of its own, or the shape is
            // only a guess between other lines.
            if (tooShort || least < 0.2f)
                continue;
            shape.coverage = coverage / 4;
            shape.overshoot = overshoot / 4;
            shape.overshootMost = overshootMost;
            shapes.push_back(shape);
        }
    }
    return shapes;
}

// The shapes worth scoring on the picture: those whose sides edges cover
// best; with a printed block, only those holding it, the tighter the better.
std::vector<Candidate> proposeShapes(const std::vector<Line>& lines, cv::Size size, const std::vector<Vec>& block)
{
    constexpr std::size_t kScored = 80;
    std::vector<Candidate> shapes = enumerateShapes(lines, size);
    if (!block.empty()) {
        // Of two shapes round the print, the wider more likely takes in desk.
        const float printArea = std::abs(float(cv::contourArea(block)));
        shapes.erase(std::remove_if(shapes.begin(), shapes.end(), [&](const Candidate& c) { return !holds(c.corners, block); }),
                     shapes.end());
        for (Candidate& c : shapes)
            c.score = c.coverage * std::sqrt(printArea / std::max(std::abs(area(c.corners)), 1.0f));
    } else {
        for (Candidate& c : shapes)
            c.score = c.coverage;
    }
    if (shapes.size() > kScored) {
        std::partial_sort(shapes.begin(), shapes.begin() + kScored, shapes.end(),
                          [](const Candidate& a, const Candidate& b) { return a.score > b.score; });
        shapes.resize(kScored);
    }
    return shapes;
}

// -- Scoring on the analysis copy -----------------------------------------------

struct Analysis {
    cv::Mat lab;   // 8-bit Lab
    cv::Mat print; // 255 where a small dark mark (print) is, else 0
};

cv::Vec3b labAt(const cv::Mat& lab, Vec p)
{
    const int x = std::clamp(int(std::lround(p.x)), 0, lab.cols - 1);
    const int y = std::clamp(int(std::lround(p.y)), 0, lab.rows - 1);
    return lab.at<cv::Vec3b>(y, x);
}

// How different two Lab colours are; colour counts double, since a shadow
// changes mostly brightness and a desk mostly colour.
float difference(cv::Vec3b a, cv::Vec3b b)
{
    const float dl = float(a[0]) - float(b[0]);
    const float da = 2.0f * (float(a[1]) - float(b[1]));
    const float db = 2.0f * (float(a[2]) - float(b[2]));
    return std::sqrt(dl * dl + da * da + db * db);
}

float median(std::vector<float> values)
{
    if (values.empty())
        return 0;
    auto mid = values.begin() + std::ptrdiff_t(values.size() / 2);
    std::nth_element(values.begin(), mid, values.end());
    return *mid;
}

// The score of a shape from the picture itself: contrast along every side,
// one paper colour along the inside of its border, print inside, and size.
float scoreShape(const Corners& q, const Analysis& a)
{
    constexpr float kOffset = 2.5f;
    constexpr float kContrast = 8.0f;
    std::array<float, 4> sides{};
    std::array<int, 4> marginMarks{};
    std::array<int, 4> marginSamples{};
    std::vector<float> insideL, insideA, insideB;
    // The blank margin is narrower on a narrow page (a receipt is printed
    // nearly to its edges), so it is looked for nearer the edge there.
    const float narrowest = std::min(std::min(norm(q[1] - q[0]), norm(q[2] - q[3])), std::min(norm(q[3] - q[0]), norm(q[2] - q[1])));
    const float marginScale = std::min(1.0f, narrowest / 150.0f);
    for (int i = 0; i < 4; ++i) {
        const Vec from = q[i];
        const Vec to = q[(i + 1) % 4];
        const float length = norm(to - from);
        const Vec d = (to - from) * (1.0f / length);
        const Vec inward{-d.y, d.x}; // clockwise as seen: the inside is on the right
        const int n = std::max(12, int(length / 2));
        int supported = 0;
        for (int k = 0; k < n; ++k) {
            const float t = 0.04f + 0.92f * (float(k) + 0.5f) / float(n);
            const Vec p = from + (to - from) * t;
            const cv::Vec3b in = labAt(a.lab, p + inward * kOffset);
            const cv::Vec3b out = labAt(a.lab, p - inward * kOffset);
            if (difference(in, out) > kContrast)
                ++supported;
            const cv::Vec3b border = labAt(a.lab, p + inward * (2 * kOffset));
            // A page has a blank margin inside its edges; a shadow's edge
            // across the page has print right beside it.
            if (t > 0.12f && t < 0.88f) {
                ++marginSamples[std::size_t(i)];
                for (float depth : {3.0f, 5.0f, 7.0f}) {
                    const Vec m = p + inward * (depth * marginScale);
                    const int mx = std::clamp(int(m.x), 0, a.print.cols - 1);
                    const int my = std::clamp(int(m.y), 0, a.print.rows - 1);
                    if (a.print.at<std::uint8_t>(my, mx)) {
                        ++marginMarks[std::size_t(i)];
                        break;
                    }
                }
            }
            insideL.push_back(border[0]);
            insideA.push_back(border[1]);
            insideB.push_back(border[2]);
        }
        sides[std::size_t(i)] = float(supported) / float(n);
    }
    float mean = 0;
    float least = 1;
    for (float s : sides) {
        mean += s / 4;
        least = std::min(least, s);
    }
    const float side = 0.5f * mean + 0.5f * least;

    // Paper: the inside of the border is one colour, light and nearly grey;
    // shadows may darken part of it to under half, but rarely change its
    // colour.
    const float mL = median(insideL);
    const float mA = median(insideA);
    const float mB = median(insideB);
    int alike = 0;
    for (std::size_t k = 0; k < insideL.size(); ++k) {
        if (std::abs(insideA[k] - mA) < 8 && std::abs(insideB[k] - mB) < 8 && insideL[k] > 0.45f * mL &&
            insideL[k] < 2.4f * mL)
            ++alike;
    }
    const float uniform = float(alike) / float(std::max<std::size_t>(1, insideL.size()));
    const float tint = std::hypot(mA - 128, mB - 128);
    const float grey = std::clamp(1.0f - (tint - 12.0f) / 30.0f, 0.3f, 1.0f);
    const float light = std::clamp((mL - 60.0f) / 80.0f, 0.3f, 1.0f);
    const float paper = uniform * grey * light;

    // Print: small dark marks on a grid over the inside, away from the border.
    int marks = 0;
    int paperInside = 0;
    constexpr int kGrid = 24;
    for (int v = 0; v < kGrid; ++v) {
        const float tv = 0.1f + 0.8f * (float(v) + 0.5f) / kGrid;
        const Vec left = q[0] + (q[3] - q[0]) * tv;
        const Vec right = q[1] + (q[2] - q[1]) * tv;
        for (int u = 0; u < kGrid; ++u) {
            const float tu = 0.1f + 0.8f * (float(u) + 0.5f) / kGrid;
            const Vec p = left + (right - left) * tu;
            const int x = std::clamp(int(p.x), 0, a.print.cols - 1);
            const int y = std::clamp(int(p.y), 0, a.print.rows - 1);
            if (a.print.at<std::uint8_t>(y, x)) {
                ++marks;
            } else {
                const cv::Vec3b c = a.lab.at<cv::Vec3b>(y, x);
                if (std::abs(float(c[1]) - mA) < 8 && std::abs(float(c[2]) - mB) < 8)
                    ++paperInside;
            }
        }
    }
    const float printed = std::min(1.0f, float(marks) / (0.04f * kGrid * kGrid));
    // The inside is one sheet: a shape that takes in desk or another card is not the page.
    const float oneSheet = float(paperInside) / float(std::max(1, kGrid * kGrid - marks));

    float inkyMargin = 0;
    for (int i = 0; i < 4; ++i)
        inkyMargin = std::max(inkyMargin, float(marginMarks[std::size_t(i)]) / float(std::max(1, marginSamples[std::size_t(i)])));
    const float margins = 1 - std::clamp(4 * (inkyMargin - 0.03f), 0.0f, 0.7f);

    // Paper from a square to a long receipt; a thin strip is a piece of something.
    const float across = 0.5f * (norm(q[1] - q[0]) + norm(q[2] - q[3]));
    const float down = 0.5f * (norm(q[3] - q[0]) + norm(q[2] - q[1]));
    const float elongation = std::max(across, down) / std::max(1.0f, std::min(across, down));
    const float shape = elongation > 3.3f ? 0.5f : 1.0f;

    const float share = std::abs(area(q)) / float(a.lab.cols * a.lab.rows) * shape * shape;
    // A blank sheet beside a small receipt has cleaner sides than the receipt
    // under a thumb, so a shape without print must do clearly better to win.
    return side * (0.4f + 0.6f * paper) * (0.4f + 0.6f * printed) * margins * (0.3f + 0.7f * oneSheet) * shape *
           std::pow(share, 0.1f);
}

// -- Placing the sides precisely ------------------------------------------------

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

// Places each side of `q` (in the larger copy's pixels) on the strongest
// change from the desk's colour to the page's within `reach` of it, fits a
// line through those places, and returns the corners where the lines meet.
// A side without enough clear change keeps its place.
Corners refine(const Corners& q, const cv::Mat& bgra, float reach)
{
    std::array<std::optional<Line>, 4> fitted;
    for (int i = 0; i < 4; ++i) {
        const Vec from = q[i];
        const Vec to = q[(i + 1) % 4];
        const float length = norm(to - from);
        const Vec d = (to - from) * (1.0f / length);
        const Vec inward{-d.y, d.x};
        const int n = std::clamp(int(length / 3), 16, 240);
        const float away = reach + 2;
        cv::Vec3f in(0, 0, 0), out(0, 0, 0);
        for (int k = 0; k < n; ++k) {
            const Vec p = from + (to - from) * (0.1f + 0.8f * float(k) / float(n - 1));
            in += colourAt(bgra, p + inward * away);
            out += colourAt(bgra, p - inward * away);
        }
        in *= 1.0f / float(n);
        out *= 1.0f / float(n);
        const cv::Vec3f v = in - out;
        const float vv = v.dot(v);
        if (vv < 100)
            continue;
        constexpr float kStep = 0.5f;
        const int steps = int(reach / kStep);
        std::vector<cv::Point2f> found;
        std::vector<float> profile(std::size_t(2 * steps + 1));
        for (int k = 0; k < n; ++k) {
            const Vec p = from + (to - from) * (0.1f + 0.8f * float(k) / float(n - 1));
            for (int s = -steps; s <= steps; ++s)
                profile[std::size_t(s + steps)] = (colourAt(bgra, p + inward * (float(s) * kStep)) - out).dot(v) / vv;
            // The steepest rise from desk to page, over one pixel.
            int best = -1;
            float rise = 0.3f;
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
            const float shift = curve < 0 ? 0.5f * (gm - gp) / curve : 0;
            const float offset = (float(best - steps) + std::clamp(shift, -0.5f, 0.5f)) * kStep;
            found.push_back(p + inward * offset);
        }
        if (found.size() < std::size_t(n) / 3)
            continue;
        cv::Vec4f fit;
        cv::fitLine(found, fit, cv::DIST_HUBER, 0, 0.01, 0.01);
        fitted[std::size_t(i)] = Line::through({fit[2], fit[3]}, {fit[2] + fit[0], fit[3] + fit[1]});
    }
    Corners result = q;
    for (int i = 0; i < 4; ++i) {
        const auto& before = fitted[std::size_t((i + 3) % 4)];
        const auto& after = fitted[std::size_t(i)];
        if (!before || !after)
            continue;
        const auto corner = intersect(*before, *after);
        if (corner && norm(*corner - q[i]) < 2 * reach)
            result[i] = *corner;
    }
    return result;
}

// Handle order: clockwise as seen, starting at the corner nearest the top left.
platform::Quad handleOrder(const Corners& q, float sx, float sy)
{
    int first = 0;
    for (int i = 1; i < 4; ++i) {
        if (q[i].x + q[i].y < q[first].x + q[first].y)
            first = i;
    }
    platform::Quad out;
    for (int i = 0; i < 4; ++i) {
        const Vec p = q[(first + i) % 4];
        // Pixel centres of the copy to the photo's pixel edges.
        out[std::size_t(i)] = {(p.x + 0.5f) * sx, (p.y + 0.5f) * sy};
    }
    return out;
}

// `source` reduced to `target` pixels. An area reduction by a whole factor
// costs a few milliseconds for a 12-megapixel photo, one by any other factor
// ten times as much, so the whole factor is taken first (a block cut by the
// photo's edge moves the result by less than a pixel) and the rest, less than
// a factor of two, is a bilinear one.
cv::Mat reduce(const cv::Mat& source, cv::Size target)
{
    cv::Mat reduced = source;
    const int factor = std::min(source.cols / target.width, source.rows / target.height);
    if (factor >= 2) {
        cv::Mat boxed;
        cv::resize(source, boxed, cv::Size(), 1.0 / factor, 1.0 / factor, cv::INTER_AREA);
        reduced = boxed;
    }
    if (reduced.size() != target) {
        cv::Mat scaled;
        cv::resize(reduced, scaled, target, 0, 0, reduced.cols > target.width ? cv::INTER_LINEAR : cv::INTER_AREA);
        reduced = scaled;
    }
    return reduced;
}

// An upright copy of `photo` of `upright` pixels (width x height as
// displayed), BGRA. The stored pixels are reduced first, so that only the
// small copy is turned.
cv::Mat uprightCopy(const platform::Image& photo, cv::Size upright)
{
    using platform::ImageOrientation;
    const QImage& pixels = photo.pixels();
    const cv::Mat stored(pixels.height(), pixels.width(), CV_8UC4, const_cast<uchar*>(pixels.constBits()),
                         std::size_t(pixels.bytesPerLine()));
    const ImageOrientation orientation = photo.orientation();
    const cv::Size target = platform::isQuarterTurn(orientation) ? cv::Size(upright.height, upright.width) : upright;
    const cv::Mat reduced = reduce(stored, target);
    cv::Mat turned;
    switch (orientation) {
    case ImageOrientation::Up:
        return reduced;
    case ImageOrientation::Down:
        cv::rotate(reduced, turned, cv::ROTATE_180);
        break;
    case ImageOrientation::Left:
        cv::rotate(reduced, turned, cv::ROTATE_90_COUNTERCLOCKWISE);
        break;
    case ImageOrientation::Right:
        cv::rotate(reduced, turned, cv::ROTATE_90_CLOCKWISE);
        break;
    case ImageOrientation::UpMirrored:
        cv::flip(reduced, turned, 1);
        break;
    case ImageOrientation::DownMirrored:
        cv::flip(reduced, turned, 0);
        break;
    case ImageOrientation::LeftMirrored:
        cv::transpose(reduced, turned);
        break;
    case ImageOrientation::RightMirrored: {
        cv::Mat across;
        cv::transpose(reduced, across);
        cv::flip(across, turned, -1);
        break;
    }
    }
    return turned;
}

// The search on `large`, an upright BGRA copy of a photo of `photoSize`
// pixels; `large` is only read.
std::optional<DetectedPage> detectIn(cv::Mat large, platform::Size photoSize)
{
    const int longest = std::max(large.cols, large.rows);
    if (longest > PageDetector::kRefineSize) {
        const double s = double(PageDetector::kRefineSize) / longest;
        large = reduce(large, cv::Size(std::max(1, int(std::lround(large.cols * s))), std::max(1, int(std::lround(large.rows * s)))));
    }

    const double toAnalysis = std::min(1.0, double(PageDetector::kAnalysisSize) / std::max(large.cols, large.rows));
    // Area reductions all the way, since the shapes' scores were tuned on
    // them (a bilinear step moves which shape wins on some photos); halving
    // first takes half the time of one reduction by the odd factor.
    cv::Mat small;
    const cv::Size analysisSize(int(std::lround(large.cols * toAnalysis)), int(std::lround(large.rows * toAnalysis)));
    if (large.cols >= 2 * analysisSize.width && large.rows >= 2 * analysisSize.height) {
        cv::Mat half;
        cv::resize(large, half, cv::Size(), 0.5, 0.5, cv::INTER_AREA);
        cv::resize(half, small, analysisSize, 0, 0, cv::INTER_AREA);
    } else {
        cv::resize(large, small, analysisSize, 0, 0, cv::INTER_AREA);
    }
    Analysis analysis;
    cv::Mat bgr;
    cv::cvtColor(small, bgr, cv::COLOR_BGRA2BGR);
    cv::cvtColor(bgr, analysis.lab, cv::COLOR_BGR2Lab);
    std::vector<cv::Mat> channels;
    cv::split(analysis.lab, channels);
    cv::Mat blackhat;
    cv::morphologyEx(channels[0], blackhat, cv::MORPH_BLACKHAT, cv::getStructuringElement(cv::MORPH_RECT, {7, 7}));
    cv::threshold(blackhat, analysis.print, 18, 255, cv::THRESH_BINARY);

    // Edges in brightness evened out region by region, so that a page's edge
    // in a shadow or on a desk nearly as light as the page stands out as well
    // as one in full light; and in the blue-yellow axis stretched, so a white
    // page on a light wooden desk still has an edge. The red-green axis adds
    // time and, on the photos measured, no page.
    const float minLength = 0.03f * float(std::max(small.cols, small.rows));
    // The two searches take most of the time and share nothing, so the
    // colour one runs beside the other.
    std::vector<cv::Vec4f> segments;
    std::vector<cv::Vec4f> colourSegments;
    cv::Mat stretched;
    channels[2].convertTo(stretched, CV_8U, 3.0, -3.0 * 128 + 128);
    // get() hands a failure (out of memory) to the caller; if this thread's
    // search fails first, the future waits for the other before it goes.
    std::future<void> colour =
        std::async(std::launch::async, [&] { findSegments(stretched, minLength, colourSegments); });
    cv::Mat evened;
    cv::createCLAHE(2.5, cv::Size(3, 3))->apply(channels[0], evened);
    findSegments(evened, minLength, segments);
    colour.get();
    segments.insert(segments.end(), colourSegments.begin(), colourSegments.end());
    const std::vector<Line> lines = joinIntoLines(std::move(segments));

    // Shapes from the lines with the most edge on them, and, where there is
    // text, from the lines around it: on a checked cloth or a busy desk the
    // longest lines are the desk's.
    cv::Mat ink;
    cv::threshold(blackhat, ink, 40, 255, cv::THRESH_BINARY);
    const std::vector<Vec> block = findTextBlock(ink);
    std::vector<Candidate> shapes = proposeShapes(chooseLines(lines, {}, 40), small.size(), {});
    if (!block.empty()) {
        std::vector<Candidate> around = proposeShapes(chooseLines(lines, block, 40), small.size(), block);
        shapes.insert(shapes.end(), around.begin(), around.end());
    }
    if (shapes.empty())
        return std::nullopt;

    // A page cut short by a shadow's or another sheet's edge across it has two
    // sides whose lines go on past its corners, and a shape stretched to a
    // shadow's edge has one line going on far at both ends, so lines that go
    // on weigh heavily: the whole page has none.
    for (Candidate& shape : shapes)
        shape.score = scoreShape(shape.corners, analysis) * (0.6f + 0.4f * shape.coverage) *
                      (1 - std::min(0.6f, 2 * shape.overshoot)) *
                      (1 - std::min(0.6f, shape.overshootMost));
    std::sort(shapes.begin(), shapes.end(), [](const Candidate& a, const Candidate& b) { return a.score > b.score; });
    const Candidate& best = shapes.front();

    // A different shape nearly as good means the picture does not say which
    // is the page.
    float rival = 0;
    for (std::size_t i = 1; i < shapes.size(); ++i) {
        if (overlap(shapes[i].corners, best.corners) < 0.9) {
            rival = shapes[i].score;
            break;
        }
    }
    const float margin = std::clamp((best.score - rival) / std::max(0.15f * best.score, 1e-6f), 0.0f, 1.0f);
    const float confidence = std::clamp(best.score * 1.4f, 0.0f, 1.0f) * (0.55f + 0.45f * margin);
    if (confidence < PageDetector::kMinConfidence)
        return std::nullopt;

    // To the larger copy, and the sides placed precisely there.
    const float up = float(large.cols) / float(small.cols);
    Corners corners;
    for (int i = 0; i < 4; ++i)
        corners[std::size_t(i)] = (best.corners[std::size_t(i)] + Vec(0.5f, 0.5f)) * up - Vec(0.5f, 0.5f);
    corners = refine(corners, large, std::max(3.0f, 1.5f * up));

    DetectedPage page;
    page.corners = handleOrder(corners, photoSize.width / float(large.cols), photoSize.height / float(large.rows));
    page.confidence = confidence;
    return page;
}

} // namespace

std::optional<DetectedPage> PageDetector::detect(const platform::Image& photo)
{
    const platform::Size size = photo.size();
    const float longer = std::max(size.width, size.height);
    if (!(longer >= 64))
        return std::nullopt;
    const float scale = std::min(1.0f, float(kRefineSize) / longer);
    const cv::Size copy(std::max(1, int(std::lround(size.width * scale))), std::max(1, int(std::lround(size.height * scale))));
    if (copy.width < 64 || copy.height < 64)
        return std::nullopt;
    try {
        return detectIn(uprightCopy(photo, copy), size);
    } catch (...) {
        // Out of memory, or the image library refusing: the search is only
        // a help, so the user starts from the usual corners.
        return std::nullopt;
    }
}

std::optional<DetectedPage> PageDetector::detect(const QImage& upright, platform::Size photoSize)
{
    if (upright.isNull() || upright.width() < 64 || upright.height() < 64 || !(photoSize.width > 0) ||
        !(photoSize.height > 0))
        return std::nullopt;
    const QImage pixels = upright.format() == QImage::Format_RGB32 || upright.format() == QImage::Format_ARGB32
                              ? upright
                              : upright.convertToFormat(QImage::Format_RGB32);
    // On a little-endian machine these words are B, G, R, A in memory.
    const cv::Mat large(pixels.height(), pixels.width(), CV_8UC4, const_cast<uchar*>(pixels.constBits()),
                        std::size_t(pixels.bytesPerLine()));
    try {
        return detectIn(large, photoSize);
    } catch (...) {
        return std::nullopt;
    }
}
