/*
 * Hosts the platform windows on one Qt raster window, kept back to front in m_windows and drawn
 * through renderView on each frame. HostWindow passes every Qt paint to paint() and every event to
 * handleEvent() first. requestFrame and paint share m_framePending, which merges redraw requests
 * into one Qt update. Each finger stays in m_touches by id until it lifts or is cancelled, and
 * deliver groups the touches of one phase by the view each began in.
 */
#include "Platform/ScreenHost.h"

#include "Platform/Log.h"
#include "Platform/Render.h"
#include "Platform/Window.h"

#include <QGuiApplication>
#include <QDropEvent>
#include <QFile>
#include <QKeyEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QRegion>
#include <QRasterWindow>
#include <QScreen>
#include <QTouchEvent>

#include <algorithm>
#include <cmath>

namespace platform {
namespace {

// Set by the first host constructed and cleared when that host is destroyed; a later host neither
// takes over while it lives nor when it goes away.
ScreenHost* currentHost = nullptr;

// The mouse is one finger; real fingers get the ids Qt gives them, which are
// never negative.
constexpr int kMouseFinger = -1;

// True when an opaque window fills the whole screen, so nothing below it
// needs painting first.
bool coversScreen(const std::vector<std::shared_ptr<Window>>& windows)
{
    for (const auto& window : windows) {
        // Only a shown window at the screen's exact frame, fully opaque in alpha and background
        // and untransformed, counts.
        if (!window->isHidden() && window->presentedAlpha() >= 1 && window->backgroundColor().alpha >= 1 &&
            window->presentedTransform().isIdentity() &&
            window->frame() == Rect{{0, 0}, ScreenHost::kScreenSize})
            return true;
    }
    return false;
}

} // namespace

// The Qt window: paints the screen when a frame is due and hands input on.
class ScreenHost::HostWindow : public QRasterWindow {
public:
    explicit HostWindow(ScreenHost& host)
        : m_host(host)
    {
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        // The window's logical size, not its pixel count, so the scale is in points per logical
        // pixel.
        m_host.paint(painter, QSizeF(size()));
    }

