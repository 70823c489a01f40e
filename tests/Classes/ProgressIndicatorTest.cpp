/*
 * Checks ProgressIndicator: a window holding a bar that timer ticks move in steps of 0.025 towards
 * a destination, stopping at the last step strictly below it, while milestone reports set the bar
 * directly. The tests cover the layout, the stepping rule, the timer interval of the average time
 * over forty, and how stop, reset and restart treat the timer and its count of moves. They also
 * cover destruction with an update still posted, showing and hiding, the shared instance, a
 * missing layout, and updates posted from worker threads. The last test checks, for both
 * indicators, that their title stays legible over any photo.
 */
#include "Classes/ProgressIndicator.h"
#include "Classes/WPActivityIndicator.h"
#include "Platform/ImageView.h"

#include "Platform/Log.h"
#include "Platform/ProgressView.h"
#include "Platform/RunLoop.h"
#include "Platform/ScreenHost.h"
#include "Platform/Timer.h"
#include "Platform/Window.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>

namespace {

class ProgressIndicatorTest : public testing::Test {
protected:
    // An instance of its own per test, so no state leaks between cases.
    std::shared_ptr<ProgressIndicator> indicator = ProgressIndicator::create();

    // Reads the bar from the indicator's view; tick calls the timer's handler directly, without
    // the run loop.
    float bar() const { return indicator->progressView()->progress(); }
    void tick(int times)
    {
        for (int i = 0; i < times; ++i)
            indicator->updateProgressFromTimer();
    }
};

TEST_F(ProgressIndicatorTest, LayoutConnectsAHiddenCentredWindowHoldingTheBar)
{
    const auto& window = indicator->window();
    ASSERT_NE(window, nullptr);
    ASSERT_NE(indicator->progressView(), nullptr);
    // The window starts hidden, centred at (160, 240), translucent and at the normal level, with
    // nothing counted and no timer.
    EXPECT_TRUE(window->isHidden());
    EXPECT_EQ(window->windowLevel(), platform::WindowLevel::Normal);
    EXPECT_FLOAT_EQ(window->frame().midX(), 160);
    EXPECT_FLOAT_EQ(window->frame().midY(), 240);
    EXPECT_LT(window->backgroundColor().alpha, 1.0f) << "translucent";
    EXPECT_EQ(indicator->progressView()->window(), window.get());

    EXPECT_EQ(indicator->averageTime(), 0);
    EXPECT_EQ(indicator->destination(), 0);
    EXPECT_EQ(indicator->timerCnt(), 0);
    EXPECT_EQ(indicator->timer(), nullptr);
    EXPECT_EQ(bar(), 0);
}

// Ticks move the bar one step at a time towards the destination and stop at
// the last step strictly below it.
TEST_F(ProgressIndicatorTest, TicksApproachTheDestinationWithoutReachingIt)
{
    // timerCnt counts only the ticks that moved the bar, so moves can be below ticks.
    const struct Case {
        const char* what;
        float start;
        float destination;
        int ticks;
        float bar;
        int moves;
    } cases[] = {
        {"0 towards 0.05: one step, then 0.05 is not below 0.05", 0, 0.05f, 5, 0.025f, 1},
        {"0.8 towards 0.86 stops at 0.85", 0.8f, 0.86f, 5, 0.85f, 2},
        {"at 1.0 with destination 1.0 nothing moves", 1.0f, 1.0f, 3, 1.0f, 0},
        {"a lower destination never moves the bar backwards", 0.5f, 0.3f, 3, 0.5f, 0},
        {"a destination beyond 1 counts as 1", 0.975f, 2.0f, 3, 0.975f, 0},
        {"a NaN destination holds the bar", 0.2f, std::nanf(""), 3, 0.2f, 0},
        {"a destination equal to the bar holds it", 0.4f, 0.4f, 3, 0.4f, 0},
    };
    for (const Case& c : cases) {
        // A fresh indicator per row, so one row's bar and count cannot carry into the next.
        auto fresh = ProgressIndicator::create();
        fresh->updateProgress(c.start);
        fresh->setDestination(c.destination);
        for (int i = 0; i < c.ticks; ++i)
            fresh->updateProgressFromTimer();
        EXPECT_NEAR(fresh->progressView()->progress(), c.bar, 1e-6) << c.what;
        EXPECT_EQ(fresh->timerCnt(), c.moves) << c.what;
    }
}

// From 0.05, thirty steps of 0.025 add up in single precision to 0.7999998, still below 0.8, so
// all thirty move; the next step would reach about 0.825, which is not below 0.8, so it stops.
TEST_F(ProgressIndicatorTest, ThirtyMovingTicksFromFivePercentToTheEightyPercentMilestone)
{
    indicator->updateProgress(0.05f);
    indicator->setDestination(0.8f);
    tick(30);
    EXPECT_EQ(indicator->timerCnt(), 30);
    EXPECT_NEAR(bar(), 0.7999998, 1e-7);
    EXPECT_LT(bar(), 0.8f);

    const float held = bar();
    tick(10);
    EXPECT_EQ(bar(), held) << "the 31st and later ticks change nothing";
    EXPECT_EQ(indicator->timerCnt(), 30);

    // The milestone report sets the bar, and the next tick starts from there.
    indicator->updateProgress(0.8f);
    indicator->setDestination(0.86f);
    tick(1);
    // From the milestone 0.8 one step gives 0.825, below 0.86, and the count goes on from 30 to
    // 31.
    EXPECT_FLOAT_EQ(bar(), 0.825f);
    EXPECT_EQ(indicator->timerCnt(), 31);
}

TEST_F(ProgressIndicatorTest, StartTimerSchedulesAverageTimeOverFortyAndStopAndResetKeepOrClearTheCount)
{
    indicator->setAverageTime(28.0f);
    indicator->startTimer();
    const std::weak_ptr<platform::Timer> first = indicator->timer();
    ASSERT_FALSE(first.expired());
    // 28 / 40 is 0.7, held as a float and widened to double.
    EXPECT_EQ(first.lock()->interval(), static_cast<double>(0.7f)); // 0.69999999 in single precision
    EXPECT_NEAR(first.lock()->interval(), 0.7, 1e-7);

    indicator->setDestination(0.05f);
    // Firing the timer by hand runs one tick: 0 to 0.025.
    first.lock()->fire();
    EXPECT_FLOAT_EQ(bar(), 0.025f);
    EXPECT_EQ(indicator->timerCnt(), 1);

    indicator->stopTimer();
    // Once the indicator lets go of the timer, the weak pointer expires.
    EXPECT_TRUE(first.expired()) << "a stopped timer is invalidated and released";
    EXPECT_EQ(indicator->timer(), nullptr);
    EXPECT_EQ(indicator->timerCnt(), 1) << "stopTimer keeps the count";
    EXPECT_FLOAT_EQ(bar(), 0.025f);

    indicator->startTimer();
    const std::weak_ptr<platform::Timer> second = indicator->timer();
    // resetTimer drops the timer as stopTimer does, and also sets the count back to 0.
    indicator->resetTimer();
    EXPECT_TRUE(second.expired());
    EXPECT_EQ(indicator->timerCnt(), 0);
    EXPECT_FLOAT_EQ(bar(), 0.025f) << "resetTimer leaves the bar alone";

    // Harmless without a timer.
    indicator->stopTimer();
    indicator->resetTimer();
}

TEST_F(ProgressIndicatorTest, StartingAgainReplacesTheRunningTimer)
{
    indicator->setAverageTime(28.0f);
    indicator->startTimer();
    const std::weak_ptr<platform::Timer> first = indicator->timer();
    indicator->startTimer();
    // A second start has to release the first timer.
    EXPECT_TRUE(first.expired()) << "an earlier timer must not keep ticking unreachable";
    ASSERT_NE(indicator->timer(), nullptr);
    EXPECT_TRUE(indicator->timer()->isValid());
    indicator->stopTimer();
}

TEST_F(ProgressIndicatorTest, TimerMovesTheBarOnTheRunLoop)
{
    // 0.4 / 40 is 0.01 s. Three moves from 0 reach at least 0.075.
    indicator->setAverageTime(0.4f); // a tick every 10 ms
    indicator->setDestination(1.0f);
    indicator->startTimer();
    ASSERT_TRUE(testsupport::runLoopUntil([&] { return indicator->timerCnt() >= 3; }));
    indicator->stopTimer();
    EXPECT_GE(bar(), 0.075f - 1e-6f);
}

TEST_F(ProgressIndicatorTest, DestroyedIndicatorStopsItsTimerAndIgnoresLatePosts)
{
    indicator->setAverageTime(28.0f);
    indicator->startTimer();
    const std::weak_ptr<platform::Timer> timer = indicator->timer();
    // Posts an update to the main thread; the indicator is then destroyed before the loop runs.
    indicator->updateProgressOnMainThread(0.5f);
    indicator.reset();
    EXPECT_TRUE(timer.expired());
    // The posted update finds nobody to update.
    bool drained = false;
    // The loop is run until this later post has run, giving the earlier update its chance to run
    // against the destroyed indicator.
    platform::runOnMainThread([&] { drained = true; });
    EXPECT_TRUE(testsupport::runLoopUntil([&] { return drained; }));
}

TEST_F(ProgressIndicatorTest, ShowAndHideMoveKeyStatusAndKeepTheBar)
{
    // Gives the indicator's window somewhere to be shown.
    platform::ScreenHost screen; // the indicator's window goes onto it when shown
    indicator->updateProgress(0.4f);
    indicator->show();
    EXPECT_FALSE(indicator->window()->isHidden());
    EXPECT_TRUE(indicator->window()->isKeyWindow());
    indicator->hide();
    EXPECT_TRUE(indicator->window()->isHidden());
    EXPECT_FALSE(indicator->window()->isKeyWindow());
    EXPECT_FLOAT_EQ(bar(), 0.4f);
}

// The shared instance outlives this test, so the level changed here is set back to Alert at the
// end.
TEST(ProgressIndicator, SharedInstanceIsCreatedOnceAtTheAlertLevel)
{
    ProgressIndicator* shared = ProgressIndicator::sharedProgressIndicator();
    ASSERT_NE(shared, nullptr);
    ASSERT_NE(shared->window(), nullptr);
    EXPECT_EQ(shared->window()->windowLevel(), platform::WindowLevel::Alert);

    shared->window()->setWindowLevel(platform::WindowLevel::Normal);
    EXPECT_EQ(ProgressIndicator::sharedProgressIndicator(), shared);
    EXPECT_EQ(shared->window()->windowLevel(), platform::WindowLevel::Normal)
        << "the level is set at creation only";
    shared->window()->setWindowLevel(platform::WindowLevel::Alert);
}

// With an empty layout there is no window and no view; logging to standard error is turned off for
// the duration.
TEST(ProgressIndicator, WithoutALayoutEveryOperationIsHarmless)
{
    platform::setLogToStandardError(false);
    auto bare = ProgressIndicator::create(resources::ProgressIndicatorLayout{});
    EXPECT_EQ(bare->window(), nullptr);
    EXPECT_EQ(bare->progressView(), nullptr);
    bare->setAverageTime(28.0f);
    bare->setDestination(1.0f);
    bare->updateProgress(0.5f);
    bare->updateProgressFromTimer();
    bare->startTimer();
    bare->show();
    bare->hide();
    bare->stopTimer();
    bare->resetTimer();
    EXPECT_EQ(bare->timerCnt(), 0);
    platform::setLogToStandardError(true);
}

// The pipeline's side: milestones and destinations from a worker thread while
// the main thread ticks, as in a scan.
TEST(ProgressIndicatorConcurrency, MilestonesFromAWorkerArriveOnTheMainThread)
{
    // The bar changes only on the main run loop, while setDestination takes effect at once, as the
    // two checks after join show.
    auto indicator = ProgressIndicator::create();
    std::atomic<bool> workerDone{false};
    std::thread worker([&] {
        indicator->updateProgressOnMainThread(0.3f);
        indicator->setDestination(0.8f);
        workerDone = true;
    });
    worker.join();
    EXPECT_EQ(indicator->progressView()->progress(), 0) << "the update waits for the main run loop";
    EXPECT_EQ(indicator->destination(), 0.8f);
    ASSERT_TRUE(testsupport::runLoopUntil([&] { return indicator->progressView()->progress() == 0.3f; }));

    // (reached, next) pairs as a scan reports them.
    const float milestones[][2] = {{0, 0.05f}, {0.05f, 0.8f}, {0.8f, 0.86f}, {0.86f, 1.0f}};
    workerDone = false;
    std::thread pipeline([&] {
        for (const auto& [reached, next] : milestones) {
            indicator->updateProgressOnMainThread(reached);
            indicator->setDestination(next);
        }
        indicator->updateProgressOnMainThread(1.0f);
        workerDone = true;
    });
    // The main thread ticks while the worker posts milestones and moves the destination.
    while (!workerDone)
        indicator->updateProgressFromTimer();
    pipeline.join();
    // Once the posted updates have run, the final 1.0 is on the bar.
    EXPECT_TRUE(testsupport::runLoopUntil([&] { return indicator->progressView()->progress() == 1.0f; }));
    EXPECT_EQ(indicator->destination(), 1.0f);
}

} // namespace

