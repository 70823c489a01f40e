/*
 * Wraps one overlay window and its spinner: the shared instance is built once from the default
 * layout and raised to the alert level, while create() makes separate ones. show() makes the
 * window key, unhides it and starts the spinner; hide() undoes each step in the same order.
 */
#include "Classes/WPActivityIndicator.h"

#include "Platform/ActivityIndicatorView.h"
#include "Platform/Window.h"

WPActivityIndicator::WPActivityIndicator(resources::ActivityIndicatorLayout layout)
    : m_window(std::move(layout.window))
    , m_activityView(std::move(layout.activityView))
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

std::unique_ptr<WPActivityIndicator> WPActivityIndicator::create(resources::ActivityIndicatorLayout layout)
{
    return std::unique_ptr<WPActivityIndicator>(new WPActivityIndicator(std::move(layout)));
}

void WPActivityIndicator::show()
{
    // Without a window, both show and hide return before touching the spinner.
    if (!m_window)
        return;
    m_window->makeKeyAndVisible();
    m_window->setHidden(false);
    if (m_activityView)
        m_activityView->startAnimating();
}

void WPActivityIndicator::hide()
{
    if (!m_window)
        return;
    m_window->resignKeyWindow();
    m_window->setHidden(true);
    if (m_activityView)
        m_activityView->stopAnimating();
}