    bool event(QEvent* event) override
    {
        if (m_host.handleEvent(event))
            return true;
        return QRasterWindow::event(event);
    }

private:
    ScreenHost& m_host;
};

ScreenHost::ScreenHost()
    : m_window(std::make_unique<HostWindow>(*this))
{
    m_window->setTitle(QStringLiteral("Quillo"));
    m_window->setMinimumSize(QSize(static_cast<int>(kScreenSize.width / 2), static_cast<int>(kScreenSize.height / 2)));
    if (!currentHost)
        currentHost = this;
}

ScreenHost::~ScreenHost()
{
    if (currentHost == this)
        currentHost = nullptr;
    // Fingers still down are dropped without a cancelled phase being delivered, and each remaining
    // window is detached so it no longer points at this host.
    m_touches.clear();
    m_keyWindow = nullptr;
    for (auto& window : m_windows)
        window->m_host = nullptr;
}

ScreenHost* ScreenHost::current()
{
    return currentHost;
}

// -- Windows ----------------------------------------------------------------

void ScreenHost::addWindow(std::shared_ptr<Window> window)
{
    // A null window, or one already on this screen, changes nothing; a window on another host is
    // first taken off it.
    if (!window || window->m_host == this)
        return;
    assertMainThread(*window, "ScreenHost::addWindow");
    if (window->m_host)
        window->m_host->removeWindow(window.get());
    window->m_host = this;
    // Above every window of its level and below the higher levels.
    auto position = std::find_if(m_windows.begin(), m_windows.end(),
                                 [&](const auto& w) { return w->windowLevel() > window->windowLevel(); });
    // Inserted before the first window of a higher level, so same-level windows keep their arrival
    // order: with levels [0, 0, 1], a new level-0 window goes to index 2.
    m_windows.insert(position, std::move(window));
    requestFrame();
}

void ScreenHost::removeWindow(Window* window)
{
    auto entry = std::find_if(m_windows.begin(), m_windows.end(), [&](const auto& w) { return w.get() == window; });
    if (entry == m_windows.end())
        return;
    if (m_keyWindow == window)
        m_keyWindow = nullptr;
    window->m_host = nullptr;
    // Our reference may be the last one: let it go as the final step.
    std::shared_ptr<Window> leaving = std::move(*entry);
    m_windows.erase(entry);
    requestFrame();
}

void ScreenHost::restack()
{
    // A stable sort, so windows of equal level keep the order they came in.
    std::stable_sort(m_windows.begin(), m_windows.end(),
                     [](const auto& a, const auto& b) { return a->windowLevel() < b->windowLevel(); });
    requestFrame();
}

void ScreenHost::setKeyWindow(Window* window)
{
    // A window on another host is refused silently, and the old key window stays.
    if (window && window->m_host != this)
        return;
    m_keyWindow = window;
}

// -- Frames -----------------------------------------------------------------

void ScreenHost::requestFrame()
{
    if (m_framePending)
        return;
    m_framePending = true;
    // The whole window is dirty (update(), not a bare requestUpdate(), which
    // paints nothing new); Qt merges it into the next frame.
    m_window->update();
}

void ScreenHost::paint(QPainter& painter, QSizeF area)
{
    // Cleared before anything is drawn, so a view that asks for a frame while it draws gets
    // another one.
    m_framePending = false;
    ++m_frameCount;
    // For a 640 x 480 window, scale = min(2, 1) = 1, and the screen spans x 160 to 480, with a
    // 160-pixel bar on each side.
    const double scale = std::min(area.width() / kScreenSize.width, area.height() / kScreenSize.height);
    // A zero-sized area gives a scale of 0, and the area is then simply blacked out.
    if (!(scale > 0)) {
        painter.fillRect(QRectF(QPointF(0, 0), area), Qt::black);
        return;
    }
    // Black bars where the window's shape differs from the screen's; the
    // screen itself is painted in full below, so it is not filled twice.
    const QRectF screen((area.width() - kScreenSize.width * scale) / 2, (area.height() - kScreenSize.height * scale) / 2,
                        kScreenSize.width * scale, kScreenSize.height * scale);
    QRegion bars(QRect(QPoint(0, 0), area.toSize()));
    // The hole is the screen's aligned rectangle shrunk by one pixel on each side, so the bars
    // reach into its edge pixels and a fractional edge leaves no unpainted seam; the screen is
    // painted after them.
    bars -= QRegion(screen.toAlignedRect().adjusted(1, 1, -1, -1));
    for (const QRect& bar : bars)
        painter.fillRect(bar, Qt::black);
    // With no window covering it, the screen starts from black, since nothing else is sure to
    // paint every pixel.
    if (!coversScreen(m_windows))
        painter.fillRect(screen, Qt::black);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.translate(screen.left(), screen.top());
    painter.scale(scale, scale);
    painter.setClipRect(QRectF(0, 0, kScreenSize.width, kScreenSize.height));
    // A copy: a window may go away while the frame is drawn.
    const auto windows = m_windows;
    for (const auto& window : windows)
        renderView(painter, *window);
}

void ScreenHost::render(QImage& target, float devicePixelRatio)
{
    const QSize pixels(static_cast<int>(std::lround(kScreenSize.width * devicePixelRatio)),
                       static_cast<int>(std::lround(kScreenSize.height * devicePixelRatio)));
    // A target of the right size and format is reused without clearing; at a ratio of 2 it must be
    // 640 x 960 pixels.
    if (target.size() != pixels || target.format() != QImage::Format_ARGB32_Premultiplied)
        target = QImage(pixels, QImage::Format_ARGB32_Premultiplied);
    if (target.isNull())
        return;
    // The ratio lets the painter work in points, so paint() gets the screen's own size and draws
    // it at a scale of 1 over the whole image.
    target.setDevicePixelRatio(devicePixelRatio);
    QPainter painter(&target);
    paint(painter, QSizeF(kScreenSize.width, kScreenSize.height));
}

Point ScreenHost::screenPointFromWindow(QPointF position) const
{
    const QSizeF area = m_window->size();
    const double scale = std::min(area.width() / kScreenSize.width, area.height() / kScreenSize.height);
    if (!(scale > 0))
        return {};
    const double left = (area.width() - kScreenSize.width * scale) / 2;
    const double top = (area.height() - kScreenSize.height * scale) / 2;
    // For a 480 x 720 window the scale is 1.5 with no offset, so the window position (150, 300)
    // becomes the screen point (100, 200).
    return {static_cast<float>((position.x() - left) / scale), static_cast<float>((position.y() - top) / scale)};
}

// -- The Qt window ------------------------------------------------------------

QWindow* ScreenHost::qtWindow() const
{
    return m_window.get();
}

void ScreenHost::show()
{
    // One and a half pixels a point where the display has room, else as
    // large as fits: the screen is scaled to whatever size the user gives.
    double scale = 1.5;
    if (QScreen* screen = m_window->screen()) {
        const QSize room = screen->availableGeometry().size() * 0.9;
        // With 1000 x 700 available, room is 900 x 630 and scale = min(1.5, 2.8125, 1.3125) =
        // 1.3125, giving a 420 x 630 window.
        scale = std::min({scale, room.width() / double(kScreenSize.width), room.height() / double(kScreenSize.height)});
        scale = std::max(scale, 0.5);
    }
    m_window->resize(static_cast<int>(kScreenSize.width * scale), static_cast<int>(kScreenSize.height * scale));
    m_window->show();
}

// -- Touches ------------------------------------------------------------------

bool ScreenHost::handleEvent(QEvent* event)
{
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseMove:
    case QEvent::MouseButtonRelease: {
        auto* mouse = static_cast<QMouseEvent*>(event);
        const Point location = screenPointFromWindow(mouse->position());
        // Only the left button moves finger -1; other buttons, and moves without it, are still
        // accepted, so Qt does nothing further with them.
        if (event->type() == QEvent::MouseButtonPress && mouse->button() == Qt::LeftButton)
            touchDown(kMouseFinger, location);
        else if (event->type() == QEvent::MouseMove && (mouse->buttons() & Qt::LeftButton))
            touchMove(kMouseFinger, location);
        else if (event->type() == QEvent::MouseButtonRelease && mouse->button() == Qt::LeftButton)
            touchUp(kMouseFinger, location);
        event->accept();
        return true;
    }
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd: {
        // Accepted, so Qt makes no mouse events of the same fingers.
        auto* touch = static_cast<QTouchEvent*>(event);
        for (const QEventPoint& point : touch->points()) {
            const Point location = screenPointFromWindow(point.scenePosition());
            // Negative ids are raised to 0, so no real finger can share the mouse's id of -1.
            const int id = std::max(point.id(), 0);
            switch (point.state()) {
            case QEventPoint::Pressed: touchDown(id, location); break;
            case QEventPoint::Updated: touchMove(id, location); break;
            case QEventPoint::Released: touchUp(id, location); break;
            default: break;
            }
        }
        event->accept();
        return true;
    }
    case QEvent::KeyPress: {
        const int key = static_cast<QKeyEvent*>(event)->key();
        // Return and Enter both give Key::Return, and Delete and Backspace below both give
        // Key::Delete; an unmapped key returns false and goes on to Qt.
        if (key == Qt::Key_Return || key == Qt::Key_Enter)
            return pressKey(Key::Return);
        if (key == Qt::Key_Escape)
            return pressKey(Key::Escape);
        if (key == Qt::Key_Left)
            return pressKey(Key::Left);
        if (key == Qt::Key_Right)
            return pressKey(Key::Right);
        if (key == Qt::Key_Up)
            return pressKey(Key::Up);
        if (key == Qt::Key_Down)
            return pressKey(Key::Down);
        if (key == Qt::Key_Delete || key == Qt::Key_Backspace)
            return pressKey(Key::Delete);
        return false;
    }
    case QEvent::DragEnter:
    case QEvent::DragMove: {
        auto* drag = static_cast<QDropEvent*>(event);
        // A drag is accepted only while a drop handler is set and only when its first URL is a
        // local file; the event counts as handled either way.
        const bool wanted = m_fileDropHandler && drag->mimeData()->hasUrls() &&
                            !drag->mimeData()->urls().isEmpty() && drag->mimeData()->urls().front().isLocalFile();
        if (wanted)
            drag->acceptProposedAction();
        else
            drag->ignore();
        return true;
    }
    case QEvent::Drop: {
        auto* drop = static_cast<QDropEvent*>(event);
        if (!m_fileDropHandler || !drop->mimeData()->hasUrls() || drop->mimeData()->urls().isEmpty())
            return true;
        const QUrl url = drop->mimeData()->urls().front();
        if (!url.isLocalFile())
            return true;
        drop->acceptProposedAction();
        // Handled after the drop has finished, so a handler may open dialogs.
        const std::string path = QFile::encodeName(url.toLocalFile()).toStdString();
        auto handler = m_fileDropHandler;
        QMetaObject::invokeMethod(m_window.get(), [handler, path] { handler(path); }, Qt::QueuedConnection);
        return true;
    }
    case QEvent::TouchCancel:
        cancelTouches();
        event->accept();
        return true;
    case QEvent::Hide:
        cancelTouches();
        // Fingers are cancelled when the window hides, but returning false lets Qt go on with its
        // own hide handling.
        return false;
    default:
        return false;
    }
}

