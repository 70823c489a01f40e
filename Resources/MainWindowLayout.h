#pragma once

#include <memory>

namespace platform {
class Window;
} // namespace platform

namespace resources {

// The main window: the application's one normal window, the full screen, on
// black. The delegate puts its navigation stack's view into it at launch.
struct MainWindowLayout {
    std::shared_ptr<platform::Window> window;
};
MainWindowLayout mainWindowLayout();

} // namespace resources
