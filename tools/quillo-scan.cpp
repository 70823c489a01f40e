// quillo-scan: the scanner from the command line. Runs exactly the pipeline
// the application runs, through a processing operation on the serial queue.
#include "Classes/ProcessImageOperation.h"
#include "Classes/ProgressIndicator.h"
#include "Platform/Image.h"
#include "Platform/Log.h"
#include "Platform/PngWriter.h"
#include "Platform/ProgressView.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QTimer>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <unistd.h>

namespace {

const char* const kUsage = R"(Usage: quillo-scan INPUT [--corners x0,y0,x1,y1,x2,y2,x3,y3] [--output FILE] [--verbose]

Turns a photo of a paper page into an upright, high-contrast page on white,
with the same pipeline as the Quillo application, and writes it as PNG.

  INPUT          the photo: JPEG, PNG or another format Qt reads, at most
                 {limit} megapixels. Its EXIF orientation is honoured.
  --corners ...  the page's four corners in the upright photo's pixels, in
                 the order top-left, top-right, bottom-right, bottom-left,
                 as eight comma-separated numbers (fractions allowed, points
                 outside the photo allowed: what lies outside comes out
                 white). Without it, the corners an untouched overlay gives:
                 5% and 95% of each side of the photo.
  --output FILE  where to write the page, always as PNG; by default INPUT's
                 name with "-scan.png" in place of its extension, beside INPUT.
  -v, --verbose  writes the pipeline's timestamped log lines to standard error.
  -h, --help     shows this text.

On a terminal a progress bar follows the scan. On success the path written
is printed on standard output. Otherwise one line on standard error says
why, and nothing is written. Exit status:
  0  the page was written
  1  the photo cannot be used (missing, unreadable, damaged, over the pixel
     limit), the scan gave no page (cancelled, the corners enclose no page,
     the page would be too large, not enough memory, or a stage failed; the
     line names which), or the page cannot be written
  2  a malformed command line: an unknown option, a missing value, no
     input, or corners that are not eight finite numbers
)";

int usageError(const std::string& message)
{
    std::fprintf(stderr, "quillo-scan: %s (see quillo-scan --help)\n", message.c_str());
    return 2;
}

int failure(const std::string& message)
{
    std::fprintf(stderr, "quillo-scan: %s\n", message.c_str());
    return 1;
}

bool parseCorners(const std::string& text, platform::Quad& corners)
{
    float values[8];
    const char* p = text.c_str();
    for (int i = 0; i < 8; ++i) {
        char* end = nullptr;
        errno = 0;
        values[i] = std::strtof(p, &end);
        if (end == p || errno == ERANGE || !std::isfinite(values[i]))
            return false;
        p = end;
        if (i < 7) {
            if (*p != ',')
                return false;
            ++p;
        }
    }
    if (*p != '\0')
        return false;
    for (size_t i = 0; i < 4; ++i)
        corners[i] = {values[2 * i], values[2 * i + 1]};
    return true;
}

std::string defaultOutput(const std::string& input)
{
    const QFileInfo info(QString::fromStdString(input));
    const QString base = info.completeBaseName().isEmpty() ? info.fileName() : info.completeBaseName();
    return info.dir().filePath(base + "-scan.png").toStdString();
}

// A one-line bar on the terminal, redrawn from the progress window's bar and
// cleared whenever a log line goes out.
class TerminalBar {
public:
    void draw(float progress)
    {
        std::lock_guard lock(m_mutex);
        m_progress = progress;
        m_shown = true;
        redraw();
    }
    void writeLine(const std::string& line)
    {
        std::lock_guard lock(m_mutex);
        std::fputs("\r\033[K", stderr);
        std::fputs(line.c_str(), stderr);
        if (m_shown)
            redraw();
        std::fflush(stderr);
    }
    void clear()
    {
        std::lock_guard lock(m_mutex);
        if (m_shown)
            std::fputs("\r\033[K", stderr);
        m_shown = false;
        std::fflush(stderr);
    }

private:
    void redraw()
    {
        constexpr int kWidth = 40;
        const int filled = int(std::lround(std::clamp(m_progress, 0.0f, 1.0f) * kWidth));
        std::fprintf(stderr, "\r\033[K[%s%s] %3d%%", std::string(size_t(filled), '#').c_str(),
                     std::string(size_t(kWidth - filled), ' ').c_str(), int(std::lround(m_progress * 100)));
        std::fflush(stderr);
    }
    std::mutex m_mutex;
    float m_progress = 0;
    bool m_shown = false;
};