bool ScreenHost::pressKey(Key key)
{
    // A copy: a handler may close its window.
    std::vector<std::shared_ptr<Window>> candidates;
    // m_windows runs back to front, so walking it in reverse puts the front first, and the key
    // window is moved to the head: with [A, B, C] and B as key window, the order is B, C, A.
    // Hidden windows, the key window included, are skipped.
    for (auto window = m_windows.rbegin(); window != m_windows.rend(); ++window) {
        if ((*window)->isHidden())
            continue;
        if (window->get() == m_keyWindow)
            candidates.insert(candidates.begin(), *window);
        else
            candidates.push_back(*window);
    }
    for (const auto& window : candidates) {
        if (window->keyPressed(key))
            return true;
    }
    return false;
}

std::shared_ptr<View> ScreenHost::hitTest(Point location) const
{
    // Front window first; when a window's conversion gives nothing or its hitTest finds no view,
    // the search goes on to the window behind.
    for (auto window = m_windows.rbegin(); window != m_windows.rend(); ++window) {
        if ((*window)->isHidden())
            continue;
        const auto local = (*window)->convertFromSuperview(location);
        if (!local)
            continue;
        if (View* hit = (*window)->hitTest(*local))
            return hit->weak_from_this().lock();
    }
    return nullptr;
}

