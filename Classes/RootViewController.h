#pragma once

#include "Classes/ScanServices.h"
#include "Platform/ViewController.h"

#include <memory>

namespace platform {
class Button;
class NavigationBar;
} // namespace platform

class FlipsideViewController;
class MainViewController;

// The root of the navigation stack and the screen every scan returns to. It
// holds the main page and the about page as its children and flips in place,
// for one second, between the main page (with the info button) and the about
// page (with its own "About" bar and Done); the navigation bar is hidden on
// both. While the main page's picker is open the info button is away. Main
// thread only.
class RootViewController : public platform::ViewController {
public:
    static constexpr double kFlipSeconds = 1.0;

    // `services` go on to the main page.
    explicit RootViewController(ScanServices services)
        : m_services(services)
    {
    }

    void loadView() override;
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;

    void loadFlipsideViewController();
    void toggleView();

    const std::shared_ptr<platform::Button>& infoButton() const { return m_infoButton; }
    const std::shared_ptr<MainViewController>& mainViewController() const { return m_mainViewController; }
    const std::shared_ptr<FlipsideViewController>& flipsideViewController() const { return m_flipsideViewController; }
    const std::shared_ptr<platform::NavigationBar>& flipsideNavigationBar() const { return m_flipsideNavigationBar; }

private:
    // Hides the info button while the picker is open; puts it back above the
    // main page once it has closed, unless the about page is showing.
    void pickerVisibilityChanged(bool visible);

    const ScanServices m_services;
    std::shared_ptr<platform::Button> m_infoButton;
    std::shared_ptr<MainViewController> m_mainViewController;
    std::shared_ptr<FlipsideViewController> m_flipsideViewController;
    std::shared_ptr<platform::NavigationBar> m_flipsideNavigationBar;
};
