/*
 * Builds the main window, black and the size of the screen host's screen, as its only outlet.
 */
#include "Resources/MainWindowLayout.h"

#include "Platform/ScreenHost.h"
#include "Platform/Window.h"

namespace resources {

MainWindowLayout mainWindowLayout()
{
    auto window = std::make_shared<platform::Window>(platform::Rect{{0, 0}, platform::ScreenHost::kScreenSize});
    window->setBackgroundColor(platform::Color::black());
    return {window};
}

} // namespace resources
