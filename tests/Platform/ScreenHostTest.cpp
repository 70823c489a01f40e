/*
 * Checks how the screen host stacks windows by level, tracks the key window, and turns mouse,
 * synthetic and real touch input into touch phases delivered to views. A ScreenHost built on the
 * stack registers itself as current, and windows made key and visible join it. Input then reaches
 * the host through its own touchDown, touchMove, touchUp and cancelTouches calls, or through Qt
 * events sent to its qtWindow. A Recorder view logs each phase it receives in its own coordinates,
 * so the tests can compare whole sequences.
 */
#include "Platform/Button.h"
#include "Platform/ScreenHost.h"
#include "Platform/View.h"
#include "Platform/Window.h"

#include <QGuiApplication>
#include <QMouseEvent>
#include <QPointingDevice>
#include <QTouchEvent>
#include <QWindow>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using platform::Point;
using platform::Rect;
using platform::ScreenHost;
using platform::TouchSet;
using platform::View;
using platform::Window;
using platform::WindowLevel;

// Builds a window that fills the whole screen. The window starts hidden, so each test still has to
// make it key and visible before it receives touches.
std::shared_ptr<Window> screenWindow(WindowLevel level = WindowLevel::Normal)
{
    auto window = std::make_shared<Window>(Rect{{0, 0}, ScreenHost::kScreenSize});
    window->setWindowLevel(level);
    return window;
}

TEST(ScreenHost, StacksWindowsByLevelAndKnowsTheKeyWindow)
{
    ScreenHost host;
    EXPECT_EQ(ScreenHost::current(), &host);
    auto first = screenWindow();
    auto alert = screenWindow(WindowLevel::Alert);
    auto second = screenWindow();
    EXPECT_TRUE(first->isHidden()) << "windows start hidden";

    first->makeKeyAndVisible();
    alert->makeKeyAndVisible();
    second->makeKeyAndVisible();
    // Alert-level windows stay above normal ones even when shown earlier, and normal windows keep
    // the order they were shown in. The key window is the last one made key, whatever its level.
    EXPECT_EQ(host.windows(), (std::vector<std::shared_ptr<Window>>{first, second, alert}));
    EXPECT_TRUE(second->isKeyWindow());
    EXPECT_FALSE(alert->isKeyWindow());

    alert->setWindowLevel(WindowLevel::Normal);
    // After lowering to Normal, alert is still expected last, above second.
    EXPECT_EQ(host.windows().back(), alert) << "stays above the windows that came before it";
    first->setWindowLevel(WindowLevel::Alert);
    EXPECT_EQ(host.windows().back(), first);

    // Resigning a window that is not key leaves the current key window untouched.
    first->resignKeyWindow(); // not key: nothing changes
    EXPECT_EQ(host.keyWindow(), second.get());
    second->resignKeyWindow();
    EXPECT_EQ(host.keyWindow(), nullptr);
    EXPECT_FALSE(second->isHidden()) << "giving up key status does not hide";

    alert->makeKeyAndVisible();
    // The window is key at the moment it is removed. The host must clear its key window rather
    // than keep pointing at a window that has left it.
    host.removeWindow(alert.get());
    EXPECT_EQ(host.keyWindow(), nullptr) << "a window taken off the screen is no longer key";
    EXPECT_EQ(alert->screenHost(), nullptr);
}

// Records every touch delivered to it, as "phase x,y" in its own coordinates.
class Recorder : public View {
public:
    using View::View;
    // Entries are appended in delivery order, one per touch in each set.
    std::vector<std::string> seen;
    // Runs after the began entry is logged, so a handler that changes the tree still sees its own
    // began entry recorded.
    std::function<void()> onBegan;

    void touchesBegan(const TouchSet& t) override { note("began", t); if (onBegan) onBegan(); }
    void touchesMoved(const TouchSet& t) override { note("moved", t); }
    void touchesEnded(const TouchSet& t) override { note("ended", t); }
    void touchesCancelled(const TouchSet& t) override { note("cancelled", t); }

private:
    void note(const char* phase, const TouchSet& touches)
    {
        for (const auto& touch : touches) {
            // A touch that cannot be placed in this view logs as -1,-1. The coordinates are
            // truncated to whole numbers with int.
            const Point p = touch->locationInView(this).value_or(Point{-1, -1});
            seen.push_back(std::string(phase) + " " + std::to_string(int(p.x)) + "," + std::to_string(int(p.y)));
        }
    }
};

