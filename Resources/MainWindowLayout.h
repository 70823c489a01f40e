#pragma once

#include <memory>

namespace platform {
class NavigationController;
class Window;
} // namespace platform

class RootViewController;

namespace resources {

// The main window: the application's one normal window, the full screen, and
// the navigation stack whose root is the root screen. The delegate puts the
// stack's view into the window at launch.
struct MainWindowLayout {
    std::shared_ptr<platform::Window> window;
    std::shared_ptr<platform::NavigationController> navigationController;
    std::shared_ptr<RootViewController> rootViewController;
};
MainWindowLayout mainWindowLayout();

} // namespace resources
