/*
 * Checks view geometry and the view tree. It covers how frame, centre, bounds and transform derive
 * from one another, and how points convert through nested transforms, windows and siblings. It
 * also covers how hit testing honours clipping, visibility, alpha, interaction and singular
 * transforms, that progress and alpha are clamped, and that subview moves, refused loops and
 * dropped parents leave the tree consistent. Point and rect comparisons allow a small tolerance,
 * because rotations and inverses are computed in floating point.
 */
#include "Platform/ProgressView.h"
#include "Platform/View.h"
#include "Platform/Window.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

using platform::AffineTransform;
using platform::Point;
using platform::ProgressView;
using platform::Rect;
using platform::View;
using platform::Window;

// The 1e-4 tolerance absorbs float rounding, such as a rotation by float(pi/2) not giving an exact
// zero cosine.
void expectNear(Point actual, Point expected, const char* what)
{
    EXPECT_NEAR(actual.x, expected.x, 1e-4) << what;
    EXPECT_NEAR(actual.y, expected.y, 1e-4) << what;
}

void expectNear(Rect actual, Rect expected, const char* what)
{
    expectNear(actual.origin, expected.origin, what);
    EXPECT_NEAR(actual.size.width, expected.size.width, 1e-4) << what;
    EXPECT_NEAR(actual.size.height, expected.size.height, 1e-4) << what;
}

// The frame is derived from centre, bounds and the transform about the
// centre; setting it sets centre and bounds and keeps the transform.
TEST(View, FrameFollowsCentreBoundsAndTransform)
{
    // Every case has centre (60,45). Scaling 2x gives 200x100 with origin (60-100, 45-50) =
    // (-40,-5). The quarter turn swaps the sides to 50x100, with origin (35,-5). The translation
    // shifts the identity frame by (5,-5).
    const struct Case {
        const char* what;
        AffineTransform transform;
        Rect frame;
    } cases[] = {
        {"identity", AffineTransform::identity(), {{10, 20}, {100, 50}}},
        {"scaled 2x about the centre", AffineTransform::scale(2, 2), {{-40, -5}, {200, 100}}},
        {"quarter turn about the centre", AffineTransform::rotation(float(M_PI / 2)), {{35, -5}, {50, 100}}},
        {"translated", AffineTransform::translation(5, -5), {{15, 15}, {100, 50}}},
    };
    for (const Case& c : cases) {
        View view(Rect{{10, 20}, {100, 50}});
        view.setTransform(c.transform);
        expectNear(view.center(), {60, 45}, c.what);
        expectNear(view.bounds(), {{0, 0}, {100, 50}}, c.what);
        expectNear(view.frame(), c.frame, c.what);
    }

    View view(Rect{{10, 20}, {100, 50}});
    view.setBounds({{5, 5}, {100, 50}});
    view.setTransform(AffineTransform::scale(2, 2));
    // The frame size goes straight into the bounds size (40x30, not halved for the 2x scale), and
    // the frame's middle becomes the centre (20,15).
    view.setFrame({{0, 0}, {40, 30}});
    expectNear(view.center(), {20, 15}, "setFrame moves the centre");
    expectNear(view.bounds(), {{5, 5}, {40, 30}}, "setFrame sizes the bounds and keeps their origin");
    EXPECT_EQ(view.transform(), AffineTransform::scale(2, 2)) << "setFrame keeps the transform";
}

