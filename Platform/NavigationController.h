#pragma once

#include "Platform/ViewController.h"

#include <functional>
#include <memory>
#include <vector>

namespace platform {

class Button;
class Label;

enum class BarStyle { Default = 0, Black = 1 };

// A bar with a title in the middle and up to two buttons, left and right,
// for the navigation item on top of its stack. Pressing a button runs its
// item's action.
class NavigationBar : public View {
public:
    explicit NavigationBar(Rect frame = {});
    ~NavigationBar() override;

    BarStyle barStyle() const { return m_style; }
    void setBarStyle(BarStyle style);

    void pushNavigationItem(std::shared_ptr<NavigationItem> item, bool animated);
    void popNavigationItem(bool animated);
    // The item shown, or none.
    const std::shared_ptr<NavigationItem>& topItem() const;

    // The buttons now on the bar (for tests and keyboard handling); none
    // where the item has no button.
    const std::shared_ptr<Button>& leftButton() const { return m_leftButton; }
    const std::shared_ptr<Button>& rightButton() const { return m_rightButton; }
    const std::shared_ptr<Label>& titleLabel() const { return m_titleLabel; }

    // What the back button does (shown for a top item without a left item
    // when there is an item below it). Without one the bar pops its own item.
    void setBackAction(std::function<void()> action) { m_backAction = std::move(action); }

    // Lays the bar out anew for the top item.
    void refresh();

    void draw(QPainter& painter) override;

private:
    void fadeIn();

    BarStyle m_style = BarStyle::Default;
    std::function<void()> m_backAction;
    std::vector<std::shared_ptr<NavigationItem>> m_items;
    std::shared_ptr<Label> m_titleLabel;
    std::shared_ptr<Button> m_leftButton;
    std::shared_ptr<Button> m_rightButton;
};

// A stack of screens under a navigation bar. The top screen's view fills the
// content area: below the bar (320 x 420 points) while the bar shows, the
// whole screen while it is hidden. Pushing slides the new screen in from the
// right, popping slides it out; the screens get their will/did appear and
// disappear calls. A screen without a left item gets a back button titled
// with the screen below it. Main thread only.
class NavigationController : public ViewController {
public:
    static constexpr float kBarHeight = 60;

    explicit NavigationController(std::shared_ptr<ViewController> root);
    ~NavigationController() override;

    void pushViewController(std::shared_ptr<ViewController> controller, bool animated);
    // Pops the top screen (never the root); returns it, or none.
    std::shared_ptr<ViewController> popViewControllerAnimated(bool animated);
    // Pops every screen above the root.
    void popToRootViewControllerAnimated(bool animated);

    const std::vector<std::shared_ptr<ViewController>>& viewControllers() const { return m_stack; }
    ViewController* topViewController() const { return m_stack.empty() ? nullptr : m_stack.back().get(); }

    bool isNavigationBarHidden() const { return m_barHidden; }
    void setNavigationBarHidden(bool hidden, bool animated);
    const std::shared_ptr<NavigationBar>& navigationBar() const { return m_bar; }

    // The content area, in this controller's view: the screens' views live
    // in a view of this frame.
    Rect contentFrame() const;
    // A screen's view in the content area: at its origin, of its size.
    Rect pageFrame() const { return {{0, 0}, contentFrame().size}; }

    // Presses the right button of the top screen's bar, if the bar shows one:
    // what Return does.
    bool triggerRightItem();

    void loadView() override;
    // Whoever shows or hides this controller's view tells it; the top screen
    // is told in turn.
    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;
    void viewDidDisappear(bool animated) override;

private:
    struct Slide;
    void show(ViewController& incoming, ViewController* outgoing, bool animated, bool forward);
    // Ends the running slide at once: the old view leaves the tree and the
    // did-calls are made.
    void finishTransition();

    std::vector<std::shared_ptr<ViewController>> m_stack;
    std::shared_ptr<NavigationBar> m_bar;
    std::shared_ptr<View> m_content;
    bool m_barHidden = false;
    std::shared_ptr<Slide> m_slide;
};

// Runs `changes` (which swap what `view` shows) and turns `view` over like a
// card, flipping from the left, over `duration` seconds: the old face turns
// away, the new one turns in.
void flipTransition(View& view, double duration, const std::function<void()>& changes);

} // namespace platform