void ScreenHost::touchDown(int id, Point location)
{
    // A finger id already down is ignored, as is a press on no view, so later moves and lifts of
    // that finger find nothing in m_touches.
    if (m_touches.count(id))
        return;
    std::shared_ptr<View> view = hitTest(location);
    if (!view)
        return;
    // A view without multiple touch takes no second finger while one is already on it.
    if (!view->isMultipleTouchEnabled()) {
        for (const auto& [other, touch] : m_touches) {
            if (touch->view() == view.get())
                return;
        }
    }
    auto touch = std::make_shared<Touch>(std::move(view), location);
    m_touches.emplace(id, touch);
    deliver(TouchPhase::Began, {touch});
}

void ScreenHost::touchMove(int id, Point location)
{
    auto found = m_touches.find(id);
    if (found == m_touches.end())
        return;
    // A copy, so the touch stays alive if a handler cancels every touch during delivery.
    std::shared_ptr<Touch> touch = found->second;
    touch->update(TouchPhase::Moved, location);
    deliver(TouchPhase::Moved, {touch});
}

void ScreenHost::touchUp(int id, Point location)
{
    auto found = m_touches.find(id);
    if (found == m_touches.end())
        return;
    std::shared_ptr<Touch> touch = std::move(found->second);
    // Erased before delivery, so the handler already sees the finger gone and its id free again.
    m_touches.erase(found);
    touch->update(TouchPhase::Ended, location);
    deliver(TouchPhase::Ended, {touch});
}

void ScreenHost::cancelTouches()
{
    std::vector<std::shared_ptr<Touch>> cancelled;
    for (auto& [id, touch] : m_touches) {
        // Each touch is cancelled where it last was, and all of them go out in one delivery.
        touch->update(TouchPhase::Cancelled, touch->location());
        cancelled.push_back(std::move(touch));
    }
    m_touches.clear();
    if (!cancelled.empty())
        deliver(TouchPhase::Cancelled, cancelled);
}

void ScreenHost::deliver(TouchPhase phase, const std::vector<std::shared_ptr<Touch>>& touches)
{
    // Each touch holds its view, so a handler that takes views out of the
    // tree (its own included) cannot pull one away under the delivery.
    std::vector<std::pair<std::shared_ptr<View>, TouchSet>> byView;
    for (const auto& touch : touches) {
        // Touches are grouped by view in the order each view first appears, and each view gets one
        // call with all of its touches.
        auto group = std::find_if(byView.begin(), byView.end(),
                                  [&](const auto& entry) { return entry.first.get() == touch->view(); });
        if (group == byView.end())
            byView.push_back({touch->retainedView(), {touch}});
        else
            group->second.push_back(touch);
    }
    for (auto& [view, set] : byView) {
        switch (phase) {
        case TouchPhase::Began: view->touchesBegan(set); break;
        case TouchPhase::Moved: view->touchesMoved(set); break;
        case TouchPhase::Ended: view->touchesEnded(set); break;
        case TouchPhase::Cancelled: view->touchesCancelled(set); break;
        }
    }
}

} // namespace platform