namespace {

// Relative luminance as the web's contrast guidelines define it.
float luminance(QColor c)
{
    // Converts sRGB components to linear light before weighting them.
    auto linear = [](float v) { return v <= 0.04045f ? v / 12.92f : std::pow((v + 0.055f) / 1.055f, 2.4f); };
    return 0.2126f * linear(c.redF()) + 0.7152f * linear(c.greenF()) + 0.0722f * linear(c.blueF());
}

// Over the brightest and the darkest photo, the shared windows sit above
// the application's window, and their text stays white on a dark box.
TEST(Indicators, LegibleAboveTheApplicationOverAnyPhoto)
{
    // A white, a black and a yellow photo, each filling the application's window.
    for (const QColor photoColour : {QColor(Qt::white), QColor(Qt::black), QColor(Qt::yellow)}) {
        platform::ScreenHost screen;
        QImage pixels(64, 96, QImage::Format_RGB32);
        pixels.fill(photoColour);
        auto app = std::make_shared<platform::Window>(platform::Rect{{0, 0}, platform::ScreenHost::kScreenSize});
        auto photo = std::make_shared<platform::ImageView>(std::make_shared<const platform::Image>(pixels));
        photo->setFrame(app->bounds());
        app->addSubview(photo);

        auto progress = ProgressIndicator::create();
        progress->window()->setWindowLevel(platform::WindowLevel::Alert);
        auto activity = WPActivityIndicator::create();
        activity->window()->setWindowLevel(platform::WindowLevel::Alert);
        for (int which = 0; which < 2; ++which) {
            if (which == 0)
                progress->show();
            else
                activity->show();
            // The application becomes key after the indicator is shown, yet the Alert level keeps
            // the indicator drawn above it.
            app->makeKeyAndVisible(); // key afterwards, and still below
            QImage frame;
            // Rendered at scale 2, so the title's rectangle below is in points doubled: 60 to 260
            // across and 203 to 229 down.
            screen.render(frame, 2);
            // The box is 240 x 110 points in the middle of the screen; its
            // title runs along its upper part.
            const QRect title(2 * 60, 2 * (185 + 18), 2 * 200, 2 * 26);
            // Finds the darkest and brightest pixel inside the title's rectangle.
            float darkest = 1, brightest = 0;
            for (int y = title.top(); y <= title.bottom(); ++y) {
                for (int x = title.left(); x <= title.right(); ++x) {
                    const float l = luminance(frame.pixelColor(x, y));
                    darkest = std::min(darkest, l);
                    brightest = std::max(brightest, l);
                }
            }
            // 7:1 is the guidelines' strictest level for text.
            const float contrast = (brightest + 0.05f) / (darkest + 0.05f);
            const char* what = which == 0 ? "progress" : "activity";
            EXPECT_GT(contrast, 7.0f) << what << " over " << photoColour.name().toStdString();
            // Bright text as well as high contrast: the brightest pixel must be nearly white.
            EXPECT_GT(brightest, 0.9f) << what << " over " << photoColour.name().toStdString();
            if (which == 0)
                progress->hide();
            else
                activity->hide();
        }
    }
}

} // namespace
