#pragma once

#include <exception>
#include <functional>
#include <memory>
#include <string>

class QApplication;

namespace platform {

class ScreenHost;

// What the application tells its delegate about its life, on the main thread.
class ApplicationDelegate {
public:
    virtual ~ApplicationDelegate() = default;
    virtual void applicationDidFinishLaunching() {}
    // The window was minimised or hidden. Losing focus to another window is
    // routine on a desktop and is not this.
    virtual void applicationWillResignActive() {}
    virtual void applicationDidBecomeActive() {}
    // The application is about to quit normally: its window closed, the user
    // quit, or SIGINT or SIGTERM arrived.
    virtual void applicationWillTerminate() {}
};

// The application object: Qt's application, the screen host, and the
// delegate. One per process; tests make their own.
class Application {
public:
    // Takes the arguments Qt understands out of argc/argv.
    Application(int& argc, char** argv);
    ~Application();
    Application(const Application&) = delete;
    Application& operator=(const Application&) = delete;

    // The application of this process, or none.
    static Application* shared();

    ScreenHost& screenHost();
    ApplicationDelegate* delegate() const { return m_delegate.get(); }

    // Sets the delegate and tells it the application has launched (at once,
    // on this call), then shows the screen.
    void launch(std::shared_ptr<ApplicationDelegate> delegate);
    // Runs the main run loop until the application quits; returns its status.
    int exec();
    // Quits normally: the delegate's applicationWillTerminate runs first.
    void quit();

    // Opens a web address with the desktop's handler; false when none took it.
    bool openURL(const std::string& url);

    // An exception that escapes an event handler ends the process as an
    // uncaught one does: the terminate handler runs with it as the current
    // exception, so whatever records uncaught exceptions sees it.

private:
    struct Private;
    std::unique_ptr<Private> d;
    std::shared_ptr<ApplicationDelegate> m_delegate;
};

} // namespace platform
