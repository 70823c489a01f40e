/*
 * Tests the built-in page model on made-up photos. Each QImage is copied into a BGRA matrix, and
 * `pagesearch::pageLikelihood` turns it into a square grid of page likelihood. That grid is scored
 * against the page's true corners with `agreement`. A bare desk must give a low mean and no
 * `modelShape`. Further checks cover how `modelInput` reduces a photo and that answers on several
 * threads match one alone.
 */
#include "Classes/PageModel.h"
#include "Classes/PageModelShape.h"

#include "PagePhotos.h"

#include <gtest/gtest.h>

#include <opencv2/core/utility.hpp>
#include <opencv2/imgproc.hpp>

#include <thread>

namespace {

using pagephotos::Recipe;

// Format_RGB32 is 4 bytes a pixel, and rows may be padded, so bytesPerLine is the stride. The
// clone gives the matrix its own pixels, apart from the QImage's buffer.
cv::Mat bgraOf(const QImage& pixels)
{
    return cv::Mat(pixels.height(), pixels.width(), CV_8UC4, const_cast<uchar*>(pixels.constBits()),
                   std::size_t(pixels.bytesPerLine()))
        .clone();
}

// Photo corners lie on pixel edges; taking half a pixel off each, as `lay` does, turns (100, 50)
// into (99.5, 50 - 0.5).
pagesearch::Corners cornersOf(const platform::Quad& q)
{
    pagesearch::Corners c;
    for (std::size_t i = 0; i < 4; ++i)
        c[i] = {q[i].x - 0.5f, q[i].y - 0.5f};
    return c;
}

TEST(PageModel, SeesThePageAndNotTheDesk)
{
    // The built-in model on made-up photos it never learned from.
    const struct {
        const char* what;
        Recipe recipe;
    } cases[] = {
        {"a printed page on a busy desk", Recipe::hard(1004)},
        {"a receipt on a dark table", Recipe::realLike(Recipe::Kind::ReceiptOnDarkTable, 4001)},
        {"a page running off the bottom", Recipe::realLike(Recipe::Kind::OffBottom, 4002)},
        {"a blank sheet on a dark floor", Recipe::realLike(Recipe::Kind::BlankOnDarkFloor, 4003)},
    };
    for (const auto& c : cases) {
        const pagephotos::Photo photo = pagephotos::make(c.recipe);
        const cv::Mat bgra = bgraOf(photo.pixels);
        const cv::Mat likely = pagesearch::pageLikelihood(bgra);
        ASSERT_EQ(likely.size(), cv::Size(pagesearch::kModelSide, pagesearch::kModelSide)) << c.what;
        // Over 85% of the true page must be what the model holds to be page.
        EXPECT_GT(pagesearch::agreement(cornersOf(photo.corners), bgra.size(), likely), 0.85f) << c.what;
    }
    // Without the page and the other sheets, nothing page-like should remain on this hard desk.
    Recipe desk = Recipe::hard(1002);
    desk.page = false;
    desk.others.clear();
    const cv::Mat bgra = bgraOf(pagephotos::make(desk).pixels);
    const cv::Mat bare = pagesearch::pageLikelihood(bgra);
    EXPECT_LT(cv::mean(bare)[0], 0.1) << "a desk with no page";
    EXPECT_FALSE(pagesearch::modelShape(bare, bgra.size(), {}).has_value()) << "a desk with no page";
}

TEST(PageModel, InputIsTheWholePhotoReducedToRgb)
{
    cv::Mat bgr(300, 400, CV_8UC3, cv::Scalar(10, 20, 30));
    // Left half BGR (200, 100, 0), right half (10, 20, 30).
    bgr(cv::Rect(0, 0, 200, 300)).setTo(cv::Scalar(200, 100, 0));
    const cv::Mat input = pagesearch::modelInput(bgr);
    ASSERT_EQ(input.size(), cv::Size(pagesearch::kModelSide, pagesearch::kModelSide));
    ASSERT_EQ(input.type(), CV_8UC3);
    // The input reads R, G, B, so the stored BGR comes back reversed.
    EXPECT_EQ(input.at<cv::Vec3b>(10, 10), cv::Vec3b(0, 100, 200)); // R, G, B
    EXPECT_EQ(input.at<cv::Vec3b>(10, 120), cv::Vec3b(30, 20, 10));
    EXPECT_TRUE(pagesearch::pageLikelihood(cv::Mat()).empty());
}

TEST(PageModelConcurrency, ThreadsAskAtOnce)
{
    // As in the page search, which turns the image library's own threads
    // off: each thread's model then runs on that thread alone.
    cv::setNumThreads(0);
    const cv::Mat bgra = bgraOf(pagephotos::make(Recipe::hard(1004)).pixels);
    const cv::Mat alone = pagesearch::pageLikelihood(bgra);
    ASSERT_FALSE(alone.empty());
    cv::Mat answers[4];
    std::vector<std::thread> threads;
    for (auto& answer : answers)
        threads.emplace_back([&] { answer = pagesearch::pageLikelihood(bgra); });
    for (auto& t : threads)
        t.join();
    // Every thread has joined, so each answer is complete before it is compared.
    for (const auto& answer : answers) {
        ASSERT_EQ(answer.size(), alone.size());
        // The largest difference in any cell must stay under 1e-5.
        EXPECT_LT(cv::norm(answer, alone, cv::NORM_INF), 1e-5);
    }
}

} // namespace
