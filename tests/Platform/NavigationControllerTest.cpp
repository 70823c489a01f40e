/*
 * Tests for the navigation stack, view-controller loading and containment, the navigation bar and
 * the flip transition. The NavigationTest fixture freezes the shared animator's clock at a member
 * value, so animated pushes, pops and bar hides move only when a test calls advance(), which
 * shifts that value and ticks the animator once. Every Screen appends "name call" strings to one
 * list owned by the fixture, so the order of lifecycle calls across several screens can be
 * compared with one expected list. Three helpers read results back: stack() from the controller's
 * screens by title, onScreen() from the views in the content area, and screenFrame() from a view's
 * position in window coordinates. Tests that loop over cases rebuild the screens and the
 * controller for each case, so no state carries over.
 */
#include "Platform/NavigationController.h"

#include "Platform/Animation.h"
#include "Platform/Button.h"
#include "Platform/FlipTransition.h"
#include "Platform/Label.h"
#include "Platform/NavigationBar.h"
#include "Platform/Render.h"
#include "Platform/ScreenHost.h"
#include "Platform/Window.h"
#include "TestSupport.h"

#include <QColor>
#include <QImage>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

using platform::Animator;
using platform::BarButtonItem;
using platform::BarStyle;
using platform::Button;
using platform::Color;
using platform::NavigationController;
using platform::Point;
using platform::Rect;
using platform::SystemItem;
using platform::View;
using platform::ViewController;

// Where a view lies on the screen, through every view above it. A screen's
// view sits at the origin of the content area, so its own frame says little.
Rect screenFrame(const View& view)
{
    // Both corners are converted into window coordinates (a null target view); a failed conversion
    // gives (-1, -1), which no expected frame contains, so the check fails instead of passing by
    // chance.
    const Rect b = view.bounds();
    const Point topLeft = view.convertPoint(b.origin, nullptr).value_or(Point{-1, -1});
    const Point bottomRight = view.convertPoint({b.maxX(), b.maxY()}, nullptr).value_or(Point{-1, -1});
    // Size is the difference of the corners: a view whose corners land at (0, 60) and (320, 480)
    // gives {{0, 60}, {320, 420}}, which is kBelowBar.
    return {topLeft, {bottomRight.x - topLeft.x, bottomRight.y - topLeft.y}};
}

using Calls = std::vector<std::string>;

// The content area under a 60-high bar on a 320 by 480 screen: it starts at y 60 and is 480 - 60 =
// 420 high.
const Rect kBelowBar{{0, 60}, {320, 420}};
const Rect kWholeScreen{{0, 0}, {320, 480}};
// Slide length the tests step through: half of it reaches the midpoint checked below, and a
// further whole kSlide carries any slide past its end.
constexpr double kSlide = 0.35;

// A screen that writes each call it gets into a shared list as "name call".
class Screen : public ViewController {
public:
    // Only a reference to the list is kept, so the list must outlive the screen; the fixture's
    // members meet this.
    Screen(std::string name, Calls& calls)
        : m_name(std::move(name))
        , m_calls(calls)
    {
        // The title is the name, so stack() can read names back through title() and the bar's back
        // button shows the name of the screen below.
        setTitle(m_name);
    }

    // Counts loadView runs, so a test can show the view is built once however often view() is
    // asked for.
    int loads = 0;

    void loadView() override
    {
        ++loads;
        // The base call still builds the view; the override only counts.
        ViewController::loadView();
    }
    void viewDidLoad() override { note("didLoad"); }
    void viewWillAppear(bool) override { note("willAppear"); }
    void viewDidAppear(bool) override { note("didAppear"); }
    void viewWillDisappear(bool) override { note("willDisappear"); }
    void viewDidDisappear(bool) override { note("didDisappear"); }

private:
    // Writes entries such as "A didLoad", the form every expected list below uses.
    void note(const char* call) { m_calls.push_back(m_name + " " + call); }
    std::string m_name;
    Calls& m_calls;
};

// Time stands still until the test moves it; every test gets a navigation
// stack of screens named A, B, C, D (A the root), with its view loaded.
class NavigationTest : public testing::Test {
protected:
    NavigationTest()
    {
        // The clock returns the member `now`, so time moves only when advance() changes it; the
        // destructor clears the clock before this captured fixture goes.
        Animator::shared().setClock([this] { return now; });
        for (const char* name : {"A", "B", "C", "D"})
            screens[name] = std::make_shared<Screen>(name, calls);
        // A is the root, so every test starts with a stack of one.
        nav = std::make_shared<NavigationController>(screens["A"]);
        // Asking for the view builds the bar and content area that the tests inspect.
        nav->view();
    }
    ~NavigationTest() override
    {
        // Let every running completion go before the clock is real again.
        advance(100);
        // Clears the clock function; without this the animator would keep a lambda pointing into a
        // destroyed fixture.
        Animator::shared().setClock({});
    }

