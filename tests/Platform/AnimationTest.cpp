/*
 * Tests the view animation model: setting properties inside View::animate changes the model values
 * at once, while the presented values move along a timed curve driven by the shared Animator. A
 * fixture freezes the animator's clock, so each test moves time and calls tick itself; the last
 * test uses the real clock and the run loop instead. The checks cover interpolation, interrupting
 * an animation, nested blocks with their completions, views destroyed mid-flight, and the timer
 * stopping once nothing moves.
 */
#include "Platform/Animation.h"
#include "Platform/View.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

namespace {

using platform::AffineTransform;
using platform::Animator;
using platform::Rect;
using platform::View;

// Time stands still until the test moves it.
class AnimationTest : public testing::Test {
protected:
    // The clock reads the fixture's own now, so presented values change only when advance moves
    // it.
    AnimationTest() { Animator::shared().setClock([this] { return now; }); }
    // The installed clock captures this fixture, so it is cleared before the fixture is destroyed.
    ~AnimationTest() override { Animator::shared().setClock({}); }

    void advance(double seconds)
    {
        now += seconds;
        // Ticking after moving time lets due completions run and lets the animator see that
        // nothing moves any more.
        Animator::shared().tick();
    }

    double now = 1000;
};

TEST_F(AnimationTest, ModelValuesChangeAtOnceWhatIsDrawnFollows)
{
    auto view = std::make_shared<View>(Rect{{0, 0}, {100, 100}});
    View::animate(1.0, [&] {
        view->setAlpha(0);
        view->setTransform(AffineTransform::scale(3, 3));
        view->setFrame({{100, 0}, {100, 100}});
    });
    EXPECT_EQ(view->alpha(), 0);
    EXPECT_EQ(view->transform(), AffineTransform::scale(3, 3));
    // A frame at origin (100, 0) with size 100×100 puts the model center at (150, 50); the drawn
    // center stays at (50, 50) until time moves.
    EXPECT_EQ(view->center(), (platform::Point{150, 50}));
    EXPECT_EQ(view->presentedAlpha(), 1);
    EXPECT_EQ(view->presentedTransform(), AffineTransform::identity());
    EXPECT_EQ(view->presentedCenter(), (platform::Point{50, 50}));

    advance(0.5); // half the time is half the way on the symmetric curve
    EXPECT_FLOAT_EQ(view->presentedAlpha(), 0.5f);
    // Scale runs from 1 to 3, so halfway is 2; center x runs from 50 to 150, so halfway is 100.
    EXPECT_FLOAT_EQ(view->presentedTransform().a, 2.0f);
    EXPECT_FLOAT_EQ(view->presentedCenter().x, 100.0f);
    advance(0.25);
    EXPECT_LT(view->presentedAlpha(), 0.5f);
    EXPECT_GT(view->presentedAlpha(), 0.0f);

    advance(0.25);
    EXPECT_EQ(view->presentedAlpha(), 0);
    EXPECT_EQ(view->presentedTransform(), AffineTransform::scale(3, 3));
    EXPECT_FALSE(Animator::shared().isRunning()) << "the timer stops once nothing moves";
}

TEST_F(AnimationTest, AnInterruptedAnimationStartsFromWhatIsDrawn)
{
    auto view = std::make_shared<View>(Rect{{0, 0}, {10, 10}});
    View::animate(1.0, [&] { view->setAlpha(0); });
    advance(0.25);
    // The test requires alpha still above 0.5 after a quarter of the time, so the curve must start
    // slowly.
    const float drawn = view->presentedAlpha();
    ASSERT_GT(drawn, 0.5f);
    ASSERT_LT(drawn, 1.0f);

    View::animate(1.0, [&] { view->setAlpha(1); });
    EXPECT_FLOAT_EQ(view->presentedAlpha(), drawn) << "no jump back to the old start or end";
    advance(0.5);
    // The new animation runs from drawn to 1, so at half time it is halfway there: a drawn of 0.9
    // would give 0.95.
    EXPECT_FLOAT_EQ(view->presentedAlpha(), drawn + (1 - drawn) * 0.5f);

    // A change outside any block ends the animation where the model is.
    view->setAlpha(0.2f);
    EXPECT_FLOAT_EQ(view->presentedAlpha(), 0.2f);
}

TEST_F(AnimationTest, NestedBlocksEachTimeTheirOwnChangesAndCompletionsRunWhenDue)
{
    auto outer = std::make_shared<View>();
    auto instant = std::make_shared<View>();
    auto slow = std::make_shared<View>();
    std::vector<std::string> done;
    View::animate(
        1.0,
        [&] {
            outer->setAlpha(0);
            View::animate(0, [&] { instant->setAlpha(0); });
            View::animate(2.0, [&] { slow->setAlpha(0); }, [&](bool) { done.push_back("slow"); });
        },
        [&](bool finished) { done.push_back(finished ? "outer" : "outer cut short"); });
    EXPECT_EQ(instant->presentedAlpha(), 0) << "a block of no time changes at once";
    EXPECT_EQ(outer->presentedAlpha(), 1);

    // At 0.99 s nothing is due yet; the extra 0.01 s reaches exactly 1 s, when the outer block
    // completes with true and the 2 s block is half done.
    advance(0.99);
    EXPECT_TRUE(done.empty());
    advance(0.01);
    EXPECT_EQ(outer->presentedAlpha(), 0);
    EXPECT_FLOAT_EQ(slow->presentedAlpha(), 0.5f);
    EXPECT_EQ(done, std::vector<std::string>{"outer"});
    advance(1.0);
    EXPECT_EQ(done, (std::vector<std::string>{"outer", "slow"}));
}

TEST_F(AnimationTest, AViewGoingAwayMidAnimationIsForgotten)
{
    auto view = std::make_shared<View>();
    View::animate(1.0, [&] { view->setAlpha(0); });
    // Drops the last owner while the animation is in flight; the ticks must neither touch the view
    // nor keep the timer running.
    view.reset();
    advance(0.5);
    advance(1.0);
    EXPECT_FALSE(Animator::shared().isRunning());
}

// On the real clock, the one timer carries an animation to its end and stops.
TEST(Animation, TheTimerRunsOnlyWhileSomethingMoves)
{
    auto view = std::make_shared<View>();
    bool finished = false;
    View::animate(0.05, [&] { view->setAlpha(0); }, [&](bool) { finished = true; });
    EXPECT_TRUE(Animator::shared().isRunning());
    // Spins the real run loop until the completion has run and the timer has stopped.
    ASSERT_TRUE(testsupport::runLoopUntil([&] { return finished && !Animator::shared().isRunning(); }));
    EXPECT_EQ(view->presentedAlpha(), 0);
}

} // namespace
