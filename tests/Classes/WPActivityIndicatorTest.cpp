/*
 * Checks the activity indicator in three forms: the process-wide shared instance, a fresh instance
 * from create() shown and hidden over a ScreenHost, and one built from an empty layout that has no
 * window at all.
 */
#include "Classes/WPActivityIndicator.h"

#include "Platform/ActivityIndicatorView.h"
#include "Platform/ScreenHost.h"
#include "Platform/Window.h"

#include <gtest/gtest.h>

namespace {

TEST(WPActivityIndicator, SharedInstanceIsCreatedOnceAtTheAlertLevelAndHidden)
{
    WPActivityIndicator* shared = WPActivityIndicator::sharedActivityIndicator();
    ASSERT_NE(shared, nullptr);
    ASSERT_NE(shared->window(), nullptr);
    EXPECT_TRUE(shared->window()->isHidden());
    EXPECT_EQ(shared->window()->windowLevel(), platform::WindowLevel::Alert);

    // Setting Normal and asking again shows that the same object comes back and is not rebuilt,
    // because the level stays Normal. The last line restores Alert for any later test that uses
    // the shared instance.
    shared->window()->setWindowLevel(platform::WindowLevel::Normal);
    EXPECT_EQ(WPActivityIndicator::sharedActivityIndicator(), shared);
    EXPECT_EQ(shared->window()->windowLevel(), platform::WindowLevel::Normal);
    shared->window()->setWindowLevel(platform::WindowLevel::Alert);
}

TEST(WPActivityIndicator, ShowAndHideMoveKeyStatusAndTurnTheSpinner)
{
    platform::ScreenHost screen; // the indicator's window goes onto it when shown
    auto indicator = WPActivityIndicator::create();
    ASSERT_NE(indicator->window(), nullptr);
    EXPECT_FLOAT_EQ(indicator->window()->frame().midX(), 160);
    EXPECT_FLOAT_EQ(indicator->window()->frame().midY(), 240);

    indicator->show();
    EXPECT_FALSE(indicator->window()->isHidden());
    EXPECT_TRUE(indicator->window()->isKeyWindow());
    EXPECT_EQ(indicator->window()->screenHost(), &screen);
    ASSERT_NE(indicator->activityView(), nullptr);
    EXPECT_TRUE(indicator->activityView()->isAnimating());
    indicator->hide();
    EXPECT_TRUE(indicator->window()->isHidden());
    EXPECT_FALSE(indicator->window()->isKeyWindow());
    EXPECT_FALSE(indicator->activityView()->isAnimating()) << "no spinning while nobody sees it";
}

TEST(WPActivityIndicator, WithoutALayoutShowAndHideAreHarmless)
{
    // A default ActivityIndicatorLayout yields no window, so show and hide run with a null window
    // and must not touch it.
    auto bare = WPActivityIndicator::create(resources::ActivityIndicatorLayout{});
    EXPECT_EQ(bare->window(), nullptr);
    bare->show();
    bare->hide();
}

} // namespace