    // Moves time and then ticks once, so a single large step takes every running animation
    // straight to its end and runs its completion.
    void advance(double seconds)
    {
        now += seconds;
        Animator::shared().tick();
    }

    // The screens whose views are in the content area, back to front.
    std::vector<std::string> onScreen() const
    {
        // Walks the content area's subviews in order and matches each against the known screens'
        // views.
        std::vector<std::string> names;
        // The content area is under the bar.
        const View& content = *nav->view()->subviews().front();
        for (const auto& view : content.subviews()) {
            for (const auto& [name, screen] : screens) {
                // isViewLoaded is checked first so that calling view() here never loads a view,
                // which would add "didLoad" entries to the call list.
                if (screen->isViewLoaded() && screen->view() == view)
                    names.push_back(name);
            }
        }
        return names;
    }

    std::vector<std::string> stack() const
    {
        std::vector<std::string> names;
        // Names come from titles, so this agrees with the screen names only while titles are left
        // as set in the constructor.
        for (const auto& controller : nav->viewControllers())
            names.push_back(controller->title());
        return names;
    }

    // A press of `view` with one finger through the screen host.
    static void tap(platform::ScreenHost& host, const View& view)
    {
        const Rect b = view.bounds();
        // The centre of the view in window coordinates, where the host routes touches.
        const auto where = view.convertPoint({b.midX(), b.midY()}, nullptr);
        // An ASSERT inside this void helper ends only the helper; the test goes on and fails on
        // its own later checks.
        ASSERT_TRUE(where);
        // Finger 1 goes down and up at the same point, making one press.
        host.touchDown(1, *where);
        host.touchUp(1, *where);
    }

    // Only differences between times matter; every step is relative to this start.
    double now = 1000;
    Calls calls;
    // Keyed by name, so a case can reach a screen by its letter and replace it.
    std::map<std::string, std::shared_ptr<Screen>> screens;
    std::shared_ptr<NavigationController> nav;
};

TEST(ViewController, LoadsItsViewOnceOnFirstUse)
{
    Calls calls;
    Screen screen("A", calls);
    EXPECT_FALSE(screen.isViewLoaded());
    // The second request returns the same view and loadView is not run again.
    const auto first = screen.view();
    EXPECT_EQ(screen.view(), first);
    EXPECT_EQ(screen.loads, 1);
    EXPECT_EQ(calls, Calls{"A didLoad"});
    // A freshly loaded view is 320 by 420, the size of the content area below the bar.
    EXPECT_EQ(first->frame(), (Rect{{0, 0}, {320, 420}}));
    // A screen on no stack has no navigation controller.
    EXPECT_EQ(screen.navigationController(), nullptr);
}

TEST(ViewController, LoadViewThatMakesNoViewGetsAPlainOne)
{
    class Faulty : public ViewController {
        // Makes no view at all, so view() has to make a plain one itself.
        void loadView() override {}
    };
    // Set up before the screen so the single warning line is caught.
    testsupport::LogCapture log;
    Faulty screen;
    ASSERT_NE(screen.view(), nullptr);
    EXPECT_EQ(log.lines().size(), 1u);
}

TEST(NavigationItem, ChangesReachTheCallbackAndTitleFollowsTheScreen)
{
    Calls calls;
    Screen screen("A", calls);
    int changes = 0;
    // Counts changes to the item: 1 for the new title, 0 for the repeated title, 1 for the right
    // item and 1 for the left item give the 3 checked below.
    screen.navigationItem().setOnChange([&] { ++changes; });
    screen.setTitle("Photo");
    screen.setTitle("Photo"); // no change, no call
    screen.navigationItem().setRightBarButtonItem(BarButtonItem::systemItem(SystemItem::Save, {}));
    screen.navigationItem().setLeftBarButtonItem(BarButtonItem::withTitle("Info", {}));
    EXPECT_EQ(screen.navigationItem().title(), "Photo");
    EXPECT_EQ(changes, 3);

    int runs = 0;
    // A system item takes its title from its kind, here "Trash", and runs its action on trigger().
    const auto item = BarButtonItem::systemItem(SystemItem::Trash, [&] { ++runs; });
    EXPECT_EQ(item->title(), "Trash");
    item->trigger();
    EXPECT_EQ(runs, 1);
    // An item with an empty action can be triggered without effect.
    BarButtonItem::withTitle("Nothing", {})->trigger(); // no action: nothing happens
}

