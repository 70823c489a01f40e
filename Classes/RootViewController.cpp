/*
 * Builds the root screen's views on demand. loadView takes the layout and its info button, then
 * viewDidLoad creates the main page as a child and slides its view under the button; the about
 * page and its bar are made only on the first flip. toggleView picks the direction from whether
 * the main page's view is attached, and swaps the views inside the flip transition with the appear
 * and disappear hooks around the swap. Every callback handed to a button or to the main page
 * captures a weak pointer, so none of them keeps this screen alive.
 */
#include "Classes/RootViewController.h"

#include "Classes/FlipsideViewController.h"
#include "Classes/MainViewController.h"
#include "Platform/Button.h"
#include "Platform/FlipTransition.h"
#include "Platform/NavigationController.h"
#include "Resources/ScreenLayouts.h"

void RootViewController::loadView()
{
    resources::RootViewLayout layout = resources::rootViewLayout();
    m_infoButton = layout.infoButton;
    std::weak_ptr<RootViewController> self = std::static_pointer_cast<RootViewController>(shared_from_this());
    m_infoButton->setAction([self] {
        if (auto alive = self.lock())
            alive->toggleView();
    });
    setView(layout.view);
}

void RootViewController::viewDidLoad()
{
    m_mainViewController = std::make_shared<MainViewController>(m_services);
    addChildViewController(m_mainViewController);
    std::weak_ptr<RootViewController> self = std::static_pointer_cast<RootViewController>(shared_from_this());
    m_mainViewController->setPickerVisibilityHandler([self](bool visible) {
        if (auto alive = self.lock())
            alive->pickerVisibilityChanged(visible);
    });
    // Placed below the info button from the layout, so the button stays drawn above the main page.
    view()->insertSubviewBelow(m_mainViewController->view(), m_infoButton.get());
}

void RootViewController::pickerVisibilityChanged(bool visible)
{
    if (visible) {
        m_infoButton->removeFromSuperview();
        return;
    }
    // Nothing to do if the button is already back or the main page's view was never loaded; while
    // the about page shows, the main view has no superview, so the button stays away until the
    // flip back puts it in.
    if (m_infoButton->superview() || !m_mainViewController->isViewLoaded())
        return;
    const std::shared_ptr<platform::View>& mainView = m_mainViewController->view();
    if (platform::View* parent = mainView->superview())
        parent->insertSubviewAbove(m_infoButton, mainView.get());
}

void RootViewController::viewWillAppear(bool)
{
    if (platform::NavigationController* navigation = navigationController())
        navigation->setNavigationBarHidden(true, false);
    // A page added, or the document emptied, since the main page last showed.
    if (m_mainViewController)
        m_mainViewController->showDocumentButton();
}

void RootViewController::loadFlipsideViewController()
{
    m_flipsideViewController = std::make_shared<FlipsideViewController>();
    addChildViewController(m_flipsideViewController);
    // A fixed 320 by 44 bar, laid over the about page on each flip to it and removed on the flip
    // back.
    m_flipsideNavigationBar = std::make_shared<platform::NavigationBar>(platform::Rect{{0, 0}, {320, 44}});
    m_flipsideNavigationBar->setBarStyle(platform::BarStyle::Black);
    std::weak_ptr<RootViewController> self = std::static_pointer_cast<RootViewController>(shared_from_this());
    auto done = platform::BarButtonItem::systemItem(platform::SystemItem::Done, [self] {
        if (auto alive = self.lock())
            alive->toggleView();
    });
    auto item = std::make_shared<platform::NavigationItem>();
    item->setTitle("About");
    item->setRightBarButtonItem(done);
    m_flipsideNavigationBar->pushNavigationItem(item, false);
}

void RootViewController::toggleView()
{
    if (!m_flipsideViewController)
        loadFlipsideViewController();
    const std::shared_ptr<platform::View>& mainView = m_mainViewController->view();
    const std::shared_ptr<platform::View>& aboutView = m_flipsideViewController->view();
    platform::View& root = *view();
    const bool toAbout = mainView->superview() != nullptr;
    platform::flipTransition(root, kFlipSeconds, [&] {
        if (toAbout) {
            // The incoming page's will-appear and the outgoing page's will-disappear run before
            // the swap, and their did-hooks run after it in reverse.
            m_flipsideViewController->viewWillAppear(true);
            m_mainViewController->viewWillDisappear(true);
            mainView->removeFromSuperview();
            // The info button leaves with the main page and comes back above it on the flip back.
            m_infoButton->removeFromSuperview();
            root.addSubview(aboutView);
            root.insertSubviewAbove(m_flipsideNavigationBar, aboutView.get());
            m_mainViewController->viewDidDisappear(true);
            m_flipsideViewController->viewDidAppear(true);
        } else {
            m_mainViewController->viewWillAppear(true);
            m_flipsideViewController->viewWillDisappear(true);
            aboutView->removeFromSuperview();
            m_flipsideNavigationBar->removeFromSuperview();
            root.addSubview(mainView);
            root.insertSubviewAbove(m_infoButton, mainView.get());
            m_flipsideViewController->viewDidDisappear(true);
            m_mainViewController->viewDidAppear(true);
        }
    });
}