// A 2x child inside a parent inside a window placed on the screen: positions
// go both ways through every transform, and between siblings.
TEST(View, PositionsConvertThroughEveryTransform)
{
    // The window sits 60 points down the screen, so screen coordinates differ from window
    // coordinates by that offset in y.
    auto window = std::make_shared<Window>(Rect{{0, 60}, {320, 420}});
    auto parent = std::make_shared<View>(Rect{{0, 0}, {320, 420}});
    auto zoomed = std::make_shared<View>(Rect{{10, 10}, {100, 100}});
    auto sibling = std::make_shared<View>(Rect{{200, 0}, {50, 50}});
    zoomed->setTransform(AffineTransform::scale(2, 2));
    window->addSubview(parent);
    parent->addSubview(zoomed);
    parent->addSubview(sibling);

    // The child's centre (60, 60) stays; its corner (0, 0) lands 100 points
    // up and left of it.
    expectNear(*zoomed->convertPoint({0, 0}, parent.get()), {-40, -40}, "corner into the parent");
    expectNear(*zoomed->convertPoint({50, 50}, parent.get()), {60, 60}, "middle into the parent");
    expectNear(*zoomed->convertPointFrom({-40, -40}, parent.get()), {0, 0}, "and back");
    // The parent coincides with the window, so (-40,-40) in the parent is (-40,20) on the screen
    // once the window's 60-point offset is added.
    expectNear(*zoomed->convertPoint({0, 0}, nullptr), {-40, 20}, "onto the screen, past the window's origin");
    expectNear(*zoomed->convertPointFrom({-40, 20}, nullptr), {0, 0}, "from the screen");
    // The zoomed view's middle, (60,60) in the parent, minus the sibling's origin (200,0) gives
    // (-140,60).
    expectNear(*zoomed->convertPoint({50, 50}, sibling.get()), {-140, 60}, "into a sibling");
    expectNear(*sibling->convertPoint({-140, 60}, zoomed.get()), {50, 50}, "from a sibling");
    expectNear(*parent->convertPoint({7, 8}, parent.get()), {7, 8}, "into itself");

    // A transform that cannot be inverted leaves no way into the view.
    zoomed->setTransform(AffineTransform::scale(0, 2));
    // scale(0,2) has no inverse, so converting into the view yields no value, whether the source
    // is the parent or the screen.
    EXPECT_FALSE(zoomed->convertPointFrom({0, 0}, parent.get()).has_value());
    EXPECT_FALSE(zoomed->convertPointFrom({0, 0}, nullptr).has_value());
    EXPECT_TRUE(zoomed->convertPoint({0, 0}, parent.get()).has_value()) << "the way out still works";
}