void sendMouse(QWindow* window, QEvent::Type type, QPointF at, Qt::MouseButtons held)
{
    // Moves report no button that changed; presses and releases report the left button. The held
    // buttons are passed separately, so a release carries NoButton as held.
    const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
    QMouseEvent event(type, at, window->mapToGlobal(at), button, held, Qt::NoModifier);
    QGuiApplication::sendEvent(window, &event);
}

// The mouse is one finger; its window positions become screen points through
// the uniform scale and the bars left over.
TEST(ScreenHost, MouseDragsBecomeTouchesInScreenPoints)
{
    ScreenHost host;
    auto window = screenWindow();
    auto recorder = std::make_shared<Recorder>(Rect{{0, 60}, {320, 420}});
    window->addSubview(recorder);
    window->makeKeyAndVisible();
    QWindow* qt = host.qtWindow();
    // Traced through the host: press (100,200) becomes screen point (10,100), which is (10,40) in
    // the recorder at y 60. Move (120,300) becomes (20,150), then (20,90). Release (140,1000)
    // becomes (30,500), then (30,440), below the window, and is still delivered.
    qt->resize(800, 960); // two pixels a point, 80 pixels of bar on each side

    sendMouse(qt, QEvent::MouseMove, {200, 200}, Qt::NoButton); // hovering is no touch
    sendMouse(qt, QEvent::MouseButtonPress, {100, 200}, Qt::LeftButton);
    sendMouse(qt, QEvent::MouseMove, {120, 300}, Qt::LeftButton);
    sendMouse(qt, QEvent::MouseButtonRelease, {140, 1000}, Qt::NoButton);
    EXPECT_EQ(recorder->seen, (std::vector<std::string>{"began 10,40", "moved 20,90", "ended 30,440"}))
        << "a touch stays with its view wherever it goes";

    recorder->seen.clear();
    // Screen y is 20/2 = 10, above the recorder's top at 60, so the hit lands on the window and
    // the recorder logs nothing.
    sendMouse(qt, QEvent::MouseButtonPress, {100, 20}, Qt::LeftButton); // on the window, above the recorder
    sendMouse(qt, QEvent::MouseButtonRelease, {100, 20}, Qt::NoButton);
    EXPECT_TRUE(recorder->seen.empty());
}

TEST(ScreenHost, FingersGoToTheViewTheyBeganIn)
{
    ScreenHost host;
    auto window = screenWindow();
    auto single = std::make_shared<Recorder>(Rect{{0, 0}, {100, 100}});
    auto multi = std::make_shared<Recorder>(Rect{{100, 0}, {100, 100}});
    multi->setMultipleTouchEnabled(true);
    window->addSubview(single);
    window->addSubview(multi);
    window->makeKeyAndVisible();

    host.touchDown(1, {10, 10});
    // Finger 2 lands on single, which does not take multiple touches, so its later move and lift
    // are dropped too.
    host.touchDown(2, {20, 20}); // a second finger on a one-finger view is ignored
    host.touchDown(3, {110, 10});
    host.touchDown(4, {120, 20});
    host.touchMove(2, {30, 30});
    // Screen (10,50) is (-90,50) in multi's coordinates, because multi starts at x 100.
    host.touchMove(4, {10, 50}); // over the other view now, still delivered here
    host.touchUp(1, {15, 15});
    host.touchUp(2, {30, 30});
    EXPECT_EQ(single->seen, (std::vector<std::string>{"began 10,10", "ended 15,15"}));
    EXPECT_EQ(multi->seen, (std::vector<std::string>{"began 10,10", "began 20,20", "moved -90,50"}));

    // A window that goes away cancels the fingers still down.
    host.cancelTouches();
    // Fingers 3 and 4 are still down, so cancelling adds two entries. That takes multi from 3
    // entries to 5, and finger 4's entry comes last at its last position.
    EXPECT_EQ(multi->seen.back(), "cancelled -90,50");
    EXPECT_EQ(multi->seen.size(), 5u);
}

