/*
 * Tests the corner selection screen's view: the rule that fits a photo into a target size, the
 * DrawView overlay whose four corners start 5% in from each side, nearest-corner picking, and the
 * parts the view builds. The CornerDrag fixture puts a DetailView in a window at the screen's
 * origin and drives it with finger events from a ScreenHost. The shared Animator reads a clock the
 * fixture owns, so animated transforms and alphas only move when a test changes `now` or calls
 * settle. Renders from renderToImage check the overlay's colours and that a 2x magnification keeps
 * the spot under the finger in place.
 */
#include "Classes/DetailView.h"

#include "Platform/ImageView.h"
#include "Platform/Label.h"
#include "Platform/Render.h"
#include "Platform/ScreenHost.h"
#include "Platform/Window.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

using platform::AffineTransform;
using platform::Animator;
using platform::Point;
using platform::Quad;
using platform::Rect;

// Red grows with x and green with y (at 1200 wide, x = 600 gives 600 * 255 / 1200 = 127), so two
// renders can be compared spot by spot to tell which part of the photo landed where.
std::shared_ptr<const platform::Image> photo(int width, int height)
{
    // A gradient, so that every spot of the photo has a colour of its own.
    QImage pixels(width, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y) {
        // In Format_RGB32 each pixel is one 32-bit QRgb, so a scan line can be written as an array
        // of them.
        auto* row = reinterpret_cast<QRgb*>(pixels.scanLine(y));
        for (int x = 0; x < width; ++x)
            row[x] = qRgb(x * 255 / width, y * 255 / height, 128);
    }
    return std::make_shared<const platform::Image>(pixels);
}

void expectNear(Point actual, Point expected, const std::string& what)
{
    EXPECT_NEAR(actual.x, expected.x, 1e-3) << what;
    EXPECT_NEAR(actual.y, expected.y, 1e-3) << what;
}

// Worked for the first case: 320 / 1200 = 0.2667 and 420 / 1600 = 0.2625, the smaller wins, giving
// 315 x 420 centred at x = (320 - 315) / 2 = 2.5; for 1600 x 1200 the width limits (0.2), giving
// 320 x 240 at y = (420 - 240) / 2 = 90.
TEST(DetailView, FitRulePlacesTheImageCentredWithItsProportions)
{
    const struct Case {
        int width, height;
        Rect target;
        Rect expected;
    } cases[] = {
        {1200, 1600, {{0, 0}, {320, 420}}, {{2.5f, 0}, {315, 420}}},
        {1600, 1200, {{0, 0}, {320, 420}}, {{0, 90}, {320, 240}}},
        {100, 100, {{0, 0}, {320, 420}}, {{0, 50}, {320, 320}}},      // enlarged to fit
        {640, 840, {{0, 0}, {320, 420}}, {{0, 0}, {320, 420}}},        // the same proportions fill it
        {1200, 1600, {{30, 40}, {320, 420}}, {{2.5f, 0}, {315, 420}}}, // the target's origin is ignored
        {0, 0, {{0, 0}, {320, 420}}, {{160, 210}, {0, 0}}},            // no pixels: nothing to place
    };
    for (const Case& c : cases) {
        QImage pixels(c.width, c.height, QImage::Format_RGB32);
        const Rect r = DetailView::findOptimalFrameForImage(platform::Image(pixels), c.target);
        const std::string what = std::to_string(c.width) + " x " + std::to_string(c.height);
        EXPECT_FLOAT_EQ(r.origin.x, c.expected.origin.x) << what;
        EXPECT_FLOAT_EQ(r.origin.y, c.expected.origin.y) << what;
        EXPECT_FLOAT_EQ(r.size.width, c.expected.size.width) << what;
        EXPECT_FLOAT_EQ(r.size.height, c.expected.size.height) << what;
    }
    // The displayed size counts: a photo stored sideways is fitted upright.
    QImage sideways(1600, 1200, QImage::Format_RGB32);
    // Stored 1600 x 1200 with orientation Right it is shown 1200 x 1600, so it fits like the first
    // case, 315 wide.
    const Rect r = DetailView::findOptimalFrameForImage(platform::Image(sideways, platform::ImageOrientation::Right),
                                                        {{0, 0}, {320, 420}});
    EXPECT_FLOAT_EQ(r.size.width, 315);
}

