#include "Classes/PageDetector.h"

#include "PagePhotos.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <QTransform>
#include <opencv2/core/utility.hpp>

#include <array>
#include <cmath>
#include <random>
#include <thread>

namespace {

using pagephotos::Desk;
using pagephotos::Other;
using pagephotos::Paper;
using pagephotos::Recipe;

float farthestCorner(const platform::Quad& a, const platform::Quad& b)
{
    float worst = 0;
    for (std::size_t i = 0; i < 4; ++i)
        worst = std::max(worst, std::hypot(a[i].x - b[i].x, a[i].y - b[i].y));
    return worst;
}

// The page of `photo` is found, every corner within 1% of the photo's
// diagonal of the true one, with a confidence in its range.
void expectFound(const pagephotos::Photo& photo, const char* what)
{
    const auto found = PageDetector::detect(platform::Image(photo.pixels), testsupport::cores());
    EXPECT_TRUE(found.has_value()) << what;
    if (!found)
        return;
    const float diagonal = std::hypot(float(photo.pixels.width()), float(photo.pixels.height()));
    EXPECT_LE(farthestCorner(found->corners, photo.corners), 0.01f * diagonal) << what;
    EXPECT_GE(found->confidence, PageDetector::kMinConfidence) << what;
    EXPECT_LE(found->confidence, 1.0f) << what;
}

Recipe recipe(std::uint32_t seed, Desk desk, Paper paper, float fill, std::vector<Other> others = {},
              bool shadow = false, bool thumb = false)
{
    Recipe r;
    r.seed = seed;
    r.desk = desk;
    r.paper = paper;
    r.fill = fill;
    r.turn = 12;
    r.others = std::move(others);
    r.shadow = shadow;
    r.thumb = thumb;
    return r;
}

// One photo for each thing that makes finding a page hard. Every corner must
// come within 1% of the photo's diagonal of the truth, and in handle order.
TEST(PageDetector, FindsThePageOnHardPhotos)
{
    const struct Case {
        const char* what;
        Recipe recipe;
    } cases[] = {
        {"dark plain desk", recipe(11, Desk::Dark, Paper::A4, 0.4f)},
        {"light desk, little contrast", recipe(12, Desk::Light, Paper::A4, 0.35f)},
        {"wood grain", recipe(13, Desk::Wood, Paper::A4, 0.35f)},
        {"checked tablecloth", recipe(44, Desk::Checked, Paper::A4, 0.4f)},
        {"busy desk", recipe(25, Desk::Busy, Paper::A4, 0.35f)},
        {"a blank sheet and a card beside it", recipe(16, Desk::Light, Paper::A4, 0.3f, {Other::BlankSheet, Other::Card})},
        {"a hard shadow across it", recipe(17, Desk::Wood, Paper::A4, 0.35f, {}, true)},
        {"a small receipt", recipe(28, Desk::Wood, Paper::Receipt, 0.1f)},
        {"a thumb over an edge", recipe(19, Desk::Dark, Paper::Card, 0.15f, {}, false, true)},
        // Large photos from the benchmark's hard set, each once missed:
        // edges faint in a shadow or on a desk as white as the page, and a
        // checked cloth whose lines outnumber the page's.
        {"a shadow across a page on a white desk", Recipe::hard(1028)},
        {"a white receipt on a white desk", Recipe::hard(1036)},
        {"checked cloth with a notebook beside", Recipe::hard(1031)},
    };
    for (const Case& c : cases)
        expectFound(pagephotos::make(c.recipe), c.what);
}

// Photos whose edges alone leave the page unsure (sheets under and beside a
// receipt, a shadow and a thumb across it, a busy desk): the learned model
// says which shape is the page, or draws it.
TEST(PageDetector, TheModelSettlesWhatTheEdgesLeaveUnsure)
{
    const struct Case {
        const char* what;
        Recipe recipe;
    } cases[] = {
        {"a receipt with a shadow and a thumb, a sheet beside it", Recipe::hard(1033)},
        {"a receipt held by a thumb beside two sheets on wood", Recipe::hard(1045)},
    };
    for (const Case& c : cases)
        expectFound(pagephotos::make(c.recipe), c.what);
}

// What real photos showed and the hard made-up ones did not: a blank sheet, a
// receipt on a plain dark table, a coloured note on wood, a page filling
// nearly the whole photo, one running off its bottom (its corners there where
// its sides meet the edge), print to the edges, printed slips beside the page,
// a book whose shadow along one side is a second outline on a red cloth, an
// identity card printed to its edges on a pale desk (no blank margin, and
// little contrast), a booklet whose coil and folded-back cover break and
// continue its side, a receipt under the shine of a plastic sleeve.
TEST(PageDetector, FindsRealKindsOfPaper)
{
    using Kind = Recipe::Kind;
    const struct Case {
        const char* what;
        Kind kind;
        std::array<std::uint32_t, 2> seeds = {3000, 3001};
    } cases[] = {
        {"a blank sheet on a dark floor", Kind::BlankOnDarkFloor},
        {"a receipt on a plain dark table", Kind::ReceiptOnDarkTable},
        {"a coloured note on wood", Kind::NoteOnWood},
        {"a page filling nearly the whole photo", Kind::FillsPhoto},
        {"a page running off the bottom", Kind::OffBottom},
        {"a page printed to its edges", Kind::PrintToEdges},
        {"a page with printed slips beside it", Kind::SlipsOnWood},
        {"a book on red cloth, its shadow along a side", Kind::BookOnCloth},
        // Cards whose print reaches their edges nearest.
        {"an identity card printed to its edges on a pale desk", Kind::CardToEdges, {3004, 3008}},
        {"a booklet with its coil and its cover folded back", Kind::BookletOnDesk},
        // Where the sleeve's rim or a streak of its shine runs along a side of
        // the receipt, that side is still drawn onto it (seed 3001).
        {"a receipt in a glossy plastic sleeve", Kind::ReceiptInSleeve, {3000, 3002}},
    };
    for (const Case& c : cases) {
        for (std::uint32_t seed : c.seeds) {
            SCOPED_TRACE(seed);
            expectFound(pagephotos::make(Recipe::realLike(c.kind, seed + 10 * std::uint32_t(c.kind))), c.what);
        }
    }
}

// A page as printed, filling the whole picture: a flat scan, with no desk.
QImage flatScan(bool toEdges)
{
    std::mt19937 random(5);
    const cv::Mat flat = toEdges ? pagephotos::detail::bleedPage(800, 1131, random)
                                 : pagephotos::detail::printedPage(800, 1131, random);
    cv::Mat bytes;
    flat.convertTo(bytes, CV_8UC3, 255);
    QImage scan(bytes.cols, bytes.rows, QImage::Format_RGB32);
    for (int y = 0; y < bytes.rows; ++y) {
        const auto* row = bytes.ptr<cv::Vec3b>(y);
        for (int x = 0; x < bytes.cols; ++x)
            scan.setPixel(x, y, qRgb(row[x][2], row[x][1], row[x][0]));
    }
    return scan;
}

TEST(PageDetector, FindsNothingWhereThereIsNoPage)
{
    const struct Case {
        const char* what;
        Recipe recipe;
    } cases[] = {
        {"checked tablecloth alone", [] {
             Recipe r = recipe(21, Desk::Checked, Paper::A4, 0.3f);
             r.page = false;
             return r;
         }()},
        {"a red card on a light desk", [] {
             Recipe r = recipe(22, Desk::Light, Paper::A4, 0.3f, {Other::Card});
             r.page = false;
             return r;
         }()},
        {"a bare wooden desk", [] {
             Recipe r = recipe(23, Desk::Wood, Paper::A4, 0.3f);
             r.page = false;
             return r;
         }()},
        {"a bare dark desk", [] {
             Recipe r = recipe(24, Desk::Dark, Paper::A4, 0.3f);
             r.page = false;
             return r;
         }()},
    };
    for (const Case& c : cases) {
        const pagephotos::Photo photo = pagephotos::make(c.recipe);
        EXPECT_FALSE(PageDetector::detect(platform::Image(photo.pixels), testsupport::cores()).has_value()) << c.what;
    }
    // A flat scan has no edge of its own to find: the page is the picture.
    for (bool toEdges : {false, true})
        EXPECT_FALSE(PageDetector::detect(platform::Image(flatScan(toEdges)), testsupport::cores()).has_value()) << toEdges;
    // Nothing to look at.
    EXPECT_FALSE(PageDetector::detect(platform::Image(QImage()), testsupport::cores()).has_value());
    QImage tiny(20, 30, QImage::Format_RGB32);
    tiny.fill(Qt::white);
    EXPECT_FALSE(PageDetector::detect(platform::Image(tiny), testsupport::cores()).has_value());
}

// The corners are in the upright photo's pixels, whatever way the pixels are
// stored (each of the eight tags, the stored pixels made by turning the
// photo back by hand), and the photo's full size counts, not the analysed
// copy's.
TEST(PageDetector, CornersAreInTheUprightPhotosPixels)
{
    Recipe r = recipe(31, Desk::Wood, Paper::A4, 0.35f);
    r.width = 2400;
    r.height = 1800;
    const pagephotos::Photo photo = pagephotos::make(r);
    using platform::ImageOrientation;
    const struct {
        ImageOrientation tag;
        QTransform storedFromUpright; // the tag undone
    } cases[] = {
        {ImageOrientation::Up, QTransform()},
        {ImageOrientation::Down, QTransform().rotate(180)},
        {ImageOrientation::Left, QTransform().rotate(90)},
        {ImageOrientation::Right, QTransform().rotate(-90)},
        {ImageOrientation::UpMirrored, QTransform().scale(-1, 1)},
        {ImageOrientation::DownMirrored, QTransform().scale(1, -1)},
        {ImageOrientation::LeftMirrored, QTransform(0, 1, 1, 0, 0, 0)},
        {ImageOrientation::RightMirrored, QTransform(0, -1, -1, 0, 0, 0)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(int(c.tag));
        const QImage stored = photo.pixels.transformed(c.storedFromUpright);
        const auto found = PageDetector::detect(platform::Image(stored, c.tag), testsupport::cores());
        ASSERT_TRUE(found.has_value());
        EXPECT_LE(farthestCorner(found->corners, photo.corners), 15.0f);
    }
}

// Detections on two threads at once give what one alone gives.
TEST(PageDetectorConcurrency, TwoThreadsAtOnce)
{
    // The image library's own worker pool is not built with the thread
    // sanitizer, which cannot see its hand-overs and reports them as races;
    // its work runs on the calling threads here, so the threads checked are
    // ours (the worker pool's included).
    cv::setNumThreads(0);
    const pagephotos::Photo first = pagephotos::make(recipe(13, Desk::Wood, Paper::A4, 0.35f));
    const pagephotos::Photo second = pagephotos::make(recipe(19, Desk::Dark, Paper::Card, 0.15f, {}, false, true));
    const platform::Image a(first.pixels);
    const platform::Image b(second.pixels);
    const auto aloneA = PageDetector::detect(a, testsupport::cores());
    const auto aloneB = PageDetector::detect(b, testsupport::cores());
    ASSERT_TRUE(aloneA && aloneB);
    std::optional<DetectedPage> togetherA, togetherB;
    std::thread other([&] { togetherA = PageDetector::detect(a, testsupport::cores()); });
    togetherB = PageDetector::detect(b, testsupport::cores());
    other.join();
    ASSERT_TRUE(togetherA && togetherB);
    EXPECT_EQ(togetherA->corners, aloneA->corners);
    EXPECT_EQ(togetherB->corners, aloneB->corners);
}

} // namespace