// Receives the page or the reason there is none on the main thread, and
// ends the run loop.
struct Receiver {
    ScanResult result;
    void finished(ScanResult scan)
    {
        result = std::move(scan);
        QCoreApplication::quit();
    }
};

} // namespace

int main(int argc, char** argv)
{
    std::string input, output, cornersText;
    bool haveCorners = false;
    bool verbose = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            std::string usage = kUsage;
            usage.replace(usage.find("{limit}"), 7, std::to_string(platform::Image::kMaxPixels / 1'000'000));
            std::fputs(usage.c_str(), stdout);
            return 0;
        } else if (arg == "--verbose" || arg == "-v") {
            verbose = true;
        } else if (arg == "--corners" || arg == "--output") {
            if (i + 1 >= argc)
                return usageError(arg + " needs a value");
            (arg == "--corners" ? cornersText : output) = argv[++i];
            haveCorners |= arg == "--corners";
        } else if (arg.rfind("-", 0) == 0 && arg.size() > 1) {
            return usageError("unknown option " + arg);
        } else if (input.empty()) {
            input = arg;
        } else {
            return usageError("more than one input: " + input + " and " + arg);
        }
    }
    if (input.empty())
        return usageError("no input photo given");

    platform::Quad corners{};
    if (haveCorners && !parseCorners(cornersText, corners))
        return usageError("--corners needs eight comma-separated numbers x0,y0,...,x3,y3, got \"" + cornersText +
                          "\"");
    if (output.empty())
        output = defaultOutput(input);

    // One scan and done: memory freed goes back to the system at once (the
    // photo as soon as its raster exists), rather than being kept for
    // rasters that never come.
    QCoreApplication app(argc, argv);

    // Fail before the scan, not after it, when the page has nowhere to go.
    const QFileInfo outputFolder(QFileInfo(QString::fromStdString(output)).absolutePath());
    if (!outputFolder.isDir())
        return failure(output + ": the folder " + outputFolder.filePath().toStdString() + " does not exist");

    // The pipeline's diagnostics are for those who ask for them; on a
    // terminal they go out through the bar, which clears itself first.
    const bool terminal = isatty(STDERR_FILENO);
    TerminalBar bar;
    platform::setLogToStandardError(verbose);
    if (verbose && terminal)
        platform::setLogWriter([&bar](const std::string& line) { bar.writeLine(line); });
    // The bar is there from the start: loading a large photo takes a moment too.
    if (terminal)
        bar.draw(0);

    std::string error;
    std::shared_ptr<const platform::Image> photo = platform::Image::load(input, &error);
    if (!photo) {
        bar.clear();
        return failure(error);
    }
    if (!haveCorners) {
        const platform::Size size = photo->size();
        corners[0] = {size.width * 0.05f, size.height * 0.05f};
        corners[1] = {size.width * 0.95f, size.height * 0.05f};
        corners[2] = {size.width * 0.95f, size.height * 0.95f};
        corners[3] = {size.width * 0.05f, size.height * 0.95f};
    }

    // The progress window's bar moves as in the application: milestones from
    // the scan, timer ticks in between; the terminal's bar follows it.
    ProgressIndicator* progress = ProgressIndicator::sharedProgressIndicator();
    progress->updateProgress(0);
    progress->setAverageTime(3.0f);
    progress->resetTimer();
    progress->startTimer();
    progress->show();
    QTimer barTimer;
    if (terminal) {
        QObject::connect(&barTimer, &QTimer::timeout, [&] { bar.draw(progress->progressView()->progress()); });
        barTimer.start(50);
    }

    auto receiver = std::make_shared<Receiver>();
    platform::OperationQueue queue(1);
    // The scan holds the last reference to the photo, so the photo's memory
    // goes as soon as the scan has made its raster.
    queue.addOperation(ProcessImageOperation::create(std::move(photo), corners, receiver, &Receiver::finished,
                                                     std::make_shared<IndicatorProgress>(progress)));
    app.exec();
    queue.waitUntilAllOperationsAreFinished();

    progress->stopTimer();
    progress->hide();
    barTimer.stop();

    if (!receiver->result) {
        bar.clear();
        platform::setLogWriter({});
        return failure(input + ": no page came out of the scan: " + receiver->result.reason());
    }
    // The bar stays full while the page is written.
    if (terminal)
        bar.draw(1);
    const bool written = platform::savePng(receiver->result.page->pixels(), output, &error);
    bar.clear();
    platform::setLogWriter({});
    if (!written)
        return failure(error);
    std::printf("%s\n", output.c_str());
    return 0;
}