// Each operation, at once and animated, from a stack A B C: the calls in
// order (will-calls at once, did-calls when the slide ends), the stack, the
// screens' navigation controller, and what the content area and bar show.
TEST_F(NavigationTest, PushPopAndPopToRootCallTheScreensInOrder)
{
    // willCalls come at once; didCalls come in the same call when not animated, and only once the
    // slide ends when animated.
    const struct Case {
        const char* what;
        std::function<void(NavigationController&, bool animated)> operation;
        Calls willCalls;
        Calls didCalls;
        std::vector<std::string> stack;
    } cases[] = {
        {"push", [this](NavigationController& n, bool a) { n.pushViewController(screens["D"], a); },
         {"D didLoad", "C willDisappear", "D willAppear"}, {"C didDisappear", "D didAppear"}, {"A", "B", "C", "D"}},
        {"pop", [](NavigationController& n, bool a) { n.popViewControllerAnimated(a); },
         {"C willDisappear", "B willAppear"}, {"C didDisappear", "B didAppear"}, {"A", "B"}},
        // B is never seen again on the way down: it gets no calls.
        {"pop to root", [](NavigationController& n, bool a) { n.popToRootViewControllerAnimated(a); },
         {"C willDisappear", "A willAppear"}, {"C didDisappear", "A didAppear"}, {"A"}},
    };
    for (const Case& c : cases) {
        for (const bool animated : {false, true}) {
            SCOPED_TRACE(std::string(c.what) + (animated ? " animated" : ""));
            // New screens for each case, so no view is loaded yet; this is why a push starts with
            // "D didLoad".
            for (auto& [name, screen] : screens)
                screen = std::make_shared<Screen>(name, calls);
            nav = std::make_shared<NavigationController>(screens["A"]);
            nav->view();
            // A stack of A B C is built without animation and the call list is cleared, so only
            // the operation's own calls are compared.
            nav->pushViewController(screens["B"], false);
            nav->pushViewController(screens["C"], false);
            calls.clear();

            c.operation(*nav, animated);
            Calls expected = c.willCalls;
            // Without animation the did-calls follow the will-calls before the operation returns.
            if (!animated)
                expected.insert(expected.end(), c.didCalls.begin(), c.didCalls.end());
            EXPECT_EQ(calls, expected);
            EXPECT_EQ(stack(), c.stack);
            if (animated) {
                // Halfway through, no did-call has come, and both the old and the new view are in
                // the content area.
                advance(kSlide / 2);
                EXPECT_EQ(calls, c.willCalls) << "nothing more mid-slide";
                EXPECT_EQ(onScreen().size(), 2u) << "both slide inside the content area";
                // Together with the half already passed this goes 1.5 slides in, past the end, so
                // the did-calls have arrived.
                advance(kSlide);
                expected.insert(expected.end(), c.didCalls.begin(), c.didCalls.end());
                EXPECT_EQ(calls, expected);
            }

            EXPECT_EQ(onScreen(), std::vector<std::string>{c.stack.back()}) << "the old view left the tree";
            ViewController* top = nav->topViewController();
            EXPECT_EQ(screenFrame(*top->view()), kBelowBar);
            // With no animation left, the presented centre equals the model centre.
            EXPECT_EQ(top->view()->presentedCenter(), top->view()->center());
            // The bar shows the top screen's own navigation item, the same object rather than a
            // copy.
            EXPECT_EQ(nav->navigationBar()->topItem().get(), &top->navigationItem());
            EXPECT_EQ(nav->navigationBar()->titleLabel()->text(), c.stack.back());
            // Screens on the stack report this controller; popped screens and screens never pushed
            // (D in the pop cases) report none.
            for (const auto& [name, screen] : screens) {
                const bool onStack = std::find(c.stack.begin(), c.stack.end(), name) != c.stack.end();
                EXPECT_EQ(screen->navigationController(), onStack ? nav.get() : nullptr) << name;
            }
        }
    }
}

