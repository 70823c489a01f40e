#pragma once

#include <QString>
#include <QStringList>

#include <chrono>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace platform {
class WorkerPool;
}

namespace testsupport {

// The machine's cores for the work a test shares out, as the application's
// delegate owns them.
platform::WorkerPool& cores();

// While it lives, this process may write no file past `bytes`, and a write
// that would is refused (EFBIG) rather than ending the process: a full disk
// for the writes it covers. active() is false when the limit could not be set.
class FileSizeLimit {
public:
    explicit FileSizeLimit(unsigned long bytes);
    ~FileSizeLimit();
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

    bool active() const { return m_active; }

private:
    unsigned long m_previousLimit = 0;
    void (*m_previousHandler)(int) = nullptr;
    bool m_active = false;
};

// Absolute path of a file in tests/fixtures.
std::string fixturePath(const std::string& name);

// A program run to its end: its exit status (-1 when it did not start,
// crashed or took over a minute) and what it printed.
struct ToolRun {
    int status = -1;
    QString out, err;
};
ToolRun runTool(const QString& program, const QStringList& arguments);

// The first of the PDF checker and readers (qpdf, poppler's tools) that is
// not installed: tests of PDFs read them back as a user's viewer would.
std::optional<QString> missingPdfReader();

// Runs the main run loop until `done` answers true or the deadline passes;
// returns the last answer of `done`. Tests wait this way, never by sleeping.
bool runLoopUntil(const std::function<bool()>& done,
                  std::chrono::milliseconds deadline = std::chrono::seconds(10));

// Collects the message of every log line written while it lives, and keeps
// standard error quiet meanwhile. `onLine`, when set, runs as each line arrives.
class LogCapture {
public:
    explicit LogCapture(std::function<void(const std::string&)> onLine = {});
    ~LogCapture();
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    std::vector<std::string> lines() const;

private:
    mutable std::mutex m_mutex;
    std::vector<std::string> m_lines;
    std::function<void(const std::string&)> m_onLine;
};

} // namespace testsupport
