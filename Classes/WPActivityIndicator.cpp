#include "Classes/WPActivityIndicator.h"

#include "Platform/Window.h"
#include "Resources/Layout.h"

WPActivityIndicator::WPActivityIndicator(std::string_view layoutName)
    : m_window(resources::outlet<platform::Window>(resources::loadLayout(layoutName), "window"))
{
}

WPActivityIndicator* WPActivityIndicator::sharedActivityIndicator()
{
    // Held for the life of the process, never destroyed.
    static WPActivityIndicator* const activityIndicator = [] {
        WPActivityIndicator* shared = create().release();
        if (shared->m_window)
            shared->m_window->setWindowLevel(platform::WindowLevel::Alert);
        return shared;
    }();
    return activityIndicator;
}

std::unique_ptr<WPActivityIndicator> WPActivityIndicator::create(std::string_view layoutName)
{
    return std::unique_ptr<WPActivityIndicator>(new WPActivityIndicator(layoutName));
}

void WPActivityIndicator::show()
{
    if (!m_window)
        return;
    m_window->makeKeyAndVisible();
    m_window->setHidden(false);
}

void WPActivityIndicator::hide()
{
    if (!m_window)
        return;
    m_window->resignKeyWindow();
    m_window->setHidden(true);
}
