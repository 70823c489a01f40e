#include "Platform/NavigationController.h"

#include "Platform/Log.h"

#include <memory>
#include <utility>

namespace platform {
namespace {

constexpr float kScreenWidth = 320;
constexpr float kScreenHeight = 480;

constexpr double kSlideDuration = 0.35;
constexpr double kBarHideDuration = 0.3;

Rect offsetHorizontally(Rect r, float dx)
{
    r.origin.x += dx;
    return r;
}

std::shared_ptr<NavigationItem> itemOf(const std::shared_ptr<ViewController>& controller)
{
    // The controller owns its item; the bar's reference keeps the controller
    // alive with it.
    return std::shared_ptr<NavigationItem>(controller, &controller->navigationItem());
}

} // namespace

// The slide now running: who comes, who goes, and whether it animates.
struct NavigationController::Slide {
    std::shared_ptr<ViewController> incoming;
    std::shared_ptr<ViewController> outgoing;
    bool animated = false;
};

NavigationController::NavigationController(std::shared_ptr<ViewController> root)
    : m_bar(std::make_shared<NavigationBar>(Rect{{0, 0}, {kScreenWidth, kBarHeight}}))
{
    // The bar lives inside this controller's view, which may outlive it (a
    // window holding it): the destructor takes the action back.
    m_bar->setBackAction([this] { popViewControllerAnimated(true); });
    if (!root) {
        log("NavigationController: made without a root screen");
        return;
    }
    root->m_navigationController = this;
    m_bar->pushNavigationItem(itemOf(root), false);
    m_stack.push_back(std::move(root));
}

NavigationController::~NavigationController()
{
    m_bar->setBackAction({});
    for (const auto& controller : m_stack) {
        if (controller->m_navigationController == this)
            controller->m_navigationController = nullptr;
    }
}

Rect NavigationController::contentFrame() const
{
    if (m_barHidden)
        return {{0, 0}, {kScreenWidth, kScreenHeight}};
    return {{0, kBarHeight}, {kScreenWidth, kScreenHeight - kBarHeight}};
}

void NavigationController::loadView()
{
    auto view = std::make_shared<View>(Rect{{0, 0}, {kScreenWidth, kScreenHeight}});
    // The content area is a view of its own, so each screen's view sits at
    // its origin: a screen's frame then equals its bounds, whatever the bar.
    m_content = std::make_shared<View>(contentFrame());
    // The slides stay inside the screen's content, whatever the view is put in.
    m_content->setClipsToBounds(true);
    view->addSubview(m_content);
    m_bar->setFrame({{0, m_barHidden ? -kBarHeight : 0}, {kScreenWidth, kBarHeight}});
    m_bar->setHidden(m_barHidden);
    view->addSubview(m_bar);
    setView(view);
    if (!m_stack.empty()) {
        const auto& top = m_stack.back()->view();
        top->setFrame(pageFrame());
        m_content->addSubview(top);
    }
}

void NavigationController::viewWillAppear(bool animated)
{
    if (auto* top = topViewController())
        top->viewWillAppear(animated);
}

void NavigationController::viewDidAppear(bool animated)
{
    if (auto* top = topViewController())
        top->viewDidAppear(animated);
}

void NavigationController::viewWillDisappear(bool animated)
{
    if (auto* top = topViewController())
        top->viewWillDisappear(animated);
}

void NavigationController::viewDidDisappear(bool animated)
{
    if (auto* top = topViewController())
        top->viewDidDisappear(animated);
}

void NavigationController::pushViewController(std::shared_ptr<ViewController> controller, bool animated)
{
    if (!controller)
        return;
    if (controller.get() == this || controller->m_navigationController) {
        log("NavigationController: refused to push a screen that is already on a navigation stack");
        return;
    }
    if (controller->m_parent) {
        log("NavigationController: refused to push a screen that is another screen's child");
        return;
    }
    assertMainThread(*view(), "NavigationController::pushViewController");
    finishTransition();
    std::shared_ptr<ViewController> outgoing = m_stack.empty() ? nullptr : m_stack.back();
    controller->m_navigationController = this;
    m_stack.push_back(controller);
    m_bar->pushNavigationItem(itemOf(controller), animated);
    show(*controller, outgoing.get(), animated, true);
}

std::shared_ptr<ViewController> NavigationController::popViewControllerAnimated(bool animated)
{
    if (m_stack.size() < 2)
        return nullptr;
    assertMainThread(*view(), "NavigationController::popViewControllerAnimated");
    finishTransition();
    std::shared_ptr<ViewController> popped = m_stack.back();
    m_stack.pop_back();
    popped->m_navigationController = nullptr;
    m_bar->popNavigationItem(animated);
    show(*m_stack.back(), popped.get(), animated, false);
    return popped;
}

void NavigationController::popToRootViewControllerAnimated(bool animated)
{
    if (m_stack.size() < 2)
        return;
    assertMainThread(*view(), "NavigationController::popToRootViewControllerAnimated");
    finishTransition();
    // Only the top screen is on view; those between it and the root leave
    // without being shown again, so they get no calls.
    std::shared_ptr<ViewController> top = m_stack.back();
    while (m_stack.size() > 1) {
        m_stack.back()->m_navigationController = nullptr;
        m_stack.pop_back();
        m_bar->popNavigationItem(animated && m_stack.size() == 1);
    }
    show(*m_stack.front(), top.get(), animated, false);
}

void NavigationController::show(ViewController& incoming, ViewController* outgoing, bool animated, bool forward)
{
    auto slide = std::make_shared<Slide>();
    slide->incoming = incoming.shared_from_this();
    slide->outgoing = outgoing ? outgoing->shared_from_this() : nullptr;
    slide->animated = animated;
    m_slide = slide;

    const std::shared_ptr<View> incomingView = incoming.view();
    if (outgoing)
        outgoing->viewWillDisappear(animated);
    incoming.viewWillAppear(animated);
    // A will-call that pushed or popped has already finished this slide.
    if (m_slide != slide)
        return;

    const Rect target = pageFrame();
    const float width = target.size.width;
    if (!animated) {
        incomingView->setFrame(target);
        m_content->addSubview(incomingView);
        finishTransition();
        return;
    }
    incomingView->setFrame(offsetHorizontally(target, forward ? width : -width));
    m_content->addSubview(incomingView);
    const std::shared_ptr<View> outgoingView = outgoing ? outgoing->view() : nullptr;
    std::weak_ptr<Slide> weakSlide = slide;
    View::animate(
        kSlideDuration,
        [&] {
            incomingView->setFrame(target);
            if (outgoingView)
                outgoingView->setFrame(offsetHorizontally(target, forward ? -width : width));
        },
        // The slide dies with this controller, so a live one means `this` is.
        [this, weakSlide](bool) {
            if (auto running = weakSlide.lock(); running && running == m_slide)
                finishTransition();
        });
}

void NavigationController::finishTransition()
{
    if (!m_slide)
        return;
    // Taken first: the did-calls below may start the next slide.
    const std::shared_ptr<Slide> slide = std::move(m_slide);
    m_slide.reset();

    const std::shared_ptr<View> incomingView = slide->incoming->view();
    if (incomingView->superview() != m_content.get())
        m_content->addSubview(incomingView);
    if (incomingView->frame() != pageFrame())
        incomingView->setFrame(pageFrame());
    ViewController* outgoing = slide->outgoing.get();
    if (outgoing && outgoing != slide->incoming.get()) {
        if (outgoing->isViewLoaded() && outgoing->view()->superview() == m_content.get())
            outgoing->view()->removeFromSuperview();
        outgoing->viewDidDisappear(slide->animated);
    }
    slide->incoming->viewDidAppear(slide->animated);
}

void NavigationController::setNavigationBarHidden(bool hidden, bool animated)
{
    if (hidden == m_barHidden)
        return;
    m_barHidden = hidden;
    if (!isViewLoaded())
        return; // loadView() places the bar as it is then.
    assertMainThread(*view(), "NavigationController::setNavigationBarHidden");

    const Rect barFrame{{0, hidden ? -kBarHeight : 0}, {kScreenWidth, kBarHeight}};
    ViewController* top = topViewController();
    const std::shared_ptr<View> topView =
        top && top->isViewLoaded() && top->view()->superview() == m_content.get() ? top->view() : nullptr;
    if (!animated) {
        m_bar->setFrame(barFrame);
        m_bar->setHidden(hidden);
        m_content->setFrame(contentFrame());
        if (topView)
            topView->setFrame(pageFrame());
        return;
    }
    // The bar slides up out of the screen and is hidden once there, unless it
    // was asked back meanwhile.
    m_bar->setHidden(false);
    std::weak_ptr<View> weakBar = m_bar;
    View::animate(
        kBarHideDuration,
        [&] {
            m_bar->setFrame(barFrame);
            m_content->setFrame(contentFrame());
            if (topView)
                topView->setFrame(pageFrame());
        },
        [weakBar](bool) {
            if (auto bar = weakBar.lock(); bar && bar->frame().minY() < 0)
                bar->setHidden(true);
        });
}

bool NavigationController::triggerRightItem()
{
    ViewController* top = topViewController();
    if (m_barHidden || !top)
        return false;
    // A copy: the action may take the item off its screen.
    const std::shared_ptr<BarButtonItem> item = top->navigationItem().rightBarButtonItem();
    if (!item)
        return false;
    item->trigger();
    return true;
}

} // namespace platform
