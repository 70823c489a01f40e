#pragma once

#include "Platform/View.h"

namespace platform {

class ScreenHost;

// Stacking order of windows on the screen: a higher level is always above a
// lower one.
enum class WindowLevel { Normal, Alert };

// The keys the screens act on.
enum class Key { Return, Escape, Left, Right, Up, Down, Delete };

// A top-level view, placed on the screen by its frame in screen points.
// Windows start hidden. The screen host they are shown on stacks them by
// level and knows which one is key. Main thread only.
class Window : public View {
public:
    explicit Window(Rect frame = {});
    ~Window() override;

    WindowLevel windowLevel() const { return m_level; }
    void setWindowLevel(WindowLevel level);

    // Puts the window on its screen host (the process's host when it has none
    // yet), makes it the key window and shows it. Without any host the window
    // is only shown.
    void makeKeyAndVisible();
    // Gives up key status if this is the key window; afterwards there is none.
    void resignKeyWindow();
    bool isKeyWindow() const;

    // The host this window is on, or none.
    ScreenHost* screenHost() const { return m_host; }

    // What a key press does in this window: true when the handler used it.
    // The host offers a key to the key window first, then to the other
    // shown windows from the front.
    void setKeyHandler(std::function<bool(Key)> handler) { m_keyHandler = std::move(handler); }
    bool keyPressed(Key key) { return m_keyHandler && m_keyHandler(key); }

protected:
    void frameRequested() override;

private:
    friend class ScreenHost;
    WindowLevel m_level = WindowLevel::Normal;
    ScreenHost* m_host = nullptr;
    std::function<bool(Key)> m_keyHandler;
};

} // namespace platform
