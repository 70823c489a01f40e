#include "Resources/MainWindowLayout.h"

#include "Classes/RootViewController.h"
#include "Platform/NavigationController.h"
#include "Platform/ScreenHost.h"
#include "Platform/Window.h"

namespace resources {

MainWindowLayout mainWindowLayout()
{
    auto window = std::make_shared<platform::Window>(platform::Rect{{0, 0}, platform::ScreenHost::kScreenSize});
    window->setBackgroundColor(platform::Color::black());
    auto root = std::make_shared<RootViewController>();
    auto navigation = std::make_shared<platform::NavigationController>(root);
    return {window, navigation, root};
}

} // namespace resources
