#pragma once

#include "Platform/View.h"

namespace platform {

// Stacking order of windows on the screen: a higher level is always above a
// lower one.
enum class WindowLevel { Normal, Alert };

// A top-level view. Windows start hidden. At most one window is the key
// window, the one that receives keyboard input. Main thread only.
class Window : public View {
public:
    explicit Window(Rect frame = {});
    ~Window() override;

    WindowLevel windowLevel() const { return m_level; }
    void setWindowLevel(WindowLevel level) { m_level = level; }

    // Makes this the key window (the previous one stops being key) and shows it.
    void makeKeyAndVisible();
    // Gives up key status if this is the key window; afterwards there is none.
    void resignKeyWindow();
    bool isKeyWindow() const { return keyWindow() == this; }

    // The key window, or none.
    static Window* keyWindow();

private:
    WindowLevel m_level = WindowLevel::Normal;
};

} // namespace platform
