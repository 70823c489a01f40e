#include "Classes/ProcessImage.h"
#include "Classes/ProcessImageOperation.h"
#include "Classes/ProgressIndicator.h"
#include "Platform/ProgressView.h"
#include "Platform/RunLoop.h"
#include "TestSupport.h"

#include <QCoreApplication>
#include <QPainter>
#include <gtest/gtest.h>
#include <leptonica/allheaders.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <limits>
#include <random>
#include <stdexcept>
#include <thread>

using platform::Image;
using platform::Point;

namespace {

// A white page photo with a small black mark inset from each corner (at 10%
// and 90% of each side) and one in the middle: small enough that evening out
// the background keeps them black.
std::shared_ptr<const Image> markedPhoto(int width, int height)
{
    QImage pixels(width, height, QImage::Format_RGB32);
    pixels.fill(Qt::white);
    QPainter painter(&pixels);
    for (float fx : {0.1f, 0.5f, 0.9f})
        for (float fy : {0.1f, 0.5f, 0.9f})
            if ((fx == 0.5f) == (fy == 0.5f))
                painter.fillRect(QRectF(fx * width - 5, fy * height - 5, 10, 10), Qt::black);
    painter.end();
    return std::make_shared<const Image>(pixels);
}

bool isDark(const Image& image, float x, float y)
{
    return qGray(image.pixels().pixel(int(x), int(y))) < 80;
}

bool isWhite(const Image& image, float x, float y)
{
    return qGray(image.pixels().pixel(int(x), int(y))) > 230;
}

// Answers isCancelled() with yes from its n-th question on (0: never).
class CancelAtCheck : public ScanCancellation {
public:
    explicit CancelAtCheck(int check = 0) : m_check(check) {}
    bool isCancelled() const override { return m_check > 0 && ++m_asked >= m_check; }
    int asked() const { return m_asked; }

private:
    int m_check;
    mutable std::atomic<int> m_asked{0};
};

struct NoProgress : ScanProgress {
    void reached(float, float) override {}
};

platform::Quad wholePhoto(float w, float h) { return {{{0, 0}, {w, 0}, {w, h}, {0, h}}}; }

TEST(ScanPipeline, WholePhotoCornerCases)
{
    const struct {
        const char* name;
        int photoWidth, photoHeight;
        int pageWidth, pageHeight;
    } cases[] = {
        {"kept at its own size", 1600, 1200, 1600, 1200},
        {"scaled down to 1600", 2048, 1536, 1600, 1200},
        // The page estimate enlarges it 1.6 times; the page comes out whole.
        {"small photo enlarged", 300, 200, 480, 320},
    };
    auto progress = ProgressIndicator::create();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        testsupport::LogCapture quiet;
        const auto photo = markedPhoto(c.photoWidth, c.photoHeight);
        const auto corners = wholePhoto(float(c.photoWidth), float(c.photoHeight));
        IndicatorProgress bar(progress.get());
        const auto page = ProcessImage::process(photo, corners, CancelAtCheck(), bar, testsupport::cores()).page;
        ASSERT_TRUE(page);
        ASSERT_EQ(page->storedWidth(), c.pageWidth);
        ASSERT_EQ(page->storedHeight(), c.pageHeight);
        // Every mark is where the whole photo, scaled, puts it.
        for (float fx : {0.1f, 0.9f})
            for (float fy : {0.1f, 0.9f})
                EXPECT_TRUE(isDark(*page, fx * c.pageWidth, fy * c.pageHeight)) << fx << ", " << fy;
        EXPECT_TRUE(isDark(*page, 0.5f * c.pageWidth, 0.5f * c.pageHeight));
        EXPECT_TRUE(isWhite(*page, 0.3f * c.pageWidth, 0.3f * c.pageHeight));
    }
}

