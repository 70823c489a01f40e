#pragma once

#include "Resources/IndicatorLayouts.h"

#include <memory>

// The overlay window shown while the result image is being saved: busy, with
// no value; its spinner turns while it is shown. Main thread only.
class WPActivityIndicator {
public:
    // The process-wide instance, created on first use and never destroyed.
    // Its window is raised to the alert level once, when it is created.
    static WPActivityIndicator* sharedActivityIndicator();

    // An instance of its own, for tests; the window keeps the normal level.
    // Without a window from the layout, show() and hide() do nothing.
    static std::unique_ptr<WPActivityIndicator> create(
        resources::ActivityIndicatorLayout layout = resources::activityIndicatorLayout());

    void show();
    void hide();

    const std::shared_ptr<platform::Window>& window() const { return m_window; }
    const std::shared_ptr<platform::ActivityIndicatorView>& activityView() const { return m_activityView; }

private:
    explicit WPActivityIndicator(resources::ActivityIndicatorLayout layout);

    std::shared_ptr<platform::Window> m_window;
    std::shared_ptr<platform::ActivityIndicatorView> m_activityView;
};
