/*
 * Helpers shared by the tests: running an outside program with a time limit, checking that the PDF
 * readers are installed, capping file size, one worker pool, fixture paths, waiting on the run
 * loop, and collecting log lines. FileSizeLimit and LogCapture change process-wide settings when
 * built and put them back when destroyed, so each should live only for the scope that needs it.
 */
#include "Platform/WorkerPool.h"
#include "TestSupport.h"

#include "Platform/Log.h"

#include <QEventLoop>
#include <QProcess>
#include <QStandardPaths>
#include <QTimer>

#include <csignal>
#include <sys/resource.h>

namespace testsupport {

ToolRun runTool(const QString& program, const QStringList& arguments)
{
    QProcess process;
    process.start(program, arguments);
    ToolRun result;
    // On timeout the program is killed and reaped, and status stays -1.
    if (!process.waitForFinished(60000)) {
        process.kill();
        process.waitForFinished();
        result.err = program + " did not finish";
        return result;
    }
    // A crash also leaves status at -1, as its exit code means nothing.
    if (process.exitStatus() == QProcess::NormalExit)
        result.status = process.exitCode();
    result.out = QString::fromUtf8(process.readAllStandardOutput());
    result.err = QString::fromUtf8(process.readAllStandardError());
    return result;
}

std::optional<QString> missingPdfReader()
{
    // Tools are checked in this order, and the first one missing is returned.
    for (const char* tool : {"qpdf", "pdfinfo", "pdfimages", "pdffonts", "pdftotext", "pdftoppm"})
        if (QStandardPaths::findExecutable(tool).isEmpty())
            return QString(tool);
    return std::nullopt;
}

FileSizeLimit::FileSizeLimit(unsigned long bytes)
{
    struct rlimit limit {};
    if (::getrlimit(RLIMIT_FSIZE, &limit) != 0)
        return;
    m_previousLimit = limit.rlim_cur;
    // Ignoring SIGXFSZ makes an oversized write fail with EFBIG instead of ending the process.
    m_previousHandler = std::signal(SIGXFSZ, SIG_IGN);
    limit.rlim_cur = bytes;
    // When setting the limit fails, the destructor leaves the limit alone but still resets the
    // handler.
    m_active = ::setrlimit(RLIMIT_FSIZE, &limit) == 0;
}

FileSizeLimit::~FileSizeLimit()
{
    struct rlimit limit {};
    if (m_active && ::getrlimit(RLIMIT_FSIZE, &limit) == 0) {
        limit.rlim_cur = m_previousLimit;
        ::setrlimit(RLIMIT_FSIZE, &limit);
    }
    std::signal(SIGXFSZ, m_previousHandler ? m_previousHandler : SIG_DFL);
}


platform::WorkerPool& cores()
{
    // Built on first call and shared by every test in the process.
    static platform::WorkerPool pool;
    return pool;
}


std::string fixturePath(const std::string& name)
{
    return std::string(QUILLO_FIXTURES_DIR) + "/" + name;
}

bool runLoopUntil(const std::function<bool()>& done, std::chrono::milliseconds deadline)
{
    const auto end = std::chrono::steady_clock::now() + deadline;
    while (!done()) {
        if (std::chrono::steady_clock::now() >= end)
            return done();
        // Run the loop in short slices so the condition is checked often while
        // posted work and timers are delivered as they fall due.
        QEventLoop slice;
        QTimer::singleShot(5, &slice, &QEventLoop::quit);
        slice.exec();
    }
    return true;
}

LogCapture::LogCapture(std::function<void(const std::string&)> onLine)
    : m_onLine(std::move(onLine))
{
    platform::setLogToStandardError(false);
    platform::setLogObserver([this](const std::string& line) {
        {
            std::lock_guard lock(m_mutex);
            m_lines.push_back(line);
        }
        // Runs outside the lock, so onLine may call lines() without deadlock.
        if (m_onLine)
            m_onLine(line);
    });
}

LogCapture::~LogCapture()
{
    // The observer is cleared first, so it can no longer run with this object gone.
    platform::setLogObserver({});
    platform::setLogToStandardError(true);
}

std::vector<std::string> LogCapture::lines() const
{
    std::lock_guard lock(m_mutex);
    return m_lines;
}

} // namespace testsupport
