#pragma once

#include "Platform/Geometry.h"
#include "Platform/Touch.h"

#include <QImage>

#include <functional>
#include <string>

#include <map>
#include <memory>
#include <vector>

class QEvent;
class QPainter;
class QWindow;

namespace platform {

class Window;
enum class Key;

// The application's screen: one Qt window showing the stacked platform windows
// of a 320 x 480 point screen.
//
// The screen is scaled uniformly to fit the Qt window (centred, with black
// bars on the sides that are left over) and drawn at the window's device
// pixel ratio, so it stays crisp on a HiDPI display while every view keeps
// working in points. Redraw requests merge into the next frame; the screen
// is painted only when a frame is due and the window is exposed.
//
// Mouse events (one finger) and touch events (several) become touches,
// delivered to the view each began in.
//
// A process has one host at a time, the screen new windows go to; tests make
// their own. Main thread only.
class ScreenHost {
public:
    static constexpr Size kScreenSize{320, 480};

    ScreenHost();
    ~ScreenHost();
    ScreenHost(const ScreenHost&) = delete;
    ScreenHost& operator=(const ScreenHost&) = delete;

    // The host of this process, or none.
    static ScreenHost* current();

    // -- Windows ---------------------------------------------------------
    // Takes the window onto this screen (from another host too), above the
    // others of its level.
    void addWindow(std::shared_ptr<Window> window);
    void removeWindow(Window* window);
    // Back to front: by level, then in the order they came.
    const std::vector<std::shared_ptr<Window>>& windows() const { return m_windows; }
    // Keeps the order by level after a window's level changed.
    void restack();

    Window* keyWindow() const { return m_keyWindow; }
    // `window` must be on this screen; nullptr leaves no key window.
    void setKeyWindow(Window* window);

    // -- Frames ----------------------------------------------------------
    // Asks for the next frame; requests before it merge into it.
    void requestFrame();
    bool isFramePending() const { return m_framePending; }
    // Frames painted so far.
    int frameCount() const { return m_frameCount; }

    // Paints the screen onto `painter` scaled to fit `area` (logical pixels
    // of the painter's device), with the bars left over in black.
    void paint(QPainter& painter, QSizeF area);
    // The whole screen, at `devicePixelRatio` pixels per point, into
    // `target` (reallocated when its size differs), as a frame does.
    void render(QImage& target, float devicePixelRatio);

    // Screen points under a position of the Qt window, and back.
    Point screenPointFromWindow(QPointF position) const;

    // -- The Qt window ---------------------------------------------------
    QWindow* qtWindow() const;
    // Shows the Qt window at a comfortable size for the display.
    void show();

    // -- Touches ---------------------------------------------------------
    // Turns a Qt input event of the window into touches; true if it was one.
    bool handleEvent(QEvent* event);
    // Touches in screen points, for tests and for handleEvent: `id` names the
    // finger. A finger that goes down where no view takes touches is ignored
    // until it lifts.
    void touchDown(int id, Point location);
    void touchMove(int id, Point location);
    void touchUp(int id, Point location);
    // Every finger still down is cancelled (the window went away, say).
    void cancelTouches();

    // Receives the local file dropped on the window (the first, when several
    // come). Without a handler, drops are refused.
    void setFileDropHandler(std::function<void(const std::string& path)> handler)
    {
        m_fileDropHandler = std::move(handler);
    }

    // Offers a key press to the key window, then to the other shown windows
    // from the front; true when one used it.
    bool pressKey(Key key);

    // The view under `location` (screen points) that would receive a touch
    // going down there, or none.
    std::shared_ptr<class View> hitTest(Point location) const;

private:
    class HostWindow;
    void deliver(TouchPhase phase, const std::vector<std::shared_ptr<Touch>>& touches);

    std::vector<std::shared_ptr<Window>> m_windows;
    Window* m_keyWindow = nullptr;
    std::map<int, std::shared_ptr<Touch>> m_touches;
    std::unique_ptr<HostWindow> m_window;
    std::function<void(const std::string&)> m_fileDropHandler;
    bool m_framePending = false;
    int m_frameCount = 0;
};

} // namespace platform
