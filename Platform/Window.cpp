#include "Platform/Window.h"

#include "Platform/ScreenHost.h"

namespace platform {

Window::Window(Rect frame)
    : View(frame)
{
    setHidden(true);
    // A window is a screen of its own: nothing shows, or is touched, outside it.
    setClipsToBounds(true);
}

Window::~Window() = default;

void Window::setWindowLevel(WindowLevel level)
{
    assertMainThread(*this, "Window::setWindowLevel");
    if (level == m_level)
        return;
    m_level = level;
    if (m_host)
        m_host->restack();
}

void Window::makeKeyAndVisible()
{
    assertMainThread(*this, "Window::makeKeyAndVisible");
    ScreenHost* host = m_host ? m_host : ScreenHost::current();
    // A host keeps its windows alive, so only a shared window can go on one.
    auto self = std::static_pointer_cast<Window>(weak_from_this().lock());
    if (host && self) {
        host->addWindow(std::move(self));
        host->setKeyWindow(this);
    }
    setHidden(false);
}

void Window::resignKeyWindow()
{
    if (m_host && m_host->keyWindow() == this)
        m_host->setKeyWindow(nullptr);
}

bool Window::isKeyWindow() const
{
    return m_host && m_host->keyWindow() == this;
}

void Window::frameRequested()
{
    if (m_host)
        m_host->requestFrame();
}

} // namespace platform
