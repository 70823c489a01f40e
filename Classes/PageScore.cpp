#include "Classes/PageScore.h"

#include "Classes/PageSearchTuning.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>

namespace pagesearch {
namespace {

cv::Vec3b labAt(const cv::Mat& lab, Vec p)
{
    const int x = std::clamp(int(std::lround(p.x)), 0, lab.cols - 1);
    const int y = std::clamp(int(std::lround(p.y)), 0, lab.rows - 1);
    return lab.at<cv::Vec3b>(y, x);
}

// How different two Lab colours are; colour counts more, since a shadow
// changes mostly brightness and a desk mostly colour.
float difference(cv::Vec3b a, cv::Vec3b b)
{
    const float dl = float(a[0]) - float(b[0]);
    const float da = kColourWeight * (float(a[1]) - float(b[1]));
    const float db = kColourWeight * (float(a[2]) - float(b[2]));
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

// What one pass along the four sides of a shape reads.
struct Border {
    std::array<float, 4> contrast{};   // share of each side's samples with an edge across it
    std::array<float, 4> strong{};     // share of each side's samples with a clear edge across it
    std::array<int, 4> marginMarks{};  // each side's margin samples with print beside them
    std::array<int, 4> marginSamples{};
    std::array<int, 4> beyondMarks{};  // ...and with print as near beyond them
    std::vector<float> insideL, insideA, insideB; // the colour just inside the border
};

Border readBorder(const Corners& q, int photoEdge, const Analysis& a)
{
    Border border;
    // The blank margin is narrower on a narrow page (a receipt is printed
    // nearly to its edges), so it is looked for nearer the edge there.
    const float narrowest = std::min(std::min(norm(q[1] - q[0]), norm(q[2] - q[3])), std::min(norm(q[3] - q[0]), norm(q[2] - q[1])));
    const float marginScale = std::min(1.0f, narrowest / kNarrowPage);
    for (int i = 0; i < 4; ++i) {
        const Vec from = q[i];
        const Vec to = q[(i + 1) % 4];
        const float length = norm(to - from);
        const Vec d = (to - from) * (1.0f / length);
        const Vec inward{-d.y, d.x}; // clockwise as seen: the inside is on the right
        const int n = std::max(kMinSideSamples, int(length / kSideSampleSpacing));
        if (i == photoEdge) {
            // Nothing beyond it to compare with, and its print is cut.
            border.contrast[std::size_t(i)] = 1;
            border.strong[std::size_t(i)] = 1;
            continue;
        }
        int supported = 0;
        int clear = 0;
        for (int k = 0; k < n; ++k) {
            const float t = kSideSampleStart + kSideSampleSpan * (float(k) + 0.5f) / float(n);
            const Vec p = from + (to - from) * t;
            const cv::Vec3b in = labAt(a.lab, p + inward * kEdgeOffset);
            const cv::Vec3b out = labAt(a.lab, p - inward * kEdgeOffset);
            const float across = difference(in, out);
            if (across > kEdgeContrast)
                ++supported;
            if (across > kCleanContrast)
                ++clear;
            const cv::Vec3b inside = labAt(a.lab, p + inward * (2 * kEdgeOffset));
            // A page has a blank margin inside its edges; a shadow's edge
            // across the page has print right beside it, and beyond it too.
            // Print may run to a page's edge, but never beyond it.
            if (t > kMarginFrom && t < kMarginTo) {
                ++border.marginSamples[std::size_t(i)];
                auto printAt = [&](float depth) {
                    const Vec m = p + inward * (depth * marginScale);
                    const int mx = std::clamp(int(m.x), 0, a.print.cols - 1);
                    const int my = std::clamp(int(m.y), 0, a.print.rows - 1);
                    return a.print.at<std::uint8_t>(my, mx) != 0;
                };
                if (std::any_of(kMarginDepths.begin(), kMarginDepths.end(), printAt))
                    ++border.marginMarks[std::size_t(i)];
                if (std::any_of(kMarginDepths.begin(), kMarginDepths.end(), [&](float depth) { return printAt(-depth); }))
                    ++border.beyondMarks[std::size_t(i)];
            }
            border.insideL.push_back(inside[0]);
            border.insideA.push_back(inside[1]);
            border.insideB.push_back(inside[2]);
        }
        border.contrast[std::size_t(i)] = float(supported) / float(n);
        border.strong[std::size_t(i)] = float(clear) / float(n);
    }
    return border;
}

// Contrast across the sides: the weakest side counts as much as all of them.
float sideContrast(const Border& border)
{
    float mean = 0;
    float least = 1;
    for (float s : border.contrast) {
        mean += s / 4;
        least = std::min(least, s);
    }
    return kSideMeanShare * mean + kSideLeastShare * least;
}

// The paper's colour along the inside of the border (the medians), and how
// much the border looks like paper, from 0 to 1.
struct Paper {
    float l = 0;
    float a = 0;
    float b = 0;
    float look = 0;
};

// Paper: the inside of the border is one colour, light and nearly grey;
// shadows may darken part of it to under half, but rarely change its colour.
Paper paperAlong(const Border& border)
{
    Paper paper;
    paper.l = median(border.insideL);
    paper.a = median(border.insideA);
    paper.b = median(border.insideB);
    int alike = 0;
    for (std::size_t k = 0; k < border.insideL.size(); ++k) {
        if (std::abs(border.insideA[k] - paper.a) < kPaperTint && std::abs(border.insideB[k] - paper.b) < kPaperTint &&
            border.insideL[k] > kShadowDarkest * paper.l && border.insideL[k] < kPaperBrightest * paper.l)
            ++alike;
    }
    const float uniform = float(alike) / float(std::max<std::size_t>(1, border.insideL.size()));
    const float tint = std::hypot(paper.a - 128, paper.b - 128);
    const float grey = std::clamp(1.0f - (tint - kGreyTint) / kGreyRange, kGreyFloor, 1.0f);
    const float light = std::clamp((paper.l - kLightFrom) / kLightRange, kLightFloor, 1.0f);
    paper.look = uniform * grey * light;
    return paper;
}

// What a grid over the inside, away from the border, shows.
struct Inside {
    float printed = 0;  // how much print there is, from 0 to 1
    float oneSheet = 0; // the share of the rest that is the paper's colour
};

// Print: small dark marks inside. The inside is one sheet: a shape that takes
// in desk or another card is not the page.
Inside readInside(const Corners& q, const Analysis& a, const Paper& paper)
{
    int marks = 0;
    int paperInside = 0;
    for (int v = 0; v < kPrintGrid; ++v) {
        const float tv = kPrintGridStart + kPrintGridSpan * (float(v) + 0.5f) / kPrintGrid;
        const Vec left = q[0] + (q[3] - q[0]) * tv;
        const Vec right = q[1] + (q[2] - q[1]) * tv;
        for (int u = 0; u < kPrintGrid; ++u) {
            const float tu = kPrintGridStart + kPrintGridSpan * (float(u) + 0.5f) / kPrintGrid;
            const Vec p = left + (right - left) * tu;
            const int x = std::clamp(int(p.x), 0, a.print.cols - 1);
            const int y = std::clamp(int(p.y), 0, a.print.rows - 1);
            if (a.print.at<std::uint8_t>(y, x)) {
                ++marks;
            } else {
                const cv::Vec3b c = a.lab.at<cv::Vec3b>(y, x);
                if (std::abs(float(c[1]) - paper.a) < kPaperTint && std::abs(float(c[2]) - paper.b) < kPaperTint)
                    ++paperInside;
            }
        }
    }
    Inside inside;
    inside.printed = std::min(1.0f, float(marks) / (kFullPrint * kPrintGrid * kPrintGrid));
    inside.oneSheet = float(paperInside) / float(std::max(1, kPrintGrid * kPrintGrid - marks));
    return inside;
}

// How blank the margins beside the sides are, from 1 - kMarginInkMost (print
// right along a side) to 1: the side with the most print beside it decides.
// With `toEdge`, print beside a side counts only as far as there is print
// beyond it too: a page printed to its edge ends where its print does, while
// a shadow's edge or a fold across a page has print on both sides.
float blankMargins(const Border& border, bool toEdge)
{
    float inkyMargin = 0;
    for (std::size_t i = 0; i < 4; ++i) {
        const int marks = toEdge ? std::min(border.marginMarks[i], kInkBeyondFactor * border.beyondMarks[i])
                                 : border.marginMarks[i];
        inkyMargin = std::max(inkyMargin, float(marks) / float(std::max(1, border.marginSamples[i])));
    }
    return 1 - std::clamp(kMarginInkPenalty * (inkyMargin - kMarginInkAllowed), 0.0f, kMarginInkMost);
}

// Paper from a square to a long receipt; a thin strip is a piece of something.
float proportions(const Corners& q)
{
    const float across = 0.5f * (norm(q[1] - q[0]) + norm(q[2] - q[3]));
    const float down = 0.5f * (norm(q[3] - q[0]) + norm(q[2] - q[1]));
    const float elongation = std::max(across, down) / std::max(1.0f, std::min(across, down));
    return elongation > kMaxElongation ? kStripWeight : 1.0f;
}

// How clean the outline is, from 0 to 1: a clear edge all along every side,
// and lines that end at the corners. Paper on a desk gives this whatever is
// printed on it; a shadow's edge or a pattern on the desk rarely does on all
// four sides.
float cleanOutline(const Border& border, const Candidate& c)
{
    float least = 1;
    for (float s : border.strong)
        least = std::min(least, s);
    const float sides = std::clamp((least - kCleanSidesFrom) / (1 - kCleanSidesFrom), 0.0f, 1.0f);
    const float ends = std::clamp(1 - c.overshootMost / kCleanMostOvershoot, 0.0f, 1.0f);
    return sides * ends;
}

// The score of a shape from the picture itself.
float scoreShape(Candidate& c, const Analysis& a)
{
    const Corners& q = c.corners;
    const Border border = readBorder(q, c.photoEdge, a);
    const float side = sideContrast(border);
    const Paper paper = paperAlong(border);
    const Inside inside = readInside(q, a, paper);
    const float shape = proportions(q);
    const float share = std::abs(area(q)) / float(a.lab.cols * a.lab.rows) * shape * shape;
    // Where there is a block of text, the page is around it: a clean
    // outline elsewhere is another sheet, a notebook or a card beside it.
    const float aroundText = a.text.empty() || std::any_of(a.text.begin(), a.text.end(), [&](Vec p) {
        return holds(q, {p});
    }) ? 1.0f : kCleanAwayFromText;
    // Print may run to the edge of the page around the text; a ruled pad or
    // a printed slip beside it still needs its blank margin.
    const float margins = blankMargins(border, aroundText == 1.0f);
    // What the inside says: paper, print, a blank margin, one sheet. A clean
    // outline of something that is paper or printed needs none of it: real
    // print may run to the edge, and a sheet may be blank.
    const float content = kPaperWeight.of(paper.look) * kPrintWeight.of(inside.printed) * margins *
                          kOneSheetWeight.of(inside.oneSheet);
    // A shape cut by the photo's edge shows less of itself: it is believed
    // only for a clean outline of what looks like paper.
    const float evidence = c.photoEdge >= 0 ? paper.look : std::max(paper.look, inside.printed);
    const float clean = cleanOutline(border, c) * evidence * aroundText;
    c.clean = clean;
    const float believed =
        c.photoEdge >= 0 ? clean * std::max(content, kCleanTrust) : content + (1 - content) * kCleanTrust * clean;
    const float cut = c.photoEdge >= 0 ? kPhotoEdgeWeight : 1.0f;
    return side * believed * shape * cut * std::pow(share, kSizePower);
}

// What lies in the strip between two clean outlines on three shared sides,
// one inside the other.
enum class Strip { Unknown, Print, Shadow };

// `inner` and `outer` share two corners; the strip is between the inner
// one's side through the other two and the outer one's, and is read along
// its middle against the desk just beyond the outer side. Print is tinted and
// differs from the desk (a band of colour on a grey desk, or of another hue);
// a shadow, or a book's dark edge, is the desk's own hue, darker. A grey
// strip on a grey desk says neither.
Strip readStrip(const Candidate& inner, const Candidate& outer, const Analysis& analysis)
{
    auto sharedBy = [](const Corners& q, const Vec& o) {
        return std::any_of(q.begin(), q.end(), [&](const Vec& p) { return norm(o - p) < kNestedSameCorner; });
    };
    int moved = -1;
    int beyond = -1;
    for (int k = 0; k < 4; ++k) {
        const auto next = std::size_t((k + 1) % 4);
        if (!sharedBy(outer.corners, inner.corners[std::size_t(k)]) && !sharedBy(outer.corners, inner.corners[next]))
            moved = k;
        if (!sharedBy(inner.corners, outer.corners[std::size_t(k)]) && !sharedBy(inner.corners, outer.corners[next]))
            beyond = k;
    }
    if (moved < 0 || beyond < 0)
        return Strip::Unknown;
    const Vec from = inner.corners[std::size_t(moved)];
    const Vec to = inner.corners[std::size_t((moved + 1) % 4)];
    const Line far = Line::through(outer.corners[std::size_t(beyond)], outer.corners[std::size_t((beyond + 1) % 4)]);
    const Vec d = (to - from) * (1.0f / std::max(norm(to - from), 1e-6f));
    const Vec outward{d.y, -d.x};
    std::vector<float> tints;
    int print = 0;
    int shadow = 0;
    for (int k = 1; k < 16; ++k) {
        const Vec p = from + (to - from) * (float(k) / 16);
        const float width = far.distance(p);
        if (width < kNestedThinnest)
            continue;
        const cv::Vec3b strip = labAt(analysis.lab, p + outward * (0.5f * width));
        const cv::Vec3b desk = labAt(analysis.lab, p + outward * (width + 2 * kEdgeOffset));
        const float sa = float(strip[1]) - 128, sb = float(strip[2]) - 128;
        const float da = float(desk[1]) - 128, db = float(desk[2]) - 128;
        tints.push_back(std::hypot(sa, sb));
        const bool greyDesk = std::hypot(da, db) < kGreyTint;
        const float hues = std::abs(std::remainder(std::atan2(sb, sa) - std::atan2(db, da), 2 * kPi));
        if (greyDesk || hues > radians(kNestedHueApart))
            ++print;
        else if (float(strip[0]) < kNestedShade * float(desk[0]))
            ++shadow;
    }
    const int read = int(tints.size());
    if (read < kNestedLeastRead)
        return Strip::Unknown;
    if (2 * print > read && median(tints) >= kNestedStripTint)
        return Strip::Print;
    if (2 * shadow > read)
        return Strip::Shadow;
    return Strip::Unknown;
}

// A band of colour printed along a page's edge makes a second clean outline
// inside the page's, on three of its sides, that looks more like paper; a
// book's thickness or a shadow along a side makes one outside it that is
// larger. Of the best shape and a nested clean rival nearly as good, the
// strip between them decides: print belongs to the page, a shadow to the
// desk.
void settleNested(std::vector<Candidate>& shapes, const Analysis& analysis)
{
    if (shapes.empty() || shapes.front().clean < kNestedClean || shapes.front().photoEdge >= 0)
        return;
    const Candidate& best = shapes.front();
    for (std::size_t i = 1; i < shapes.size(); ++i) {
        const Candidate& other = shapes[i];
        if (other.clean < kNestedClean || other.score < kNestedShare * best.score || other.photoEdge >= 0)
            continue;
        int shared = 0;
        for (const Vec& p : best.corners)
            shared += int(std::any_of(other.corners.begin(), other.corners.end(),
                                      [&](const Vec& o) { return norm(o - p) < kNestedSameCorner; }));
        if (shared != 2)
            continue;
        const bool otherOutside = std::abs(area(other.corners)) > std::abs(area(best.corners));
        const Candidate& inner = otherOutside ? best : other;
        const Candidate& outer = otherOutside ? other : best;
        if (!holds(outer.corners, {inner.corners.begin(), inner.corners.end()}))
            continue;
        const Strip strip = readStrip(inner, outer, analysis);
        if ((otherOutside && strip == Strip::Print) || (!otherOutside && strip == Strip::Shadow)) {
            std::rotate(shapes.begin(), shapes.begin() + std::ptrdiff_t(i), shapes.begin() + std::ptrdiff_t(i) + 1);
            return;
        }
    }
}

} // namespace

void rankShapes(std::vector<Candidate>& shapes, const Analysis& analysis, platform::WorkerPool& cores)
{
    // A page cut short by a shadow's or another sheet's edge across it has two
    // sides whose lines go on past its corners, and a shape stretched to a
    // shadow's edge has one line going on far at both ends, so lines that go
    // on weigh heavily: the whole page has none.
    // A shape's score reads only the picture, so a free core scores a share
    // of them; they are dealt out in turn, so that each share holds big and
    // small shapes alike.
    constexpr int kParts = 4;
    cores.run(kParts, [&](int part) {
        for (std::size_t i = std::size_t(part); i < shapes.size(); i += kParts) {
            Candidate& shape = shapes[i];
            shape.score = scoreShape(shape, analysis) * kCoverageWeight.of(shape.coverage) *
                          (1 - std::min(kMeanOvershootMost, kMeanOvershootWeight * shape.overshoot)) *
                          (1 - std::min(kWorstOvershootMost, shape.overshootMost));
        }
    });
    std::sort(shapes.begin(), shapes.end(), [](const Candidate& a, const Candidate& b) { return a.score > b.score; });
    settleNested(shapes, analysis);
}

float confidence(const std::vector<Candidate>& ranked)
{
    const Candidate& best = ranked.front();
    float rival = 0;
    for (std::size_t i = 1; i < ranked.size(); ++i) {
        if (overlap(ranked[i].corners, best.corners) < kRivalOverlap) {
            rival = ranked[i].score;
            break;
        }
    }
    const float lead = std::clamp((best.score - rival) / std::max(kClearLead * best.score, 1e-6f), 0.0f, 1.0f);
    return std::clamp(best.score * kScoreGain, 0.0f, 1.0f) * kLeadWeight.of(lead);
}

} // namespace pagesearch
