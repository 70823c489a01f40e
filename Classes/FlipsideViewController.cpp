/*
 * Builds the about page from its layout and gives its two buttons actions that open fixed web
 * addresses through the shared application, logging any address that cannot be opened.
 */
#include "Classes/FlipsideViewController.h"

#include "Classes/FlipsideView.h"
#include "Platform/Application.h"
#include "Platform/Button.h"
#include "Platform/Log.h"
#include "Resources/ScreenLayouts.h"

namespace {

void openURL(const char* url)
{
    // With no application, or when the application refuses the address, a press only writes a log
    // line.
    platform::Application* application = platform::Application::shared();
    if (!application || !application->openURL(url))
        platform::log("Could not open %s", url);
}

} // namespace

void FlipsideViewController::loadView()
{
    auto view = std::make_shared<FlipsideView>();
    resources::FlipsideViewLayout layout = resources::flipsideViewLayout(view);
    m_makerButton = layout.makerButton;
    m_productButton = layout.productButton;
    // The actions hold the controller weakly: the controller owns the buttons, so a strong capture
    // would keep both alive for good. A press after the controller is gone does nothing.
    std::weak_ptr<FlipsideViewController> self = std::static_pointer_cast<FlipsideViewController>(shared_from_this());
    m_makerButton->setAction([self] {
        if (auto alive = self.lock())
            alive->gotoVelmora();
    });
    m_productButton->setAction([self] {
        if (auto alive = self.lock())
            alive->gotoQuillo();
    });
    setView(std::move(view));
}

void FlipsideViewController::viewDidLoad()
{
    view()->setBackgroundColor(resources::kFlipsideBackgroundColor);
}

void FlipsideViewController::gotoVelmora()
{
    openURL(kMakerURL);
}

void FlipsideViewController::gotoQuillo()
{
    openURL(kProductURL);
}