TEST(DrawView, CornersStartFivePercentInFromEachSide)
{
    const struct Case {
        Rect frame;
        Quad expected;
    } cases[] = {
        {{{0, 0}, {315, 420}}, {{{15.75f, 21}, {299.25f, 21}, {299.25f, 399}, {15.75f, 399}}}},
        // An origin that is not zero still puts the overlay at its parent's origin.
        {{{2.5f, 0}, {315, 420}}, {{{15.75f, 21}, {299.25f, 21}, {299.25f, 399}, {15.75f, 399}}}},
        {{{0, 90}, {320, 240}}, {{{16, 12}, {304, 12}, {304, 228}, {16, 228}}}},
        {{{0, 0}, {33.3f, 77.7f}}, {{{1.665f, 3.885f}, {31.635f, 3.885f}, {31.635f, 73.815f}, {1.665f, 73.815f}}}},
    };
    for (const Case& c : cases) {
        DrawView overlay(c.frame);
        EXPECT_EQ(overlay.count(), 4u);
        EXPECT_FLOAT_EQ(overlay.frame().origin.x, 0);
        EXPECT_FLOAT_EQ(overlay.frame().origin.y, 0);
        for (int i = 0; i < 4; ++i) {
            EXPECT_NEAR(overlay.points()[i].x, c.expected[i].x, 1e-5) << "corner " << i;
            EXPECT_NEAR(overlay.points()[i].y, c.expected[i].y, 1e-5) << "corner " << i;
        }
    }
}

// The corners of this overlay are 10 and 190 across, 5 and 95 down; (100, 5) is 90 from both top
// corners and (100, 50) is equally far from all four, so the lower index wins, and a point
// thousands away still picks the top right corner.
TEST(DrawView, NearestCornerKeepsTheLowerIndexOnATieAndHasNoPickRadius)
{
    DrawView overlay({{0, 0}, {200, 100}}); // corners (10, 5), (190, 5), (190, 95), (10, 95)
    const struct Case {
        Point at;
        int expected;
    } cases[] = {
        {{11, 6}, 0},
        {{189, 94}, 2},
        {{100, 5}, 0},        // halfway between 0 and 1
        {{100, 50}, 0},       // equally far from all four
        {{190, 50}, 1},       // halfway between 1 and 2
        {{5000, -3000}, 1},   // far away, still a corner
        {{-1e30f, 1e30f}, 0}, // too far to measure: the first corner
    };
    for (const auto& c : cases)
        EXPECT_EQ(overlay.getClosest(c.at), c.expected) << c.at.x << ", " << c.at.y;
    EXPECT_FLOAT_EQ(DrawView::distance({0, 0}, {3, 4}), 5);
}

// A 1200 x 1600 photo in 320 x 420 fits as in the first fit case; the two 50-point bands sit
// behind the 100-point header, all added after the photo so they draw above it, and tracking -1
// means no corner is held.
TEST(DetailView, BuildsThePhotoTheOverlayAndTheHeader)
{
    DetailView view(photo(1200, 1600), {{0, 0}, {320, 420}});
    EXPECT_EQ(view.backgroundColor(), (platform::Color{0.5f, 0.5f, 0.5f, 1}));
    EXPECT_TRUE(view.isMultipleTouchEnabled());
    const Rect r = view.scanImageView()->frame();
    EXPECT_FLOAT_EQ(r.origin.x, 2.5f);
    EXPECT_FLOAT_EQ(r.size.width, 315);
    EXPECT_TRUE(view.scanImageView()->clipsToBounds());
    EXPECT_EQ(view.dv()->superview(), view.scanImageView().get());
    EXPECT_EQ(view.subviews(), (std::vector<std::shared_ptr<platform::View>>{
                                   view.scanImageView(), view.hdrbg1(), view.hdrbg2(), view.header()}));
    EXPECT_EQ(view.header()->text(), "Drag Corners to Document");
    EXPECT_EQ(view.header()->font(), platform::Font::boldSystemFont(18));
    EXPECT_EQ(view.header()->textAlignment(), platform::TextAlignment::Center);
    EXPECT_EQ(view.header()->frame(), (Rect{{0, 0}, {320, 100}}));
    EXPECT_EQ(view.hdrbg1()->frame(), (Rect{{0, 0}, {320, 50}}));
    EXPECT_EQ(view.hdrbg2()->frame(), (Rect{{0, 50}, {320, 50}}));
    EXPECT_FLOAT_EQ(view.hdrbg1()->alpha(), 0.25f);
    EXPECT_FLOAT_EQ(view.hdrbg2()->alpha(), 0.5f);
    EXPECT_TRUE(view.headerIsVisible());
    EXPECT_EQ(view.tracking(), -1);
}