TEST_F(NavigationTest, SlidesMoveBothViewsAcrossTheContentArea)
{
    nav->pushViewController(screens["B"], true);
    const auto& a = screens["A"]->view();
    const auto& b = screens["B"]->view();
    // At the start the pushed view is one content width to the right: centre 160 + 320.
    EXPECT_EQ(b->presentedCenter().x, 160 + 320) << "comes in from the right";
    advance(kSlide / 2);
    // Half the slide later it has come half the way, 160 + 160, while A has gone half a width
    // left, 160 - 160.
    EXPECT_FLOAT_EQ(b->presentedCenter().x, 160 + 160);
    EXPECT_NEAR(a->presentedCenter().x, 160 - 160, 1e-3) << "the old one goes left";
    // Finishes the push before the pop starts.
    advance(kSlide / 2);

    nav->popViewControllerAnimated(true);
    // A pop mirrors a push: the returning view starts one width to the left, 160 - 320, and the
    // popped one moves right.
    EXPECT_EQ(a->presentedCenter().x, 160 - 320) << "comes back from the left";
    advance(kSlide / 2);
    EXPECT_FLOAT_EQ(b->presentedCenter().x, 160 + 160) << "the popped one goes right";
}

TEST_F(NavigationTest, NeverPopsTheRootNorPushesAScreenTwice)
{
    testsupport::LogCapture log;
    calls.clear();
    // Popping the root is refused and returns nothing.
    EXPECT_EQ(nav->popViewControllerAnimated(true), nullptr);
    nav->popToRootViewControllerAnimated(false);
    // A is already on the stack, so this push is refused; the null push is ignored as well.
    nav->pushViewController(screens["A"], false);
    nav->pushViewController(nullptr, false);
    EXPECT_EQ(stack(), std::vector<std::string>{"A"});
    EXPECT_TRUE(calls.empty());
    EXPECT_EQ(onScreen(), std::vector<std::string>{"A"});
    // Of the four refused operations above, only one writes a log line: the repeated push, as the
    // message says.
    EXPECT_EQ(log.lines().size(), 1u) << "the screen pushed twice is refused with a line";

    nav->pushViewController(screens["B"], false);
    // A pop returns the screen it removed; after that only the root is left, so the next pop
    // returns nothing.
    EXPECT_EQ(nav->popViewControllerAnimated(false), screens["B"]);
    EXPECT_EQ(nav->popViewControllerAnimated(false), nullptr);
}

// A page a screen holds as its child (as the root screen holds its main and
// about pages) finds the navigation stack through its parent, however deep,
// and loses it with the parent: taken off the stack, or the page removed.
TEST_F(NavigationTest, AChildFindsTheStackThroughItsParents)
{
    Calls quiet;
    auto page = std::make_shared<Screen>("page", quiet);
    auto part = std::make_shared<Screen>("part", quiet);
    ViewController& b = *screens["B"];
    nav->pushViewController(screens["B"], false);
    // Builds a chain B, page, part; neither child joins the stack.
    b.addChildViewController(page);
    page->addChildViewController(part);
    EXPECT_EQ(page->parentViewController(), &b);
    EXPECT_EQ(b.childViewControllers(), std::vector<std::shared_ptr<ViewController>>{page});
    // Both children find the controller through their parents, however deep.
    EXPECT_EQ(page->navigationController(), nav.get());
    EXPECT_EQ(part->navigationController(), nav.get());
    EXPECT_EQ(stack(), (std::vector<std::string>{"A", "B"})) << "children are not on the stack";

    // Popping B takes the controller from the whole chain while page stays B's child.
    nav->popViewControllerAnimated(false);
    EXPECT_EQ(page->navigationController(), nullptr) << "its parent left the stack";
    EXPECT_EQ(part->navigationController(), nullptr);
    EXPECT_EQ(page->parentViewController(), &b) << "still its parent's";
    // Pushing B again gives the chain back its controller.
    nav->pushViewController(screens["B"], false);
    EXPECT_EQ(part->navigationController(), nav.get());

    // Removing page cuts it from B; part stays page's child but, with page off any stack, has no
    // controller either.
    page->removeFromParentViewController();
    EXPECT_EQ(page->parentViewController(), nullptr);
    EXPECT_TRUE(b.childViewControllers().empty());
    EXPECT_EQ(page->navigationController(), nullptr);
    EXPECT_EQ(part->navigationController(), nullptr) << "its part went with it";
    EXPECT_EQ(part->parentViewController(), page.get());
    page->removeFromParentViewController(); // no parent: nothing happens

    // Added elsewhere, a child leaves its old parent.
    screens["A"]->addChildViewController(part);
    EXPECT_TRUE(page->childViewControllers().empty());
    EXPECT_EQ(part->parentViewController(), screens["A"].get());
    EXPECT_EQ(part->navigationController(), nav.get());
}

