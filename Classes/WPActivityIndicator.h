#pragma once

#include <memory>
#include <string_view>

namespace platform {
class Window;
} // namespace platform

// The overlay window shown while the result image is being saved: busy, with
// no value. Main thread only.
class WPActivityIndicator {
public:
    static constexpr std::string_view kLayoutName = "WPActivityIndicator";

    // The process-wide instance, created on first use and never destroyed.
    // Its window is raised to the alert level once, when it is created.
    static WPActivityIndicator* sharedActivityIndicator();

    // An instance of its own, for tests; the window keeps the normal level.
    // Without a window from the layout, show() and hide() do nothing.
    static std::unique_ptr<WPActivityIndicator> create(std::string_view layoutName = kLayoutName);

    void show();
    void hide();

    const std::shared_ptr<platform::Window>& window() const { return m_window; }

private:
    explicit WPActivityIndicator(std::string_view layoutName);

    std::shared_ptr<platform::Window> m_window;
};