// A screen with the corner selection view in a window at the screen's origin,
// so view coordinates are screen points. Time stands still unless moved.
class CornerDrag : public testing::Test {
protected:
    CornerDrag()
    {
        // The shared Animator asks this lambda for the time, so animations stand still until a
        // test changes `now`.
        Animator::shared().setClock([this] { return now; });
        window->addSubview(view);
        window->makeKeyAndVisible();
    }
    // The clock captures this fixture, so it is taken away before the fixture goes.
    ~CornerDrag() override { Animator::shared().setClock({}); }

    // One second is past the longest animation here, the 0.75 s header fade, so after the tick
    // every animation is at its end.
    void settle()
    {
        now += 1;
        Animator::shared().tick();
    }

    // A 2x magnification about `a` in the view's coordinates.
    AffineTransform magnifiedAbout(Point a) const
    {
        const Point c = view->scanImageView()->center();
        // Applied about the photo view's centre c, a point p shows at c + 2(p - c) + (c - a),
        // which is a when p = a; for a = (20, 25) and c = (160, 210) the shift is (140, 185).
        return {2, 0, 0, 2, c.x - a.x, c.y - a.y};
    }

    double now = 1000;
    platform::ScreenHost host;
    // The window fills the screen from its origin, so the host's screen points are the view's
    // points.
    std::shared_ptr<platform::Window> window =
        std::make_shared<platform::Window>(Rect{{0, 0}, platform::ScreenHost::kScreenSize});
    // Fitted at (2.5, 0) with size 315 x 420; corners (15.75, 21), (299.25, 21), (299.25, 399), (15.75, 399).
    std::shared_ptr<DetailView> view = std::make_shared<DetailView>(photo(1200, 1600), Rect{{0, 0}, {320, 420}});
};