// A parent owns its children; a child someone else still holds outlives its
// parent without a pointer to it, and a stack that goes leaves none behind.
TEST(ViewControllerContainment, ChildrenLiveWithTheirParentAndForgetItWhenItGoes)
{
    Calls quiet;
    auto parent = std::make_shared<Screen>("parent", quiet);
    auto held = std::make_shared<Screen>("held", quiet);
    std::weak_ptr<Screen> owned;
    {
        // The test's own pointer to the child ends with this block; from here on only the parent
        // holds it.
        auto child = std::make_shared<Screen>("owned", quiet);
        owned = child;
        parent->addChildViewController(child);
        parent->addChildViewController(held);
    }
    EXPECT_FALSE(owned.expired()) << "the parent keeps its child";
    // Leaving the parent drops its last owner, so the child is destroyed.
    owned.lock()->removeFromParentViewController();
    EXPECT_TRUE(owned.expired()) << "and lets it go when it leaves";

    auto nav = std::make_shared<NavigationController>(parent);
    // A child of the root finds the controller.
    EXPECT_EQ(held->navigationController(), nav.get());
    // Once the controller is destroyed the child reports none.
    nav.reset();
    EXPECT_EQ(held->navigationController(), nullptr);
    // Once the parent is destroyed the child still held by the test reports no parent and no
    // controller.
    parent.reset();
    EXPECT_EQ(held->parentViewController(), nullptr);
    EXPECT_EQ(held->navigationController(), nullptr);
}

// What would make a circle, or a screen both a child and on a stack, is
// refused with one line and changes nothing.
TEST_F(NavigationTest, RefusesCirclesAndChildrenOnAStack)
{
    Calls quiet;
    auto page = std::make_shared<Screen>("page", quiet);
    auto part = std::make_shared<Screen>("part", quiet);
    // The tree the cases must leave untouched: A holds page, page holds part, and the stack is A
    // B.
    screens["A"]->addChildViewController(page);
    page->addChildViewController(part);
    nav->pushViewController(screens["B"], false);
    const struct Case {
        const char* what;
        std::function<void()> attempt;
    } cases[] = {
        {"no child", [&] { page->addChildViewController(nullptr); }},
        {"itself", [&] { page->addChildViewController(page); }},
        {"the screen above it", [&] { part->addChildViewController(page); }},
        {"the root above them", [&] { part->addChildViewController(screens["A"]); }},
        {"a screen on the stack", [&] { page->addChildViewController(screens["B"]); }},
        {"a child pushed", [&] { nav->pushViewController(part, false); }},
    };
    // Each case gets its own capture, so exactly one line is counted for each refused attempt.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        testsupport::LogCapture log;
        c.attempt();
        EXPECT_EQ(log.lines().size(), 1u);
        // After each refusal the whole tree and the stack are checked to be unchanged.
        EXPECT_EQ(screens["A"]->childViewControllers(), std::vector<std::shared_ptr<ViewController>>{page});
        EXPECT_EQ(page->childViewControllers(), std::vector<std::shared_ptr<ViewController>>{part});
        EXPECT_TRUE(part->childViewControllers().empty());
        EXPECT_EQ(screens["A"]->parentViewController(), nullptr);
        EXPECT_EQ(screens["B"]->parentViewController(), nullptr);
        EXPECT_EQ(stack(), (std::vector<std::string>{"A", "B"}));
    }
    // Adding an existing child again leaves it with a single child.
    page->addChildViewController(part); // already its child: nothing happens
    EXPECT_EQ(page->childViewControllers().size(), 1u);
}