TEST(ScanPipeline, PageLargerThanThePhotoComesOutWhole)
{
    // A tall page on a wide, low photo: 200 x 290 pixels of page, enlarged
    // to 320 x 464, taller than the 300-pixel photo.
    testsupport::LogCapture quiet;
    auto progress = ProgressIndicator::create();
    QImage pixels(1600, 300, QImage::Format_RGB32);
    pixels.fill(Qt::white);
    QPainter painter(&pixels);
    painter.fillRect(QRectF(700 + 20 - 4, 5 + 29 - 4, 8, 8), Qt::black);   // 10% into the page
    painter.fillRect(QRectF(700 + 180 - 4, 5 + 261 - 4, 8, 8), Qt::black); // 90% into the page
    painter.end();
    const auto photo = std::make_shared<const Image>(pixels);
    const platform::Quad corners{{{700, 5}, {900, 5}, {900, 295}, {700, 295}}};
    IndicatorProgress bar(progress.get());
    const auto page = ProcessImage::process(photo, corners, CancelAtCheck(), bar, testsupport::cores()).page;
    ASSERT_TRUE(page);
    EXPECT_EQ(page->storedWidth(), 320);
    EXPECT_EQ(page->storedHeight(), 464);
    EXPECT_TRUE(isDark(*page, 32, 46.4f));
    EXPECT_TRUE(isDark(*page, 288, 417.6f)) << "the bottom of the page beyond the photo's height is kept";
    EXPECT_TRUE(isWhite(*page, 160, 232));
}

TEST(ScanPipeline, CornersOutsideThePhotoBringInWhite)
{
    testsupport::LogCapture quiet;
    auto progress = ProgressIndicator::create();
    // A photo covered with small dots: wherever the page maps onto the photo
    // there are dots, and beyond its left edge only white.
    QImage pixels(800, 600, QImage::Format_RGB32);
    pixels.fill(Qt::white);
    QPainter painter(&pixels);
    for (int y = 10; y < 600; y += 20)
        for (int x = 10; x < 800; x += 20)
            painter.fillRect(x - 4, y - 4, 8, 8, Qt::black);
    painter.end();
    const auto photo = std::make_shared<const Image>(pixels);
    const platform::Quad corners{{{-800, 0}, {800, 0}, {800, 600}, {-800, 600}}};
    IndicatorProgress bar(progress.get());
    const auto page = ProcessImage::process(photo, corners, CancelAtCheck(), bar, testsupport::cores()).page;
    ASSERT_TRUE(page);
    const int width = page->storedWidth(), height = page->storedHeight();
    auto darkIn = [&](int x0, int x1) {
        int dark = 0;
        for (int y = 0; y < height; ++y)
            for (int x = x0; x < x1; ++x)
                dark += isDark(*page, float(x), float(y));
        return dark;
    };
    EXPECT_EQ(darkIn(0, width / 2 - 4), 0) << "the half beyond the photo is white";
    EXPECT_GT(darkIn(width / 2 + 4, width), width * height / 40) << "the half on the photo has its dots";
}

TEST(ScanPipeline, FractionalPageSizeIsTruncated)
{
    testsupport::LogCapture quiet;
    auto progress = ProgressIndicator::create();
    const auto photo = markedPhoto(1200, 1600);
    const platform::Quad corners{{{399.9f, 484.2f}, {848.7f, 514.4f}, {748.1f, 1034.3f}, {376.6f, 1054.5f}}};
    IndicatorProgress bar(progress.get());
    const auto page = ProcessImage::process(photo, corners, CancelAtCheck(), bar, testsupport::cores()).page;
    ASSERT_TRUE(page);
    EXPECT_EQ(page->storedWidth(), 403);
    EXPECT_EQ(page->storedHeight(), 570);
}

TEST(ScanPipeline, DegenerateCornersGiveNoPage)
{
    testsupport::LogCapture quiet;
    auto progress = ProgressIndicator::create();
    IndicatorProgress bar(progress.get());
    const auto photo = markedPhoto(400, 300);
    const platform::Quad collinear{{{10, 10}, {200, 10}, {390, 10}, {10, 290}}};
    const ScanResult none = ProcessImage::process(photo, collinear, CancelAtCheck(), bar, testsupport::cores());
    EXPECT_FALSE(none.page);
    EXPECT_EQ(none.failure, ScanFailure::NoPage);
    const platform::Quad sliver{{{10, 10}, {390, 10}, {390, 10.5f}, {10, 10.5f}}}; // 0 pixels high once truncated
    const ScanResult thin = ProcessImage::process(photo, sliver, CancelAtCheck(), bar, testsupport::cores());
    EXPECT_FALSE(thin.page);
    EXPECT_EQ(thin.failure, ScanFailure::NoPage);
}