// Touches are measured in the photo view's points through its magnifier, so a finger's move counts
// half: in the drag case the finger goes from (20, 25) to (40, 45), read as (17.5, 25) to (27.5,
// 35), and corner 0 moves 10 each way.
TEST_F(CornerDrag, TouchSequences)
{
    testsupport::LogCapture quiet;
    struct Step {
        char kind; // d(own), m(ove), u(p)
        int finger;
        Point at;
    };
    const Quad start = {{{15.75f, 21}, {299.25f, 21}, {299.25f, 399}, {15.75f, 399}}};
    auto moved = [&](int corner, Point to) {
        Quad q = start;
        q[corner] = to;
        return q;
    };
    // Two fingers: finger 2 down at (300, 400) reads (157.5, 212.5) through the magnifier about
    // (20, 25); finger 1 then reads (158.5, 213.5) through the new one about (300, 400), finger 2
    // reads (298.5, 401), and corner 2 moves by the sum of those steps, (141, 188.5).
    const struct Case {
        const char* what;
        std::vector<Step> steps;
        Quad corners;
        int tracking;
        AffineTransform transform;
        Point startTouch;
    } cases[] = {
        {"down and up without moving magnifies, restores, moves nothing",
         {{'d', 1, {100, 100}}, {'u', 1, {100, 100}}},
         start, -1, AffineTransform::identity(), {97.5f, 100}},
        {"a drag moves the nearest corner by half the finger's way",
         {{'d', 1, {20, 25}}, {'m', 1, {30, 35}}, {'m', 1, {40, 45}}, {'u', 1, {40, 45}}},
         moved(0, {25.75f, 31}), 0, AffineTransform::identity(), {27.5f, 35}},
        {"the corner is the one nearest the finger at its first movement",
         {{'d', 1, {160, 210}}, {'m', 1, {300, 400}}},
         moved(2, {369.25f, 494}), 2, AffineTransform{2, 0, 0, 2, 0, 0}, {227.5f, 305}},
        {"outside the frame nothing moves; back inside the corner jumps",
         {{'d', 1, {20, 25}}, {'m', 1, {30, 35}}, {'m', 1, {30, 440}}, {'m', 1, {60, 65}}},
         moved(0, {35.75f, 41}), 0, AffineTransform{2, 0, 0, 2, 140, 185}, {37.5f, 45}},
        {"lifted outside it stays magnified; the next touch measures through that, then replaces it",
         {{'d', 1, {20, 25}}, {'u', 1, {20, 450}}, {'d', 2, {100, 100}}},
         start, -1, AffineTransform{2, 0, 0, 2, 60, 110}, {57.5f, 62.5f}},
        {"two fingers share one corner and one start position",
         {{'d', 1, {20, 25}}, {'d', 2, {300, 400}}, {'m', 1, {22, 27}}, {'m', 2, {302, 402}}},
         moved(2, {440.25f, 587.5f}), 2, AffineTransform{2, 0, 0, 2, -140, -190}, {298.5f, 401}},
    };
    for (const Case& c : cases) {
        // A new view per case, so corners, tracking, transform and header start afresh.
        view = std::make_shared<DetailView>(photo(1200, 1600), Rect{{0, 0}, {320, 420}});
        window->addSubview(view);
        for (const Step& s : c.steps) {
            if (s.kind == 'd')
                host.touchDown(s.finger, s.at);
            else if (s.kind == 'm')
                host.touchMove(s.finger, s.at);
            else
                host.touchUp(s.finger, s.at);
        }
        for (int i = 0; i < 4; ++i)
            expectNear(view->dv()->points()[i], c.corners[i], std::string(c.what) + ": corner " + std::to_string(i));
        EXPECT_EQ(view->tracking(), c.tracking) << c.what;
        expectNear(view->startTouchPosition(), c.startTouch, std::string(c.what) + ": start position");
        const AffineTransform t = view->scanImageView()->transform();
        const AffineTransform& e = c.transform;
        EXPECT_NEAR(t.a, e.a, 1e-4) << c.what;
        EXPECT_NEAR(t.d, e.d, 1e-4) << c.what;
        EXPECT_NEAR(t.tx, e.tx, 1e-3) << c.what;
        EXPECT_NEAR(t.ty, e.ty, 1e-3) << c.what;
        EXPECT_FALSE(view->headerIsVisible()) << c.what;
        EXPECT_EQ(view->header()->alpha(), 0) << c.what;
        // Ends any finger still down, so no touch runs on into the next case.
        host.cancelTouches();
        view->removeFromSuperview();
    }
}

// The log gives the touch in the photo view's points, 20 less the frame's 2.5 offset; the model
// transform changes at once while the shown one animates.
TEST_F(CornerDrag, TouchDownLogsTheStartAndMagnifiesAboutTheFinger)
{
    testsupport::LogCapture log;
    host.touchDown(1, {20, 25});
    EXPECT_EQ(log.lines(), std::vector<std::string>{"Touchpoint: 17.500000 25.000000"});
    EXPECT_EQ(view->scanImageView()->transform(), magnifiedAbout({20, 25}));
    EXPECT_EQ(view->scanImageView()->presentedTransform(), AffineTransform::identity()) << "on its way over 0.15 s";
    now += 0.15;
    EXPECT_EQ(view->scanImageView()->presentedTransform(), magnifiedAbout({20, 25}));
}

