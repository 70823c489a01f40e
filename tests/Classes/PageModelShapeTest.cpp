#include "Classes/PageModelShape.h"

#include <gtest/gtest.h>

#include <opencv2/imgproc.hpp>

#include <optional>
#include <vector>

namespace {

using pagesearch::Corners;
using pagesearch::Line;
using pagesearch::Vec;

// An analysis copy of 512 x 384 pixels and the model's 128 x 128 grid over it.
const cv::Size kImage(512, 384);
constexpr int kGrid = 128;

// A likelihood that is 1 inside `q` (in the image's pixels), 0 outside,
// softened over about a cell as the model's answer is.
cv::Mat likelihoodOf(const std::vector<Corners>& pages)
{
    cv::Mat fine(kImage, CV_32F, cv::Scalar(0));
    for (const Corners& q : pages) {
        std::vector<cv::Point> outline;
        for (const Vec& p : q)
            outline.emplace_back(int(std::lround(p.x * 16)), int(std::lround(p.y * 16)));
        cv::fillConvexPoly(fine, outline, cv::Scalar(1), cv::LINE_AA, 4);
    }
    cv::Mat grid;
    cv::resize(fine, grid, {kGrid, kGrid}, 0, 0, cv::INTER_AREA);
    cv::GaussianBlur(grid, grid, {0, 0}, 0.7);
    return grid;
}

float farthest(const Corners& a, const Corners& b)
{
    float worst = 0;
    for (int i = 0; i < 4; ++i)
        worst = std::max(worst, pagesearch::norm(a[std::size_t(i)] - b[std::size_t(i)]));
    return worst;
}

Line lineOfEdges(Vec a, Vec b)
{
    Line line = Line::through(a, b);
    line.addSpan(a, b);
    line.finish();
    return line;
}

const Corners kPage{Vec{120, 70}, Vec{380, 90}, Vec{360, 320}, Vec{110, 300}};

TEST(PageModelShape, AgreementIsTheOverlapWithTheLikelihood)
{
    const cv::Mat page = likelihoodOf({kPage});
    EXPECT_GT(pagesearch::agreement(kPage, kImage, page), 0.95f);
    // The left half of the page: half of what the model holds to be page.
    const Corners left{kPage[0], (kPage[0] + kPage[1]) * 0.5f, (kPage[3] + kPage[2]) * 0.5f, kPage[3]};
    EXPECT_NEAR(pagesearch::agreement(left, kImage, page), 0.5f, 0.03f);
    const Corners elsewhere{Vec{400, 300}, Vec{500, 300}, Vec{500, 370}, Vec{400, 370}};
    EXPECT_LT(pagesearch::agreement(elsewhere, kImage, page), 0.01f);
    EXPECT_EQ(pagesearch::agreement(kPage, kImage, cv::Mat(kGrid, kGrid, CV_32F, cv::Scalar(0))), 0.0f);
}

TEST(PageModelShape, DrawsTheOutlineOfOneClearPage)
{
    // From the likelihood alone, the corners come within about a cell.
    const std::optional<pagesearch::Candidate> drawn = pagesearch::modelShape(likelihoodOf({kPage}), kImage, {});
    ASSERT_TRUE(drawn.has_value());
    EXPECT_LT(farthest(drawn->corners, kPage), 4.0f);
    EXPECT_EQ(drawn->photoEdge, -1);
    EXPECT_GT(drawn->score, 0.95f);

    // Lines of edges along the sides place them exactly; a line elsewhere
    // (a desk's edge) is left alone.
    std::vector<Line> lines;
    for (int i = 0; i < 4; ++i)
        lines.push_back(lineOfEdges(kPage[std::size_t(i)], kPage[std::size_t((i + 1) % 4)]));
    lines.push_back(lineOfEdges(Vec{0, 200}, Vec{511, 215}));
    const std::optional<pagesearch::Candidate> placed = pagesearch::modelShape(likelihoodOf({kPage}), kImage, lines);
    ASSERT_TRUE(placed.has_value());
    EXPECT_LT(farthest(placed->corners, kPage), 0.1f);
}

TEST(PageModelShape, APageRunningOffThePhotoHasItsSideOnTheEdge)
{
    // The bottom corners where the page's sides meet the photo's bottom edge.
    const Corners off{Vec{150, 120}, Vec{360, 110}, Vec{372, 383.5f}, Vec{140, 383.5f}};
    const std::optional<pagesearch::Candidate> drawn = pagesearch::modelShape(likelihoodOf({off}), kImage, {});
    ASSERT_TRUE(drawn.has_value());
    EXPECT_EQ(drawn->photoEdge, 2);
    EXPECT_LT(farthest(drawn->corners, off), 4.0f);
}

TEST(PageModelShape, NoShapeWithoutOneClearPage)
{
    const Corners small{Vec{10, 10}, Vec{40, 10}, Vec{40, 40}, Vec{10, 40}};
    const Corners second{Vec{400, 200}, Vec{500, 200}, Vec{500, 370}, Vec{400, 370}};
    const Corners left{Vec{20, 50}, Vec{230, 50}, Vec{230, 330}, Vec{20, 330}};
    std::vector<Vec> round;
    for (int i = 0; i < 64; ++i)
        round.emplace_back(256 + 120 * std::cos(float(i) / 64 * 6.2832f), 192 + 120 * std::sin(float(i) / 64 * 6.2832f));
    cv::Mat disc(kImage, CV_32F, cv::Scalar(0));
    std::vector<cv::Point> roundPoints(round.begin(), round.end());
    cv::fillConvexPoly(disc, roundPoints, cv::Scalar(1));
    cv::resize(disc, disc, {kGrid, kGrid}, 0, 0, cv::INTER_AREA);

    const struct {
        const char* what;
        cv::Mat likelihood;
    } cases[] = {
        {"nothing is page", cv::Mat(kGrid, kGrid, CV_32F, cv::Scalar(0))},
        {"everything is page, over all four edges", cv::Mat(kGrid, kGrid, CV_32F, cv::Scalar(1))},
        {"a speck", likelihoodOf({small})},
        {"two pages", likelihoodOf({left, second})},
        {"a round region", disc},
    };
    for (const auto& c : cases)
        EXPECT_FALSE(pagesearch::modelShape(c.likelihood, kImage, {}).has_value()) << c.what;
}

} // namespace