TEST(ScanPipeline, LogLinesAndMilestonesInOrder)
{
    auto progress = ProgressIndicator::create();
    // Each line also records where the bar and its next milestone stand: the
    // posted bar values are delivered first (the scan runs on this thread).
    std::vector<std::pair<float, float>> state;
    testsupport::LogCapture log([&](const std::string&) {
        QCoreApplication::sendPostedEvents();
        state.emplace_back(progress->progressView()->progress(), progress->destination());
    });
    IndicatorProgress bar(progress.get());
    ASSERT_TRUE(ProcessImage::process(markedPhoto(640, 480), wholePhoto(640, 480), CancelAtCheck(), bar, testsupport::cores()));

    const std::vector<std::string> lines = log.lines();
    const std::vector<std::string> markers = {"Start.........", "0 ", "1 ", "2 ", "(k2, k3) => (", "Calculated bounds: (",
                                              "3 ", "4 ", "6 ", "7 ", "8 ", "9 "};
    ASSERT_EQ(lines.size(), markers.size());
    double previous = 0;
    for (size_t i = 0; i < lines.size(); ++i) {
        EXPECT_EQ(lines[i].rfind(markers[i], 0), 0u) << lines[i];
        if (markers[i].size() == 2) {
            // Elapsed time: seconds since the start, as a negative number with six decimals.
            double value = 1;
            ASSERT_EQ(std::sscanf(lines[i].c_str() + 2, "%lf", &value), 1) << lines[i];
            EXPECT_LE(value, previous);
            EXPECT_EQ(lines[i].size() - lines[i].find('.'), 7u) << lines[i];
            previous = value;
        }
    }
    // (bar, next milestone) as each line went out.
    const std::vector<std::pair<float, float>> expected = {
        {0, 0},        {0, 0},        {0, 0.05f},    {0, 0.05f},   {0, 0.05f},   {0, 0.05f},
        {0.05f, 0.8f}, {0.8f, 0.86f}, {0.86f, 1.0f}, {0.86f, 1.0f}, {1.0f, 1.0f}, {1.0f, 1.0f}};
    EXPECT_EQ(state, expected);
}

TEST(ScanPipeline, CancellationAtEachCheckReleasesEverything)
{
    // Lines logged before each check finds the flag.
    const size_t linesBefore[] = {0, 3, 6, 7, 8, 10};
    auto progress = ProgressIndicator::create();
    const auto photo = markedPhoto(640, 480);
    const auto corners = wholePhoto(640, 480);
    for (int check = 1; check <= 5; ++check) {
        SCOPED_TRACE(check);
        testsupport::LogCapture log;
        CancelAtCheck cancellation(check);
        IndicatorProgress bar(progress.get());
        const ScanResult result = ProcessImage::process(photo, corners, cancellation, bar, testsupport::cores());
        EXPECT_FALSE(result.page);
        EXPECT_EQ(result.failure, ScanFailure::Cancelled);
        EXPECT_EQ(cancellation.asked(), check) << "the run stops at the check that finds the flag";
        EXPECT_EQ(log.lines().size(), linesBefore[check]);
    }
}

struct PtaDeleter {
    void operator()(Pta* pta) const { ptaDestroy(&pta); }
};
using PtaPtr = std::unique_ptr<Pta, PtaDeleter>;

// Leptonica's warp of the whole photo raster onto the page rectangle, as the
// scan used to make it: the photo made upright and turned into a raster in
// two steps, then pixProjectivePta with white brought in. Photo-sized.
PixPtr leptonicaWarp(const Image& photo, const platform::Quad& corners, platform::Size page)
{
    const auto upright = ProcessImage::scaleAndRotateUIImage(photo, -1);
    PixPtr raster = ProcessImage::convertUIImageToPix(*upright);
    PtaPtr rectangle(ptaCreate(4));
    PtaPtr quad(ptaCreate(4));
    const Point rectangleCorners[4] = {{0, 0}, {page.width, 0}, {page.width, page.height}, {0, page.height}};
    for (size_t i = 0; i < 4; ++i) {
        ptaAddPt(rectangle.get(), rectangleCorners[i].x, rectangleCorners[i].y);
        ptaAddPt(quad.get(), corners[i].x, corners[i].y);
    }
    return PixPtr(pixProjectivePta(raster.get(), rectangle.get(), quad.get(), L_BRING_IN_WHITE));
}