TEST_F(CornerDrag, TheFirstTouchFadesTheHeaderForGoodWhereverItIs)
{
    // A touch outside the frame (given to the view directly: none lands there on
    // this screen) still fades the header, and changes nothing else.
    view->touchesBegan({std::make_shared<platform::Touch>(view, Point{100, 450})});
    EXPECT_FALSE(view->headerIsVisible());
    EXPECT_EQ(view->scanImageView()->transform(), AffineTransform::identity());
    for (const auto& part : {view->header(), view->hdrbg1(), view->hdrbg2()})
        EXPECT_EQ(part->alpha(), 0);
    now += 0.375;
    const float halfway = view->header()->presentedAlpha();
    // 0.375 s is half of the 0.75 s fade.
    EXPECT_NEAR(halfway, 0.5f, 1e-6) << "a 0.75 s fade";
    host.touchDown(1, {100, 100});
    EXPECT_EQ(view->header()->presentedAlpha(), halfway) << "later touches do not start it again";
    now += 0.375;
    EXPECT_EQ(view->header()->presentedAlpha(), 0);
}

// The overlay's colours at known points: translucent blue inside, translucent
// red on the outline and the handles, nothing outside.
TEST(DrawView, FillsAndStrokesInItsColours)
{
    // At scale 1 pixels match the overlay's points; (157, 20) is one point above the top edge at y
    // = 21, under the stroke but outside the fill.
    DrawView overlay({{0, 0}, {315, 420}});
    const QImage image = platform::renderToImage(overlay, 1);
    // Edges are antialiased: a pixel the ring does not wholly cover is a
    // little lighter.
    auto expectColour = [&](int x, int y, QColor expected, const char* what, int tolerance = 3) {
        const QColor got = image.pixelColor(x, y);
        EXPECT_NEAR(got.red(), expected.red(), tolerance) << what;
        EXPECT_NEAR(got.green(), expected.green(), tolerance) << what;
        EXPECT_NEAR(got.blue(), expected.blue(), tolerance) << what;
        EXPECT_NEAR(got.alpha(), expected.alpha(), tolerance) << what;
    };
    expectColour(157, 210, QColor(0, 0, 255, 128), "inside: blue at alpha 0.5");
    expectColour(157, 20, QColor(255, 0, 0, 179), "on the outline, outside the fill: red at alpha 0.7");
    expectColour(5, 21, QColor(255, 0, 0, 179), "on the left of the first handle");
    expectColour(100, 5, QColor(0, 0, 0, 0), "outside: untouched");
    expectColour(15, 10, QColor(255, 0, 0, 179), "top of the first handle's circle", 10);
    expectColour(15, 15, QColor(0, 0, 0, 0), "inside a handle: outlines only");

    // Crossed corners: both loops of the bow tie are filled; nothing is reordered.
    std::swap(overlay.points()[1], overlay.points()[2]);
    const Quad crossed = overlay.points();
    const QImage bowTie = platform::renderToImage(overlay, 1);
    EXPECT_EQ(overlay.points(), crossed);
    EXPECT_EQ(bowTie.pixelColor(40, 210).blue(), 255);
    EXPECT_EQ(bowTie.pixelColor(280, 210).blue(), 255);
    EXPECT_EQ(bowTie.pixelColor(157, 60).alpha(), 0);
}

// Magnified 2x about the finger, the spot under the finger stays where it
// was and the photo around it doubles in size.
TEST_F(CornerDrag, AMagnifiedRenderKeepsTheSpotUnderTheFinger)
{
    // Ends anything animating before the first render, so the only change between the renders is
    // the magnification.
    settle();
    const QImage before = platform::renderToImage(*view, 1);
    const Point a{100, 200};
    host.touchDown(1, a);
    settle();
    const QImage after = platform::renderToImage(*view, 1);
    auto expectSame = [](QColor x, QColor y, const char* what) {
        EXPECT_NEAR(x.red(), y.red(), 3) << what;
        EXPECT_NEAR(x.green(), y.green(), 3) << what;
        EXPECT_NEAR(x.blue(), y.blue(), 3) << what;
    };
    expectSame(after.pixelColor(100, 200), before.pixelColor(100, 200), "under the finger");
    expectSame(after.pixelColor(140, 240), before.pixelColor(120, 220), "40 points away shows what was 20 away");
    expectSame(after.pixelColor(60, 160), before.pixelColor(80, 180), "on the other side");
    // The gradient gives each spot its own colour, so a changed pixel shows the photo moved under
    // it.
    EXPECT_NE(after.pixelColor(140, 240), before.pixelColor(140, 240)) << "the photo really is magnified";
}

} // namespace
