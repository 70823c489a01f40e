#include "Classes/PageShapes.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

using pagesearch::Corners;
using pagesearch::Line;
using pagesearch::Vec;

// An analysis copy of 512 x 384 pixels.
const cv::Size kImage(512, 384);

// A line with edges found from `a` to `b`, or only along the parts of it
// given as shares of the way from `a` to `b`.
Line lineOfEdges(Vec a, Vec b, const std::vector<std::pair<float, float>>& parts = {{0.0f, 1.0f}})
{
    Line line = Line::through(a, b);
    for (const auto& [from, to] : parts)
        line.addSpan(a + (b - a) * from, a + (b - a) * to);
    line.finish();
    return line;
}

float farthest(const Corners& a, const Corners& b)
{
    float worst = 0;
    for (const Vec& p : a) {
        float nearest = 1e9f;
        for (const Vec& q : b)
            nearest = std::min(nearest, pagesearch::norm(p - q));
        worst = std::max(worst, nearest);
    }
    return worst;
}

// A receipt turned by about ten degrees on a coarsely checked cloth, its
// sides' edges broken (a curl, a sleeve's rim across them) so that they cover
// seven tenths of each side; the cloth's lines run unbroken across the whole
// photo and cover every shape made of them completely. The receipt is still
// among the shapes proposed: its sides end at its corners, where the cloth's
// lines carry on.
TEST(PageShapes, ProposesAPageWithBrokenSidesAmongLongerLines)
{
    std::vector<Line> lines;
    for (float x = 6; x < 512; x += 100)
        lines.push_back(lineOfEdges({x, 0}, {x, 383}));
    for (float y = 12; y < 384; y += 90)
        lines.push_back(lineOfEdges({0, y}, {511, y}));
    const Corners receipt{Vec{220, 60}, Vec{330, 80}, Vec{290, 320}, Vec{180, 300}};
    const std::vector<std::pair<float, float>> broken = {{0.0f, 0.4f}, {0.7f, 1.0f}};
    for (int i = 0; i < 4; ++i)
        lines.push_back(lineOfEdges(receipt[std::size_t(i)], receipt[std::size_t((i + 1) % 4)], broken));

    const std::vector<pagesearch::Candidate> shapes = pagesearch::proposeShapes(lines, kImage, {}, testsupport::cores());
    float nearest = 1e9f;
    for (const pagesearch::Candidate& shape : shapes)
        nearest = std::min(nearest, farthest(shape.corners, receipt));
    EXPECT_LT(nearest, 1.0f);
}

} // namespace