TEST(View, HitTestingGoesThroughTransformsAndClipping)
{
    auto root = std::make_shared<View>(Rect{{0, 0}, {300, 300}});
    auto clipping = std::make_shared<View>(Rect{{0, 0}, {100, 100}});
    clipping->setClipsToBounds(true);
    auto overhang = std::make_shared<View>(Rect{{50, 50}, {100, 100}}); // half outside its clipping parent
    clipping->addSubview(overhang);
    auto open = std::make_shared<View>(Rect{{150, 0}, {100, 100}});
    auto outside = std::make_shared<View>(Rect{{80, 0}, {40, 40}}); // sticks out of an unclipped parent
    open->addSubview(outside);
    auto zoomed = std::make_shared<View>(Rect{{0, 200}, {50, 50}});
    zoomed->setTransform(AffineTransform::scale(2, 2)); // covers (-25, 175) to (75, 275)
    auto hidden = std::make_shared<View>(Rect{{200, 200}, {50, 50}});
    hidden->setHidden(true);
    auto clear = std::make_shared<View>(Rect{{250, 200}, {50, 50}});
    clear->setAlpha(0);
    auto inert = std::make_shared<View>(Rect{{200, 250}, {50, 50}});
    inert->setUserInteractionEnabled(false);
    auto inertChild = std::make_shared<View>(Rect{{0, 0}, {50, 50}});
    inert->addSubview(inertChild);
    auto singular = std::make_shared<View>(Rect{{250, 250}, {50, 50}});
    singular->setTransform(AffineTransform::scale(0, 0));
    for (const auto& v : {clipping, open, zoomed, hidden, clear, inert, singular})
        root->addSubview(v);

    // Each point is given in root coordinates. A view whose area contains the point can still be
    // skipped, when it is hidden, fully transparent, takes no touches, has a singular transform,
    // or is cut off by a clipping ancestor.
    const struct Case {
        Point at;
        View* expected;
        const char* what;
    } cases[] = {
        {{60, 60}, overhang.get(), "inside the clipped parent"},
        {{120, 60}, root.get(), "the overhang is clipped away"},
        {{240, 10}, outside.get(), "outside an unclipped parent"},
        {{70, 260}, zoomed.get(), "inside only with the 2x transform"},
        {{210, 210}, root.get(), "hidden view"},
        {{260, 210}, root.get(), "fully transparent view"},
        {{210, 260}, root.get(), "a view that takes no touches, with its subviews"},
        {{260, 260}, root.get(), "a transform that cannot be inverted"},
        {{-10, 10}, nullptr, "outside everything"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(root->hitTest(c.at), c.expected) << c.what;

    // Front to back: the later sibling wins where two overlap.
    auto front = std::make_shared<View>(Rect{{0, 0}, {100, 100}});
    // Added last, front sits above clipping and its overhang, so it takes (60,60).
    root->addSubview(front);
    EXPECT_EQ(root->hitTest({60, 60}), front.get());
}


TEST(View, ProgressAndAlphaAreClampedToZeroToOne)
{
    constexpr float kInf = std::numeric_limits<float>::infinity();
    // Each given value goes to both setters. NaN is kept as 0, infinities clamp to the nearest
    // end, and the values are compared exactly.
    const struct {
        float given;
        float kept;
    } cases[] = {{0.3f, 0.3f}, {0, 0}, {1, 1}, {-0.5f, 0}, {1.5f, 1}, {kInf, 1}, {-kInf, 0}, {std::nanf(""), 0}};
    for (const auto& c : cases) {
        ProgressView bar;
        bar.setProgress(c.given);
        EXPECT_EQ(bar.progress(), c.kept) << "progress " << c.given;
        View view;
        view.setAlpha(c.given);
        EXPECT_EQ(view.alpha(), c.kept) << "alpha " << c.given;
    }
}

TEST(View, SubviewsMoveBetweenParentsAndLoopsAreRefused)
{
    auto a = std::make_shared<View>();
    auto b = std::make_shared<View>();
    auto child = std::make_shared<View>();

    a->addSubview(child);
    EXPECT_EQ(child->superview(), a.get());
    // Adding to b takes the child out of a, so a view has at most one parent.
    b->addSubview(child);
    EXPECT_TRUE(a->subviews().empty());
    ASSERT_EQ(b->subviews().size(), 1u);
    EXPECT_EQ(child->superview(), b.get());

    // A view inside itself, or its parent inside it, would make a loop.
    child->addSubview(child);
    // b is child's parent, so making b a subview of child would form a loop. The call is refused
    // and b keeps no parent.
    child->addSubview(b);
    EXPECT_TRUE(child->subviews().empty());
    EXPECT_EQ(b->superview(), nullptr);
    // A null subview is ignored, and b keeps just its one child.
    b->addSubview(nullptr);
    EXPECT_EQ(b->subviews().size(), 1u);

    // A parent's reference may be the last: removal must not touch a dead view.
    std::weak_ptr<View> weakChild = child;
    // After the reset, b's subview list holds the only reference to the child.
    child.reset();
    // removeFromSuperview runs on a view whose last reference is dropped by this very call. It
    // must not touch the view after dropping it.
    b->subviews().front()->removeFromSuperview();
    EXPECT_TRUE(weakChild.expired());
    EXPECT_TRUE(b->subviews().empty());
}

TEST(View, DestroyedParentLeavesItsSubviewsWithoutOne)
{
    auto child = std::make_shared<View>();
    {
        auto parent = std::make_shared<View>();
        parent->addSubview(child);
    }
    // The parent is gone once the block ends, so the child reports no superview.
    EXPECT_EQ(child->superview(), nullptr);
    // With no parent left, removal has nothing to do and must not reach the destroyed parent.
    child->removeFromSuperview();
}

} // namespace
