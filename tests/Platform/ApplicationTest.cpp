/*
 * Tests the Application lifecycle on a real Qt main loop: launching tells the delegate before the
 * screen window is shown, minimising or hiding maps to resign and showing again to active, and
 * quitting or SIGTERM/SIGINT ends exec with status 0 and one terminate event. Invalid addresses
 * are refused, each with a log line. The fixture builds a fresh Application for each test and
 * records the delegate's callbacks by name, so tests can compare whole sequences and catch
 * duplicates.
 */
#include "Platform/Application.h"

#include "Platform/ScreenHost.h"

#include "TestSupport.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QTimer>
#include <QWindow>
#include <gtest/gtest.h>

#include <csignal>
#include <string>
#include <vector>

namespace {

using platform::Application;
using platform::ApplicationDelegate;

struct RecordingDelegate : ApplicationDelegate {
    std::vector<std::string> events;
    void applicationDidFinishLaunching() override { events.emplace_back("launched"); }
    void applicationWillResignActive() override { events.emplace_back("resign"); }
    void applicationDidBecomeActive() override { events.emplace_back("active"); }
    void applicationWillTerminate() override { events.emplace_back("terminate"); }

    // Counts exact matches, so waitFor can ask for the second "resign" after the first has been
    // seen.
    long count(const std::string& event) const { return std::count(events.begin(), events.end(), event); }
};

class ApplicationTest : public ::testing::Test {
protected:
    int argc = 1;
    char name[8] = "quillo";
    // The argument storage is declared before app, so it exists before the application is built
    // from it and is destroyed after it.
    char* argv[2] = {name, nullptr};
    std::unique_ptr<Application> app = std::make_unique<Application>(argc, argv);
    std::shared_ptr<RecordingDelegate> delegate = std::make_shared<RecordingDelegate>();

    QWindow& window() { return *app->screenHost().qtWindow(); }

    // Runs the application's own main loop, as main() does, with `start`
    // queued as its first work; a loop that does not end by itself is ended
    // after ten seconds with status 99.
    int run(std::function<void()> start)
    {
        // Queued with zero delay, start runs only once exec has entered the loop.
        QTimer::singleShot(0, std::move(start));
        QTimer deadline;
        deadline.setSingleShot(true);
        // Status 99 marks a loop that the deadline had to end, so a test expecting 0 fails instead
        // of hanging.
        QObject::connect(&deadline, &QTimer::timeout, [] { QCoreApplication::exit(99); });
        // The timer is local; destroying it on return stops it from firing into a later loop.
        deadline.start(10'000);
        return app->exec();
    }

    // Waits for `event`, then a little more, so a duplicate would show too.
    bool waitFor(const std::string& event, long times = 1)
    {
        const bool seen = testsupport::runLoopUntil([&] { return delegate->count(event) >= times; });
        // A condition that is never true just runs the loop for the full 30 ms.
        testsupport::runLoopUntil([] { return false; }, std::chrono::milliseconds(30));
        return seen;
    }
};

TEST_F(ApplicationTest, LaunchTellsTheDelegateThenShowsTheScreen)
{
    EXPECT_EQ(Application::shared(), app.get());
    EXPECT_EQ(platform::ScreenHost::current(), &app->screenHost());
    EXPECT_FALSE(window().isVisible());
    bool visibleAtLaunch = true;
    struct Probe : RecordingDelegate {
        std::function<void()> atLaunch;
        void applicationDidFinishLaunching() override { atLaunch(); }
    };
    auto probe = std::make_shared<Probe>();
    probe->atLaunch = [&] { visibleAtLaunch = window().isVisible(); };
    app->launch(probe);
    // atLaunch ran inside applicationDidFinishLaunching and found the window still hidden.
    EXPECT_FALSE(visibleAtLaunch) << "the delegate sets the screen up before it is shown";
    EXPECT_TRUE(window().isVisible());
    EXPECT_EQ(app->delegate(), probe.get());

    // Destroying the application must clear the shared pointer.
    app.reset();
    EXPECT_EQ(Application::shared(), nullptr);
}

TEST_F(ApplicationTest, MinimisingOrHidingResignsAndComingBackBecomesActive)
{
    app->launch(delegate);
    // The result is ignored; the wait only gives the window time to be exposed before any events
    // are counted.
    testsupport::runLoopUntil([&] { return window().isExposed(); }, std::chrono::milliseconds(500));
    // Drops the launch-time events, so the sequence below starts empty.
    delegate->events.clear();

    window().setWindowState(Qt::WindowMinimized);
    ASSERT_TRUE(waitFor("resign"));
    window().setWindowState(Qt::WindowNoState);
    ASSERT_TRUE(waitFor("active"));
    window().hide();
    ASSERT_TRUE(waitFor("resign", 2));
    window().show();
    ASSERT_TRUE(waitFor("active", 2));
    EXPECT_EQ(delegate->events, (std::vector<std::string>{"resign", "active", "resign", "active"}));

    // Another window taking the focus is not leaving the application.
    QWindow other;
    other.resize(100, 100);
    other.show();
    other.requestActivate();
    // Focus moving to another window of the same process and back must add no resign or active
    // event.
    testsupport::runLoopUntil([&] { return other.isActive(); }, std::chrono::milliseconds(500));
    window().requestActivate();
    testsupport::runLoopUntil([] { return false; }, std::chrono::milliseconds(50));
    EXPECT_EQ(delegate->events.size(), 4u);
}

TEST_F(ApplicationTest, QuittingTellsTheDelegateOnce)
{
    app->launch(delegate);
    EXPECT_EQ(run([&] { app->quit(); }), 0);
    EXPECT_EQ(delegate->count("terminate"), 1);
}

TEST_F(ApplicationTest, TerminationSignalsEndTheLoopNormally)
{
    for (const int signal : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(signal);
        // Resetting first means the old application is gone before the next one is built.
        app.reset();
        app = std::make_unique<Application>(argc, argv);
        delegate = std::make_shared<RecordingDelegate>();
        app->launch(delegate);
        // raise delivers the signal from inside the loop; the loop must still end with status 0
        // and tell the delegate exactly once.
        EXPECT_EQ(run([signal] { std::raise(signal); }), 0);
        EXPECT_EQ(delegate->count("terminate"), 1);
    }
    // Gone with the application: the process's handlers are the defaults again.
    app.reset();
    for (const int signal : {SIGTERM, SIGINT}) {
        struct sigaction current {};
        // A null new action makes sigaction only report the current handler.
        ASSERT_EQ(sigaction(signal, nullptr, &current), 0);
        EXPECT_EQ(current.sa_handler, SIG_DFL) << signal;
    }
}

TEST_F(ApplicationTest, AnAddressThatIsNoneIsRefused)
{
    testsupport::LogCapture log;
    for (const char* address : {"", "not a web address", "http://exa mple.com"}) {
        EXPECT_FALSE(app->openURL(address)) << address;
    }
    // Each refused address writes exactly one log line.
    EXPECT_EQ(log.lines().size(), 3u);
}

} // namespace
