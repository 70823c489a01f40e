#include "Platform/ProgressView.h"
#include "Platform/View.h"
#include "Platform/Window.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

using platform::ProgressView;
using platform::View;
using platform::Window;
using platform::WindowLevel;

TEST(View, ProgressAndAlphaAreClampedToZeroToOne)
{
    constexpr float kInf = std::numeric_limits<float>::infinity();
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
    b->addSubview(child);
    EXPECT_TRUE(a->subviews().empty());
    ASSERT_EQ(b->subviews().size(), 1u);
    EXPECT_EQ(child->superview(), b.get());

    // A view inside itself, or its parent inside it, would make a loop.
    child->addSubview(child);
    child->addSubview(b);
    EXPECT_TRUE(child->subviews().empty());
    EXPECT_EQ(b->superview(), nullptr);
    b->addSubview(nullptr);
    EXPECT_EQ(b->subviews().size(), 1u);

    // A parent's reference may be the last: removal must not touch a dead view.
    std::weak_ptr<View> weakChild = child;
    child.reset();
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
    EXPECT_EQ(child->superview(), nullptr);
    child->removeFromSuperview();
}

TEST(Window, StartsHiddenAtTheNormalLevelAndHandsKeyStatusOn)
{
    auto first = std::make_unique<Window>(platform::Rect{{0, 0}, {320, 480}});
    Window second;
    EXPECT_TRUE(first->isHidden());
    EXPECT_EQ(first->windowLevel(), WindowLevel::Normal);
    EXPECT_LT(WindowLevel::Normal, WindowLevel::Alert);

    first->makeKeyAndVisible();
    EXPECT_TRUE(first->isKeyWindow());
    EXPECT_FALSE(first->isHidden());

    second.makeKeyAndVisible();
    EXPECT_EQ(Window::keyWindow(), &second);
    EXPECT_FALSE(first->isKeyWindow());

    first->resignKeyWindow(); // not key: nothing changes
    EXPECT_EQ(Window::keyWindow(), &second);
    second.resignKeyWindow();
    EXPECT_EQ(Window::keyWindow(), nullptr);
    EXPECT_FALSE(second.isHidden()) << "giving up key status does not hide";

    first->makeKeyAndVisible();
    first.reset();
    EXPECT_EQ(Window::keyWindow(), nullptr) << "a destroyed key window must not stay key";
}

} // namespace
