#include "Platform/Window.h"

namespace platform {
namespace {

Window* currentKeyWindow = nullptr;

} // namespace

Window::Window(Rect frame)
    : View(frame)
{
    setHidden(true);
}

Window::~Window()
{
    resignKeyWindow();
}

void Window::makeKeyAndVisible()
{
    currentKeyWindow = this;
    setHidden(false);
}

void Window::resignKeyWindow()
{
    if (currentKeyWindow == this)
        currentKeyWindow = nullptr;
}

Window* Window::keyWindow()
{
    return currentKeyWindow;
}

} // namespace platform