// A handler may take its own view out of the tree: the touch keeps it alive
// and its later phases still arrive.
TEST(ScreenHost, AHandlerMayRemoveItsViewMidTouch)
{
    ScreenHost host;
    auto window = screenWindow();
    auto recorder = std::make_shared<Recorder>(Rect{{0, 0}, {100, 100}});
    // Only the window's subview list holds the recorder after the reset below. The weak pointer
    // observes its lifetime without extending it.
    std::weak_ptr<Recorder> weak = recorder;
    recorder->onBegan = [weak] { weak.lock()->removeFromSuperview(); };
    window->addSubview(recorder);
    window->makeKeyAndVisible();
    // From here on, the window is the only owner until the touch takes its own reference.
    recorder.reset();

    host.touchDown(1, {10, 10});
    ASSERT_FALSE(weak.expired()) << "the touch holds its view";
    host.touchMove(1, {20, 20});
    EXPECT_EQ(weak.lock()->seen, (std::vector<std::string>{"began 10,10", "moved 20,20"}));
    host.touchUp(1, {20, 20});
    // Lifting the finger drops the touch's reference, which was the last one.
    EXPECT_TRUE(weak.expired()) << "and lets it go when the finger lifts";
}

TEST(ScreenHost, RealTouchEventsCarrySeveralFingers)
{
    ScreenHost host;
    auto window = screenWindow();
    auto recorder = std::make_shared<Recorder>(Rect{{0, 0}, {320, 480}});
    recorder->setMultipleTouchEnabled(true);
    window->addSubview(recorder);
    window->makeKeyAndVisible();
    QWindow* qt = host.qtWindow();
    // At this size, window pixels map one to one onto screen points, so the event positions are
    // the recorded positions.
    qt->resize(320, 480);

    // A touch-screen device with Position capability and up to 10 points, used only to build the
    // events below.
    QPointingDevice screen("test touch screen", 42, QInputDevice::DeviceType::TouchScreen,
                           QPointingDevice::PointerType::Finger, QInputDevice::Capability::Position, 10, 0);
    auto send = [&](QEvent::Type type, QList<QEventPoint> points) {
        QTouchEvent event(type, &screen, Qt::NoModifier, points);
        QGuiApplication::sendEvent(qt, &event);
    };
    send(QEvent::TouchBegin, {QEventPoint(0, QEventPoint::Pressed, {10, 10}, {10, 10}),
                              QEventPoint(1, QEventPoint::Pressed, {50, 50}, {50, 50})});
    // A Stationary point produces no moved entry, so only finger 1 is logged as moved.
    send(QEvent::TouchUpdate, {QEventPoint(0, QEventPoint::Stationary, {10, 10}, {10, 10}),
                               QEventPoint(1, QEventPoint::Updated, {60, 70}, {60, 70})});
    send(QEvent::TouchEnd, {QEventPoint(0, QEventPoint::Released, {10, 10}, {10, 10}),
                            QEventPoint(1, QEventPoint::Released, {60, 70}, {60, 70})});
    EXPECT_EQ(recorder->seen, (std::vector<std::string>{"began 10,10", "began 50,50", "moved 60,70", "ended 10,10",
                                                        "ended 60,70"}));
}

TEST(Button, ActsWhenTheFingerLiftsOverIt)
{
    ScreenHost host;
    auto window = screenWindow();
    auto button = std::make_shared<platform::Button>(Rect{{10, 10}, {100, 40}});
    window->addSubview(button);
    window->makeKeyAndVisible();
    int pressed = 0;
    button->setAction([&] { ++pressed; });

    // Pressing inside the button highlights it. Dragging off clears the highlight, and lifting off
    // the button does not run the action.
    host.touchDown(1, {20, 20});
    EXPECT_TRUE(button->isHighlighted());
    host.touchMove(1, {200, 200});
    EXPECT_FALSE(button->isHighlighted()) << "dragged off, it looks up again";
    host.touchUp(1, {200, 200});
    EXPECT_EQ(pressed, 0) << "lifted off the button: no action";

    host.touchDown(1, {20, 20});
    host.touchUp(1, {30, 30});
    EXPECT_EQ(pressed, 1);
    EXPECT_FALSE(button->isHighlighted());

    // A target that is gone is not called.
    struct Screen {
        int taps = 0;
        void tap() { ++taps; }
    };
    auto screen = std::make_shared<Screen>();
    // The target is held through the shared pointer passed here.
    button->setTarget(screen, &Screen::tap);
    host.touchDown(1, {20, 20});
    host.touchUp(1, {20, 20});
    EXPECT_EQ(screen->taps, 1);
    screen.reset();
    host.touchDown(1, {20, 20});
    // This last tap has no expectation. It has to complete after the target has been destroyed,
    // without calling tap on it.
    host.touchUp(1, {20, 20});
}

} // namespace
