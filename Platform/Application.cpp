#include "Platform/Application.h"

#include "Platform/Log.h"
#include "Platform/ScreenHost.h"

#include <QApplication>
#include <QDesktopServices>
#include <QSocketNotifier>
#include <QUrl>
#include <QWindow>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <stdexcept>
#include <unistd.h>

namespace platform {
namespace {

Application* sharedApplication = nullptr;

// The write end of the pipe the signal handler wakes the main loop through.
// Only async-signal-safe calls touch it in the handler.
volatile sig_atomic_t signalPipeWriter = -1;

extern "C" void onTerminationSignal(int signal)
{
    const int savedErrno = errno;
    const int fd = signalPipeWriter;
    if (fd >= 0) {
        const char byte = static_cast<char>(signal);
        [[maybe_unused]] const ssize_t written = ::write(fd, &byte, 1);
    }
    errno = savedErrno;
}

// Qt delivers every event through notify(). An exception that escapes a
// handler would otherwise unwind through Qt's frames, which are not written
// for it; here it ends the process at once, still current, so the terminate
// handler can record what it was.
class GuardedApplication : public QApplication {
public:
    GuardedApplication(int& argc, char** argv)
        : QApplication(argc, argv)
    {
    }

    bool notify(QObject* receiver, QEvent* event) override
    {
        try {
            return QApplication::notify(receiver, event);
        } catch (...) {
            std::terminate();
        }
    }
};

} // namespace

struct Application::Private {
    // Set only when this object made Qt's application; declared first so it
    // goes last, after the host's window.
    std::unique_ptr<QApplication> ownedApplication;
    std::unique_ptr<ScreenHost> host;
    std::vector<QMetaObject::Connection> connections;

    int signalPipe[2] = {-1, -1};
    std::unique_ptr<QSocketNotifier> signalNotifier;
    struct sigaction previousInt {};
    struct sigaction previousTerm {};
    bool handlersInstalled = false;

    // Launched active; only leaving and coming back are reported.
    bool active = true;
    bool terminated = false;
};

Application::Application(int& argc, char** argv)
    : d(std::make_unique<Private>())
{
    if (!QCoreApplication::instance())
        d->ownedApplication = std::make_unique<GuardedApplication>(argc, argv);
    else if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        // A window cannot exist without a GUI application object.
        throw std::logic_error("Application: the running Qt application has no GUI");
    QCoreApplication* app = QCoreApplication::instance();

    d->host = std::make_unique<ScreenHost>();
    QWindow* window = d->host->qtWindow();
    auto track = [this] {
        QWindow* w = d->host->qtWindow();
        const bool away = !w->isVisible() || (w->windowStates() & Qt::WindowMinimized);
        if (away && d->active) {
            d->active = false;
            if (m_delegate)
                m_delegate->applicationWillResignActive();
        } else if (!away && !d->active) {
            d->active = true;
            if (m_delegate)
                m_delegate->applicationDidBecomeActive();
        }
    };
    // Focus moving to another window is routine on a desktop and is not
    // followed; only minimising, hiding and coming back are.
    d->connections.push_back(QObject::connect(window, &QWindow::windowStateChanged, app, track));
    d->connections.push_back(QObject::connect(window, &QWindow::visibilityChanged, app, track));
    d->connections.push_back(QObject::connect(app, &QCoreApplication::aboutToQuit, app, [this] {
        if (d->terminated)
            return;
        d->terminated = true;
        if (m_delegate)
            m_delegate->applicationWillTerminate();
    }));

    // SIGINT and SIGTERM end the application as quitting does: the handler
    // only wakes the main loop, which quits from there.
    if (::pipe2(d->signalPipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        log("Application: no pipe for termination signals (%s); they end the process at once", std::strerror(errno));
    } else {
        signalPipeWriter = d->signalPipe[1];
        d->signalNotifier = std::make_unique<QSocketNotifier>(d->signalPipe[0], QSocketNotifier::Read);
        QObject::connect(d->signalNotifier.get(), &QSocketNotifier::activated, d->signalNotifier.get(), [this] {
            char bytes[16];
            while (::read(d->signalPipe[0], bytes, sizeof bytes) > 0) {
            }
            quit();
        });
        struct sigaction action {};
        action.sa_handler = onTerminationSignal;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESTART;
        ::sigaction(SIGINT, &action, &d->previousInt);
        ::sigaction(SIGTERM, &action, &d->previousTerm);
        d->handlersInstalled = true;
    }

    sharedApplication = this;
}

Application::~Application()
{
    // Only the newest application's handlers are in place; an older one
    // going away leaves them alone.
    if (d->handlersInstalled && sharedApplication == this) {
        ::sigaction(SIGINT, &d->previousInt, nullptr);
        ::sigaction(SIGTERM, &d->previousTerm, nullptr);
        signalPipeWriter = -1;
    }
    d->signalNotifier.reset();
    for (int fd : d->signalPipe) {
        if (fd >= 0)
            ::close(fd);
    }
    for (const auto& connection : d->connections)
        QObject::disconnect(connection);
    // Hidden first, so no frame still due is painted into a window that is
    // going away.
    d->host->qtWindow()->hide();
    d->host.reset();
    if (sharedApplication == this)
        sharedApplication = nullptr;
}

Application* Application::shared()
{
    return sharedApplication;
}

ScreenHost& Application::screenHost()
{
    return *d->host;
}

void Application::launch(std::shared_ptr<ApplicationDelegate> delegate)
{
    m_delegate = std::move(delegate);
    d->active = true;
    if (m_delegate)
        m_delegate->applicationDidFinishLaunching();
    d->host->show();
}

int Application::exec()
{
    return QCoreApplication::exec();
}

void Application::quit()
{
    if (!d->terminated) {
        d->terminated = true;
        if (m_delegate)
            m_delegate->applicationWillTerminate();
    }
    QCoreApplication::quit();
}

bool Application::openURL(const std::string& url)
{
    const QUrl address(QString::fromStdString(url), QUrl::StrictMode);
    if (url.empty() || !address.isValid() || address.scheme().isEmpty()) {
        log("Application: cannot open \"%s\": not a valid web address", url.c_str());
        return false;
    }
    return QDesktopServices::openUrl(address);
}

} // namespace platform
