#pragma once

#include "Platform/NavigationBar.h"
#include "Platform/ViewController.h"

#include <memory>
#include <vector>

namespace platform {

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

} // namespace platform