// A push or pop while a slide runs ends that slide at once, then starts its
// own; when it ends, only the new top is in the tree.
TEST_F(NavigationTest, AnOperationDuringASlideFinishesItFirst)
{
    // In the expected calls, the first slide's did-calls ("A didDisappear", "B didAppear") come
    // before any call of the second operation, which shows that the first slide is finished at
    // once.
    const struct Case {
        const char* what;
        std::function<void()> second;
        Calls calls;
        std::vector<std::string> stack;
    } cases[] = {
        {"push", [this] { nav->pushViewController(screens["C"], true); },
         {"B didLoad", "A willDisappear", "B willAppear", "A didDisappear", "B didAppear", "C didLoad",
          "B willDisappear", "C willAppear", "B didDisappear", "C didAppear"},
         {"A", "B", "C"}},
        {"pop", [this] { nav->popViewControllerAnimated(true); },
         {"B didLoad", "A willDisappear", "B willAppear", "A didDisappear", "B didAppear", "B willDisappear",
          "A willAppear", "B didDisappear", "A didAppear"},
         {"A"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // New screens and controller for each case, so B's view loads again and "B didLoad" starts
        // both lists.
        for (auto& [name, screen] : screens)
            screen = std::make_shared<Screen>(name, calls);
        nav = std::make_shared<NavigationController>(screens["A"]);
        nav->view();
        calls.clear();

        nav->pushViewController(screens["B"], true);
        // A third of the way into the push of B the second operation starts.
        advance(kSlide / 3);
        c.second();
        // Only the second slide's two views remain; the first slide's outgoing A (push case) is
        // already out.
        EXPECT_EQ(onScreen().size(), 2u) << "the first slide's old view is gone at once";
        advance(kSlide / 3);
        // Time reaches 5/3 of a slide after the first push, past its original end and past the
        // second slide's end at 4/3.
        advance(kSlide); // the first slide's completion comes due now: it must change nothing
        EXPECT_EQ(calls, c.calls);
        EXPECT_EQ(stack(), c.stack);
        EXPECT_EQ(onScreen(), std::vector<std::string>{c.stack.back()});
        EXPECT_EQ(screenFrame(*nav->topViewController()->view()), kBelowBar);
    }
}

TEST_F(NavigationTest, HidingTheBarGivesTheTopViewTheWholeScreen)
{
    const auto& bar = nav->navigationBar();
    // The bar is 60 high across the top of the 320 by 480 screen.
    EXPECT_EQ(bar->frame(), (Rect{{0, 0}, {320, 60}}));
    EXPECT_EQ(nav->view()->frame(), kWholeScreen);
    for (const bool animated : {false, true}) {
        SCOPED_TRACE(animated ? "animated" : "at once");
        const auto& top = screens["A"]->view();
        nav->setNavigationBarHidden(true, animated);
        // The content frame and the top view's frame change as soon as the call returns, animated
        // or not.
        EXPECT_EQ(nav->contentFrame(), kWholeScreen);
        EXPECT_EQ(screenFrame(*top), kWholeScreen) << "the model changes at once";
        if (animated) {
            // When animated, the bar stays visible while it slides away and is hidden only at the
            // end.
            EXPECT_FALSE(bar->isHidden()) << "it slides away first";
            advance(0.15);
            // Halfway (0.15 s) the presented height lies strictly between the content area with
            // the bar (420) and the whole screen (480).
            EXPECT_GT(top->presentedBounds().size.height, 420);
            EXPECT_LT(top->presentedBounds().size.height, 480);
            advance(0.15);
        }
        EXPECT_TRUE(bar->isHidden());
        EXPECT_TRUE(nav->isNavigationBarHidden());

        nav->setNavigationBarHidden(false, animated);
        // 0.3 s covers the show animation in the animated pass; in the other pass nothing is
        // running.
        advance(0.3);
        EXPECT_FALSE(bar->isHidden());
        EXPECT_EQ(bar->frame(), (Rect{{0, 0}, {320, 60}}));
        EXPECT_EQ(screenFrame(*top), kBelowBar);
    }

    // A screen pushed while the bar is hidden fills the screen too.
    nav->setNavigationBarHidden(true, false);
    // A screen pushed while the bar is hidden is laid out to the whole screen.
    nav->pushViewController(screens["B"], false);
    EXPECT_EQ(screenFrame(*screens["B"]->view()), kWholeScreen);
    // Its frame equals its bounds, so it sits at the content area's origin (0, 0).
    EXPECT_EQ(screens["B"]->view()->frame(), screens["B"]->view()->bounds()) << "at the content area's origin";
    // Asked back before it was gone, the bar stays.
    nav->setNavigationBarHidden(false, true);
    nav->setNavigationBarHidden(true, true);
    nav->setNavigationBarHidden(false, true);
    // After a second every animation has ended, and the last request, to show the bar, wins.
    advance(1);
    EXPECT_FALSE(bar->isHidden());
}

TEST_F(NavigationTest, BarShowsTheTopItemWithABackButtonOrItsOwnItems)
{
    const auto& bar = nav->navigationBar();
    // The root has no back button and no right item.
    EXPECT_EQ(bar->leftButton(), nullptr) << "the root has nothing to go back to";
    EXPECT_EQ(bar->rightButton(), nullptr);

    nav->pushViewController(screens["B"], false);
    ASSERT_NE(bar->leftButton(), nullptr);
    // The back button shows the title of the screen below, here "A".
    EXPECT_EQ(bar->leftButton()->title(), "A") << "titled with the screen below";
    // With an empty title below, the button falls back to "Back".
    screens["A"]->setTitle("");
    EXPECT_EQ(bar->leftButton()->title(), "Back") << "a change below lays the bar out again";

    int cancels = 0;
    screens["B"]->navigationItem().setLeftBarButtonItem(BarButtonItem::withTitle("Cancel", [&] { ++cancels; }));
    screens["B"]->navigationItem().setRightBarButtonItem(BarButtonItem::systemItem(SystemItem::Done, {}));
    // A title too long to fit tests the layout below.
    screens["B"]->setTitle("A title far too long to fit between the two buttons of the bar");
    ASSERT_NE(bar->leftButton(), nullptr);
    EXPECT_EQ(bar->leftButton()->title(), "Cancel") << "a left item takes the back button's place";
    ASSERT_NE(bar->rightButton(), nullptr);
    EXPECT_EQ(bar->rightButton()->title(), "Done");

    // Buttons are vertically centred, at least 60 wide, and the title keeps
    // clear of them.
    for (const auto& button : {bar->leftButton(), bar->rightButton()}) {
        // Centred in the 60-high bar, the midpoint is at 30.
        EXPECT_FLOAT_EQ(button->frame().midY(), 30);
        EXPECT_GE(button->frame().size.width, 60);
        EXPECT_EQ(button->superview(), bar.get());
    }
    const Rect title = bar->titleLabel()->frame();
    // The title label is kept between the two buttons, even with the long title.
    EXPECT_GE(title.minX(), bar->leftButton()->frame().maxX());
    EXPECT_LE(title.maxX(), bar->rightButton()->frame().minX());

    // Back on A: no buttons, and the title is the empty one set earlier; laying out never ran the
    // Cancel action.
    nav->popViewControllerAnimated(false);
    EXPECT_EQ(bar->leftButton(), nullptr);
    EXPECT_EQ(bar->rightButton(), nullptr);
    EXPECT_EQ(bar->titleLabel()->text(), "");
    EXPECT_EQ(cancels, 0);
}

TEST(NavigationBar, HighlightsDoneAndSaveButNotPlainItems)
{
    // A bar on its own, with no controller.
    platform::NavigationBar bar(Rect{{0, 0}, {320, 60}});
    auto item = std::make_shared<platform::NavigationItem>();
    // An item must be on the bar before its right button exists.
    bar.pushNavigationItem(item, false);
    const struct Case {
        std::shared_ptr<BarButtonItem> item;
        bool highlighted;
    } cases[] = {
        {BarButtonItem::systemItem(SystemItem::Done, {}), true},
        {BarButtonItem::systemItem(SystemItem::Save, {}), true},
        {BarButtonItem::systemItem(SystemItem::Trash, {}), false},
        {BarButtonItem::withTitle("Info", {}), false},
    };
    for (const Case& c : cases) {
        // Changing the item's right item replaces the bar's right button.
        item->setRightBarButtonItem(c.item);
        const Color tint = bar.rightButton()->tint();
        // Highlighted means blue is more than 0.5 above red, on a 0 to 1 scale.
        EXPECT_EQ(tint.blue > tint.red + 0.5f, c.highlighted) << c.item->title();
    }
}

TEST(NavigationBar, DrawsItsStyleWithAWhiteTitle)
{
    const struct Case {
        BarStyle style;
        const char* what;
        std::function<bool(const QColor&)> background;
    } cases[] = {
        {BarStyle::Default, "slate", [](const QColor& c) { return c.blue() > c.red() + 20 && c.value() > 100; }},
        {BarStyle::Black, "near-black", [](const QColor& c) { return c.value() < 50; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        platform::NavigationBar bar(Rect{{0, 0}, {320, 60}});
        bar.setBarStyle(c.style);
        auto item = std::make_shared<platform::NavigationItem>();
        item->setTitle("Scan");
        bar.pushNavigationItem(item, false);
        // Renders the bar at scale 1, so image pixels match bar points.
        const QImage image = platform::renderToImage(bar, 1);
        // (20, 30) lies at the bar's left side, halfway down, away from the title.
        EXPECT_TRUE(c.background(image.pixelColor(20, 30)));
        // Counts very light pixels in a 60 by 20 box around the bar's centre (160, 30); more than
        // 10 counts as a drawn title.
        int white = 0;
        for (int x = 130; x < 190; ++x) {
            for (int y = 20; y < 40; ++y)
                white += image.pixelColor(x, y).lightness() > 240;
        }
        EXPECT_GT(white, 10) << "the title is drawn in the middle";
    }
}

// Presses through a real screen: the back button pops, the right button runs
// its item, and Return does what the right button does.
TEST_F(NavigationTest, ButtonsOfTheBarAnswerTouchesAndReturn)
{
    // A real window holding the controller's view, so taps travel the host's touch path.
    platform::ScreenHost host;
    auto window = std::make_shared<platform::Window>(kWholeScreen);
    window->addSubview(nav->view());
    host.addWindow(window);
    window->makeKeyAndVisible();

    int saves = 0;
    screens["B"]->navigationItem().setRightBarButtonItem(BarButtonItem::systemItem(SystemItem::Save, [&] { ++saves; }));
    nav->pushViewController(screens["B"], false);
    const auto& bar = nav->navigationBar();
    ASSERT_NE(bar->rightButton(), nullptr);
    tap(host, *bar->rightButton());
    EXPECT_EQ(saves, 1);
    // Return's path: triggerRightItem runs the right item's action and reports that it did.
    EXPECT_TRUE(nav->triggerRightItem());
    EXPECT_EQ(saves, 2);

    nav->setNavigationBarHidden(true, false);
    // With the bar hidden nothing runs and false is returned; saves stays 1 short of 3.
    EXPECT_FALSE(nav->triggerRightItem()) << "a hidden bar shows no button to press";
    nav->setNavigationBarHidden(false, false);

    tap(host, *bar->leftButton());
    // The stack changes as soon as the back button is tapped; the view change finishes after a
    // slide.
    EXPECT_EQ(stack(), std::vector<std::string>{"A"}) << "the back button pops";
    advance(kSlide);
    EXPECT_EQ(onScreen(), std::vector<std::string>{"A"});
    // The root has no right item, so false, and the count stays at 2.
    EXPECT_FALSE(nav->triggerRightItem()) << "the root has no right item";
    EXPECT_EQ(saves, 2);
}

// The overlay's face narrows to nothing, the new face widens from nothing,
// and the overlay goes: stepped through by hand, or with the clock jumped
// past the end at once.
TEST(FlipTransition, TurnsTheViewOverAndLeavesTheNewFace)
{
    double now = 1000;
    // This test sets its own clock and clears it at the end.
    Animator::shared().setClock([&] { return now; });
    const Color red{1, 0, 0, 1};
    const Color blue{0, 0, 1, 1};
    auto card = std::make_shared<View>(Rect{{0, 0}, {40, 40}});
    card->setBackgroundColor(red);
    // Renders the whole card at scale 1 and reads row 20, halfway down; x 2 is near the left edge
    // and x 20 is the middle.
    auto pixel = [&](int x) { return platform::renderToImage(*card, 1).pixelColor(x, 20); };

    // With a one-second turn, the steps come at a quarter, a half and three quarters of the turn.
    const struct Step {
        double after; // seconds since the turn began
        QColor edge;  // near the left edge
        QColor middle;
    } stepped[] = {
        {0.25, Qt::black, Qt::red},  // the old face half as wide
        {0.5, Qt::black, Qt::black}, // edge-on
        {0.75, Qt::black, Qt::blue}, // the new face half as wide
    };
    for (const bool jump : {false, true}) {
        SCOPED_TRACE(jump ? "clock jumped" : "stepped");
        // The previous pass left the card blue, so each pass starts from red.
        card->setBackgroundColor(red);
        // The callback swaps in the new face; by three quarters of the turn the middle already
        // shows blue.
        platform::flipTransition(*card, 1.0, [&] { card->setBackgroundColor(blue); });
        // A black overlay covers the card while it turns.
        ASSERT_EQ(card->subviews().size(), 1u) << "the overlay covers the view";
        EXPECT_EQ(card->subviews().back()->backgroundColor(), Color::black());
        EXPECT_EQ(pixel(2), QColor(Qt::red)) << "the old face shows first";
        const double start = now;
        if (!jump) {
            for (const Step& step : stepped) {
                now = start + step.after;
                Animator::shared().tick();
                EXPECT_EQ(pixel(2), step.edge) << step.after;
                EXPECT_EQ(pixel(20), step.middle) << step.after;
            }
        }
        // Five seconds is far past the one-second turn, so one tick ends it; in the jumped pass
        // the callback still runs, because the card ends blue.
        now = start + 5;
        Animator::shared().tick();
        EXPECT_TRUE(card->subviews().empty()) << "the overlay is gone";
        EXPECT_EQ(pixel(2), QColor(Qt::blue));
        EXPECT_EQ(pixel(20), QColor(Qt::blue));
    }

    // A turn started during another replaces it.
    platform::flipTransition(*card, 1.0, {});
    // A second turn started at once leaves just one overlay, and it is gone after the clock passes
    // its end.
    platform::flipTransition(*card, 1.0, {});
    EXPECT_EQ(card->subviews().size(), 1u);
    now += 5;
    Animator::shared().tick();
    EXPECT_TRUE(card->subviews().empty());
    Animator::shared().setClock({});
}

} // namespace
