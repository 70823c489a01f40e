#include "Platform/Timer.h"

#include "Platform/RunLoop.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

using platform::Timer;

TEST(Timer, FiresRepeatedlyOnTheSchedulingThreadsRunLoopUntilInvalidated)
{
    int firings = 0;
    bool offMain = false;
    std::weak_ptr<Timer> timer = Timer::scheduledTimer(0.01, [&] {
        ++firings;
        offMain = offMain || !platform::isMainThread();
    });
    // The run loop keeps the timer alive without a reference of ours.
    ASSERT_FALSE(timer.expired());
    ASSERT_TRUE(testsupport::runLoopUntil([&] { return firings >= 3; }));
    EXPECT_FALSE(offMain);

    timer.lock()->invalidate();
    EXPECT_TRUE(timer.expired()) << "the run loop lets go of an invalidated timer";
    const int atInvalidation = firings;
    // Wait for a later timer of the same run loop: the invalidated one must
    // not have fired in the meantime.
    bool laterFired = false;
    auto later = Timer::scheduledTimer(0.05, [&] { laterFired = true; });
    ASSERT_TRUE(testsupport::runLoopUntil([&] { return laterFired; }));
    later->invalidate();
    EXPECT_EQ(firings, atInvalidation);
}

TEST(Timer, InvalidatingFromItsOwnCallbackReleasesItSafely)
{
    int firings = 0;
    std::weak_ptr<Timer> weak;
    weak = Timer::scheduledTimer(0.005, [&] {
        ++firings;
        // Drops the run loop's reference, the last one, while the timer runs.
        weak.lock()->invalidate();
    });
    ASSERT_TRUE(testsupport::runLoopUntil([&] { return weak.expired(); }));
    EXPECT_EQ(firings, 1);
}

TEST(Timer, FireRunsOneTickOnlyWhileValid)
{
    int firings = 0;
    auto timer = Timer::scheduledTimer(3600, [&] { ++firings; });
    timer->fire();
    timer->fire();
    EXPECT_EQ(firings, 2);
    EXPECT_TRUE(timer->isValid());

    timer->invalidate();
    timer->invalidate();
    EXPECT_FALSE(timer->isValid());
    timer->fire();
    EXPECT_EQ(firings, 2);
}

TEST(Timer, IntervalsTooShortToScheduleAreRaisedToTheMinimum)
{
    struct Case {
        double requested;
        double expected;
    };
    const Case cases[] = {
        {0.7, 0.7},
        {static_cast<double>(28.0f / 40.0f), static_cast<double>(0.7f)},
        {0, Timer::kMinimumInterval},
        {-1, Timer::kMinimumInterval},
        {std::nan(""), Timer::kMinimumInterval},
        {1e12, 1e12}, // far beyond what the run loop counts; must still not wrap round
    };
    for (const Case& c : cases) {
        auto timer = Timer::scheduledTimer(c.requested, [] {});
        EXPECT_EQ(timer->interval(), c.expected) << "requested " << c.requested;
        timer->invalidate();
    }
}

} // namespace