// The first pixel where two 32-bpp rasters differ within (0, 0, width, height),
// as "(x, y): a vs b"; empty when they agree there.
std::string firstDifference(Pix* a, Pix* b, int width, int height)
{
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            l_uint32 va = 0, vb = 0;
            pixGetPixel(a, x, y, &va);
            pixGetPixel(b, x, y, &vb);
            // The low byte is not a colour; the scan leaves it undefined.
            if ((va ^ vb) & 0xffffff00u) {
                char text[80];
                std::snprintf(text, sizeof text, "(%d, %d): %08x vs %08x", x, y, va, vb);
                return text;
            }
        }
    return {};
}

std::shared_ptr<const Image> fixturePhoto(const std::string& name)
{
    std::string error;
    auto photo = Image::load(testsupport::fixturePath(name), &error);
    EXPECT_TRUE(photo) << error;
    return photo;
}

// The page rectangle and the enhanced page are pixel for pixel what the
// direct Leptonica calls give: the warp of the whole photo, the clip, the
// contrast at 0.2 and the background evened out with 3, 7, 253.
TEST(ScanPipeline, PageEqualsTheLeptonicaCalls)
{
    const platform::Quad a4{{{489.671875f, 126.109375f},
                             {1169.875f, 162.015625f},
                             {1215.125f, 1162.703125f},
                             {429.828125f, 1163.265625f}}};
    const auto sample = fixturePhoto("c00_A4.jpg");
    // Noise, so that every neighbour a border pixel blends differs.
    QImage noise(400, 300, QImage::Format_RGB32);
    std::mt19937 random(3);
    for (int y = 0; y < noise.height(); ++y)
        for (int x = 0; x < noise.width(); ++x)
            noise.setPixel(x, y, 0xff000000u | (random() & 0xffffffu));
    const struct {
        const char* name;
        std::shared_ptr<const Image> photo;
        platform::Quad corners;
    } cases[] = {
        {"sample photo, its true corners", sample, a4},
        {"the same photo stored turned (EXIF 6)", fixturePhoto("v00_o6_c00_A4.jpg"), a4},
        {"corners partly outside the photo", sample, {{{-120, -60}, {1000, 20}, {1060, 700}, {-40, 620}}}},
        {"crossed corners", sample, {{{600, 300}, {1000, 320}, {580, 900}, {1020, 880}}}},
        // Positions in and just past the last column and row, where Leptonica
        // has its own rule.
        {"corners about the photo's last column and row", std::make_shared<const Image>(noise),
         {{{0.3f, 0.2f}, {400.6f, 0.1f}, {400.8f, 300.7f}, {0.1f, 300.9f}}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        testsupport::LogCapture quiet;
        const auto& photo = c.photo;
        ASSERT_TRUE(photo);
        const platform::Size page = ProcessImage::calculateBounds(photo->size(), c.corners.data());
        const int width = int(page.width), height = int(page.height);
        ASSERT_GE(width, 1);
        ASSERT_GE(height, 1);

        PixPtr expected = leptonicaWarp(*photo, c.corners, page);
        ASSERT_TRUE(expected);
        ASSERT_LE(width, int(pixGetWidth(expected.get())));
        ASSERT_LE(height, int(pixGetHeight(expected.get())));
        Box* box = boxCreate(0, 0, width, height);
        expected.reset(pixClipRectangle(expected.get(), box, nullptr));
        boxDestroy(&box);
        ASSERT_TRUE(expected);

        const PixPtr warped = ProcessImage::warpPage(ProcessImage::convertUprightToPix(*photo, testsupport::cores()).get(), c.corners, page, testsupport::cores()).page;
        ASSERT_TRUE(warped);
        ASSERT_EQ(int(pixGetWidth(warped.get())), width);
        ASSERT_EQ(int(pixGetHeight(warped.get())), height);
        EXPECT_EQ(firstDifference(warped.get(), expected.get(), width, height), "") << "the warped page";

        pixContrastTRC(expected.get(), expected.get(), 0.2f);
        const PixPtr enhanced(pixBackgroundNormMorph(expected.get(), nullptr, 3, 7, 253));
        ASSERT_TRUE(enhanced);
        const auto expectedPage = ProcessImage::convertPixTUIImage(enhanced.get());
        CancelAtCheck never;
        NoProgress none;
        const ScanResult result = ProcessImage::process(photo, c.corners, never, none, testsupport::cores());
        ASSERT_TRUE(result.page) << result.reason();
        EXPECT_TRUE(result.page->pixels() == expectedPage->pixels()) << "the enhanced page";
    }
}

// A page larger than the photo: Leptonica's photo-sized warp holds only part
// of it; the scan's page is whole and agrees with it wherever it is whole.
TEST(ScanPipeline, PageLargerThanThePhotoAgreesWhereLeptonicaIsWhole)
{
    const auto sample = fixturePhoto("c00_A4.jpg");
    ASSERT_TRUE(sample);
    const auto photo = std::make_shared<const Image>(
        sample->pixels().scaled(300, 225, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
    const float k = 300.0f / 1600.0f;
    const platform::Quad corners{{{489.7f * k, 126.1f * k}, {1169.9f * k, 162.0f * k}, {1215.1f * k, 1162.7f * k},
                                  {429.8f * k, 1163.3f * k}}};
    testsupport::LogCapture quiet;
    const platform::Size page = ProcessImage::calculateBounds(photo->size(), corners.data());
    const int width = int(page.width), height = int(page.height);
    ASSERT_GT(height, 225) << "the page is taller than the photo";

    const PixPtr expected = leptonicaWarp(*photo, corners, page);
    ASSERT_TRUE(expected);
    const PixPtr warped = ProcessImage::warpPage(ProcessImage::convertUprightToPix(*photo, testsupport::cores()).get(), corners, page, testsupport::cores()).page;
    ASSERT_TRUE(warped);
    EXPECT_EQ(int(pixGetWidth(warped.get())), width);
    EXPECT_EQ(int(pixGetHeight(warped.get())), height);
    EXPECT_EQ(firstDifference(warped.get(), expected.get(), std::min(width, 300), std::min(height, 225)), "");

    CancelAtCheck never;
    NoProgress none;
    const ScanResult result = ProcessImage::process(photo, corners, never, none, testsupport::cores());
    ASSERT_TRUE(result.page) << result.reason();
    EXPECT_EQ(result.page->storedWidth(), width);
    EXPECT_EQ(result.page->storedHeight(), height);
}

// A selection 300 pixels wide and 1 high becomes a 96000 x 320 page. Only the
// photo and the page are in memory for it, never the photo padded to the
// page's width.
TEST(ScanPipeline, WideSliverSelectionGivesItsWholePage)
{
    testsupport::LogCapture quiet;
    QImage pixels(1200, 900, QImage::Format_RGB32);
    pixels.fill(Qt::white);
    QPainter painter(&pixels);
    painter.fillRect(390, 0, 30, 900, Qt::black); // under the selection's right end
    painter.end();
    const auto photo = std::make_shared<const Image>(pixels);
    const platform::Quad sliver{{{100, 100}, {400, 100}, {400, 101}, {100, 101}}};

    const platform::Size page = ProcessImage::calculateBounds(photo->size(), sliver.data());
    ASSERT_EQ(int(page.width), 96000);
    ASSERT_EQ(int(page.height), 320);
    const PixPtr warped = ProcessImage::warpPage(ProcessImage::convertUprightToPix(*photo, testsupport::cores()).get(), sliver, page, testsupport::cores()).page;
    ASSERT_TRUE(warped);
    l_uint32 left = 0, right = 0;
    pixGetPixel(warped.get(), 0, 160, &left);
    pixGetPixel(warped.get(), 95999, 160, &right);
    EXPECT_EQ(left >> 8, 0xffffffu) << "the left end is the white photo";
    EXPECT_EQ(right >> 8, 0u) << "the right end is the black band, not cut off";

    CancelAtCheck never;
    NoProgress none;
    const ScanResult result = ProcessImage::process(photo, sliver, never, none, testsupport::cores());
    ASSERT_TRUE(result.page) << result.reason();
    EXPECT_EQ(result.page->storedWidth(), 96000);
    EXPECT_EQ(result.page->storedHeight(), 320);
}

// The warp tells a refused input, corners without a projective transform and
// a raster it cannot have apart, so the scan reports each as what it is.
TEST(ScanPipeline, WarpFailuresSayWhich)
{
    QImage pixels(40, 30, QImage::Format_RGB32);
    pixels.fill(Qt::white);
    const PixPtr photo = ProcessImage::convertUprightToPix(Image(pixels), testsupport::cores());
    ASSERT_TRUE(photo);
    const PixPtr gray(pixCreate(40, 30, 8));
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float infinity = std::numeric_limits<float>::infinity();
    const platform::Quad whole = wholePhoto(40, 30);
    const platform::Size page{40, 30};
    const struct {
        const char* name;
        const Pix* photo;
        platform::Quad corners;
        platform::Size page;
        WarpFailure failure;
    } cases[] = {
        {"the whole photo", photo.get(), whole, page, WarpFailure::None},
        {"no photo raster", nullptr, whole, page, WarpFailure::BadInput},
        {"an 8-bpp photo raster", gray.get(), whole, page, WarpFailure::BadInput},
        {"a page 0 pixels wide", photo.get(), whole, {0.5f, 30}, WarpFailure::BadInput},
        {"a page size that is not a number", photo.get(), whole, {nan, 30}, WarpFailure::BadInput},
        {"a page size beyond an int", photo.get(), whole, {3e9f, 30}, WarpFailure::BadInput},
        // Leptonica solves these without a complaint and gives coefficients
        // that take every pixel to one place or to no number at all.
        {"three corners on a line", photo.get(), {{{1, 1}, {20, 1}, {39, 1}, {1, 29}}}, page,
         WarpFailure::NoTransform},
        {"two corners at one place", photo.get(), {{{1, 1}, {1, 1}, {39, 29}, {1, 29}}}, page,
         WarpFailure::NoTransform},
        {"all corners at the origin", photo.get(), {{{0, 0}, {0, 0}, {0, 0}, {0, 0}}}, page,
         WarpFailure::NoTransform},
        {"a corner that is not a number", photo.get(), {{{nan, 0}, {40, 0}, {40, 30}, {0, 30}}}, page,
         WarpFailure::NoTransform},
        {"an infinite corner", photo.get(), {{{0, 0}, {infinity, 0}, {40, 30}, {0, 30}}}, page,
         WarpFailure::NoTransform},
        // A proper square, but its solve overflows (or underflows) a float.
        {"corners near the largest float", photo.get(), {{{0, 0}, {1e38f, 0}, {1e38f, 1e38f}, {0, 1e38f}}}, page,
         WarpFailure::NoTransform},
        {"corners near the smallest float", photo.get(), {{{0, 0}, {1e-45f, 0}, {1e-45f, 1e-45f}, {0, 1e-45f}}},
         page, WarpFailure::NoTransform},
        // 25000 x 25000 x 4 bytes: Leptonica makes no raster over 2 GB, so
        // the allocation fails as one without the memory does, and cheaply.
        {"a page raster over 2 GB", photo.get(), whole, {25000, 25000}, WarpFailure::OutOfMemory},
    };
    // Leptonica would explain the raster it refuses on standard error.
    const l_int32 severity = setMsgSeverity(L_SEVERITY_NONE);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const WarpResult result = ProcessImage::warpPage(c.photo, c.corners, c.page, testsupport::cores());
        EXPECT_EQ(result.failure, c.failure);
        EXPECT_EQ(bool(result), c.failure == WarpFailure::None);
        if (result) {
            EXPECT_EQ(int(pixGetWidth(result.page.get())), int(c.page.width));
            EXPECT_EQ(int(pixGetHeight(result.page.get())), int(c.page.height));
        }
    }
    setMsgSeverity(severity);
}

// Every failure comes back with its reason.
TEST(ScanPipeline, FailuresSayWhy)
{
    auto flat = [](QColor colour) {
        QImage pixels(64, 48, QImage::Format_RGB32);
        pixels.fill(colour);
        return std::make_shared<const Image>(pixels);
    };
    const platform::Quad whole = wholePhoto(64, 48);
    const struct {
        const char* name;
        std::shared_ptr<const Image> photo;
        platform::Quad corners;
        ScanFailure failure;
        const char* says;
    } cases[] = {
        {"corners on a line", markedPhoto(400, 300), {{{10, 10}, {200, 10}, {390, 10}, {10, 290}}},
         ScanFailure::NoPage, "the corners enclose no page"},
        // 300 x 0.1 pixels, enlarged until its short side is 320: 960000 x 320.
        {"a page over the pixel limit", markedPhoto(400, 300), {{{10, 10}, {310, 10}, {310, 10.1f}, {10, 10.1f}}},
         ScanFailure::PageTooLarge, "more than the 200-megapixel limit"},
        // A sliver too thin for the background's evening out is named as
        // such, not taken for a lack of memory.
        {"a page 400 x 1", markedPhoto(1280, 960), {{{10, 10}, {410, 10}, {410, 11}, {10, 11}}},
         ScanFailure::PageTooThin, "400 x 1 pixels, too thin"},
        {"a page 600 x 3", markedPhoto(1280, 960), {{{10, 10}, {610, 10}, {610, 13}, {10, 13}}},
         ScanFailure::PageTooThin, "600 x 3 pixels, too thin"},
        // Leptonica finds no background in a channel that is zero everywhere.
        {"solid black", flat(Qt::black), whole, ScanFailure::StageFailed, "no red, green, blue at all"},
        {"pure red", flat(QColor(255, 0, 0)), whole, ScanFailure::StageFailed, "no green, blue at all"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        testsupport::LogCapture quiet;
        CancelAtCheck never;
        NoProgress none;
        const ScanResult result = ProcessImage::process(c.photo, c.corners, never, none, testsupport::cores());
        EXPECT_FALSE(result.page);
        EXPECT_EQ(result.failure, c.failure);
        EXPECT_NE(result.reason().find(c.says), std::string::npos) << result.reason();
    }
}

// Receives what a processing operation delivers.
struct Receiver {
    std::atomic<int> calls{0};
    bool onMainThread = false;
    ProcessImageOperation::Result result;
    const testsupport::LogCapture* log = nullptr;
    bool scanHadEndedAtDelivery = false;
    void finished(ProcessImageOperation::Result page)
    {
        onMainThread = platform::isMainThread();
        if (log)
            for (const std::string& line : log->lines())
                scanHadEndedAtDelivery |= line.rfind("9 ", 0) == 0;
        result = std::move(page);
        ++calls;
    }
};

TEST(ProcessImageOperation, KeepsItsOwnCopyOfTheCorners)
{
    auto receiver = std::make_shared<Receiver>();
    platform::Quad corners{{{10, 20}, {300, 25}, {310, 400}, {5, 390}}};
    auto operation = ProcessImageOperation::create(markedPhoto(4, 4), corners, testsupport::cores(), receiver, &Receiver::finished);
    corners[0] = {99, 99};
    corners[2].x = 1;
    EXPECT_EQ(operation->points()[0], (Point{10, 20}));
    EXPECT_EQ(operation->points()[2], (Point{310, 400}));
    EXPECT_FALSE(operation->isCancelled());
    operation->cancel();
    operation->cancel();
    EXPECT_TRUE(operation->isCancelled());
}

TEST(ProcessImageOperationConcurrency, DeliversOnceOnTheMainThread)
{
    testsupport::LogCapture log;
    platform::OperationQueue queue(1);
    const auto corners = wholePhoto(640, 480);

    auto finished = std::make_shared<Receiver>();
    finished->log = &log;
    queue.addOperation(ProcessImageOperation::create(markedPhoto(640, 480), corners, testsupport::cores(), finished,
                                                     &Receiver::finished));
    // Cancelled before it starts: main still runs, stops at its first check,
    // and delivers no page.
    auto cancelled = std::make_shared<Receiver>();
    auto operation = ProcessImageOperation::create(markedPhoto(640, 480), corners, testsupport::cores(), cancelled,
                                                   &Receiver::finished);
    operation->cancel();
    queue.addOperation(operation);

    ASSERT_TRUE(testsupport::runLoopUntil([&] { return finished->calls == 1 && cancelled->calls == 1; }));
    EXPECT_TRUE(finished->onMainThread);
    ASSERT_TRUE(finished->result);
    EXPECT_EQ(finished->result->storedWidth(), 640);
    EXPECT_TRUE(cancelled->onMainThread);
    EXPECT_FALSE(cancelled->result);
    // The page arrives after the scan's last line.
    EXPECT_TRUE(finished->scanHadEndedAtDelivery);

    // No second delivery turns up later.
    queue.waitUntilAllOperationsAreFinished();
    testsupport::runLoopUntil([] { return false; }, std::chrono::milliseconds(50));
    EXPECT_EQ(finished->calls, 1);
    EXPECT_EQ(cancelled->calls, 1);
}

TEST(ProcessImageOperationConcurrency, CancelledBeforeEachCheckDeliversNothingOnce)
{
    // The line after which each check comes; the operation is cancelled from
    // the worker thread as that line is written.
    const char* lineBeforeCheck[] = {"1 ", "Calculated bounds", "3 ", "4 ", "7 "};
    platform::OperationQueue queue(1);
    const auto corners = wholePhoto(640, 480);
    for (const char* trigger : lineBeforeCheck) {
        SCOPED_TRACE(trigger);
        auto receiver = std::make_shared<Receiver>();
        auto operation = ProcessImageOperation::create(markedPhoto(640, 480), corners, testsupport::cores(), receiver,
                                                       &Receiver::finished);
        testsupport::LogCapture log([&](const std::string& line) {
            if (line.rfind(trigger, 0) == 0)
                operation->cancel();
        });
        queue.addOperation(operation);
        ASSERT_TRUE(testsupport::runLoopUntil([&] { return receiver->calls == 1; }));
        queue.waitUntilAllOperationsAreFinished();
        testsupport::runLoopUntil([] { return false; }, std::chrono::milliseconds(20));
        EXPECT_EQ(receiver->calls, 1);
        EXPECT_TRUE(receiver->onMainThread);
        EXPECT_FALSE(receiver->result);
        EXPECT_EQ(log.lines().back().rfind(trigger, 0), 0u) << "nothing is logged after the check";
    }
}

TEST(ProcessImageOperationConcurrency, CancelledWhileRunningDeliversNothingOnce)
{
    testsupport::LogCapture quiet;
    platform::OperationQueue queue(1);
    const auto corners = wholePhoto(1600, 1200);
    auto receiver = std::make_shared<Receiver>();
    auto operation = ProcessImageOperation::create(markedPhoto(1600, 1200), corners, testsupport::cores(), receiver,
                                                   &Receiver::finished);
    queue.addOperation(operation);
    // Cancel as soon as the warp has begun (the milestone 0.05 was sent).
    std::thread canceller([&] {
        while (ProgressIndicator::sharedProgressIndicator()->destination() < 0.8f && !operation->isFinished())
            std::this_thread::yield();
        queue.cancelAllOperations();
    });
    ASSERT_TRUE(testsupport::runLoopUntil([&] { return receiver->calls == 1; }, std::chrono::seconds(60)));
    canceller.join();
    EXPECT_TRUE(receiver->onMainThread);
    if (operation->isCancelled()) {
        EXPECT_FALSE(receiver->result);
    }
    testsupport::runLoopUntil([] { return false; }, std::chrono::milliseconds(50));
    EXPECT_EQ(receiver->calls, 1);
}

} // namespace

namespace {

// Throws a copy of `thrown` at the scan's first milestone.
template <typename Thrown>
struct ThrowingProgress : ScanProgress {
    explicit ThrowingProgress(Thrown value) : thrown(std::move(value)) {}
    void reached(float, float) override { throw thrown; }
    Thrown thrown;
};

struct NotAStandardException {
    int code = 7;
};

// Receives the whole result of a processing operation.
struct ResultReceiver {
    std::atomic<int> calls{0};
    bool onMainThread = false;
    ScanResult result;
    void finished(ScanResult scan)
    {
        onMainThread = platform::isMainThread();
        result = std::move(scan);
        ++calls;
    }
};

TEST(ProcessImageOperationConcurrency, AnythingThrownInsideDeliversNoPageOnce)
{
    const std::pair<const char*, std::shared_ptr<ScanProgress>> cases[] = {
        {"a type of its own", std::make_shared<ThrowingProgress<NotAStandardException>>(NotAStandardException{})},
        {"an int", std::make_shared<ThrowingProgress<int>>(42)},
        {"a standard exception", std::make_shared<ThrowingProgress<std::runtime_error>>(std::runtime_error("boom"))},
    };
    platform::OperationQueue queue(1);
    for (const auto& [name, progress] : cases) {
        SCOPED_TRACE(name);
        testsupport::LogCapture log;
        auto receiver = std::make_shared<ResultReceiver>();
        queue.addOperation(ProcessImageOperation::create(markedPhoto(64, 48), wholePhoto(64, 48), testsupport::cores(), receiver,
                                                         &ResultReceiver::finished, progress));
        ASSERT_TRUE(testsupport::runLoopUntil([&] { return receiver->calls == 1; }));
        queue.waitUntilAllOperationsAreFinished();
        testsupport::runLoopUntil([] { return false; }, std::chrono::milliseconds(20));
        EXPECT_EQ(receiver->calls, 1);
        EXPECT_TRUE(receiver->onMainThread);
        EXPECT_FALSE(receiver->result.page);
        EXPECT_EQ(receiver->result.failure, ScanFailure::StageFailed);
        const std::vector<std::string> lines = log.lines();
        EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                                [](const std::string& line) { return line.rfind("The scan failed: ", 0) == 0; }),
                  1);
    }
}

} // namespace
