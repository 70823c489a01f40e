// quillo-scan: the scanner from the command line. Runs exactly the pipeline
// the application runs, through a processing operation on the serial queue.
#include "Classes/PageDetector.h"
#include "Classes/ProcessImageOperation.h"
#include "Classes/ProgressIndicator.h"
#include "Platform/Image.h"
#include "Platform/Log.h"
#include "Platform/PngWriter.h"
#include "Platform/ProgressView.h"

#include <QCoreApplication>
#include <QTimer>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <atomic>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const char* const kUsage = R"(Usage: quillo-scan INPUT [--corners x0,y0,x1,y1,x2,y2,x3,y3 | --corners auto] [--output FILE] [--verbose]
       quillo-scan PHOTO... --output-dir DIR [--corners auto] [--verbose]
       quillo-scan --detect PHOTO...

Turns a photo of a paper page into an upright, high-contrast page on white,
with the same pipeline as the Quillo application, and writes it as PNG.

  INPUT          the photo: JPEG, PNG or another format Qt reads, at most
                 {limit} megapixels; a regular file, or - for standard input.
                 Its EXIF orientation is honoured.
  --corners ...  the page's four corners in the upright photo's pixels, in
                 the order top-left, top-right, bottom-right, bottom-left,
                 as eight comma-separated numbers (fractions allowed, points
                 outside the photo allowed: what lies outside comes out
                 white). Without it, the corners an untouched overlay gives:
                 5% and 95% of each side of the photo. "--corners auto" finds
                 the page by itself; a photo where none is found with
                 confidence is a failure ("no page found").
  --output FILE  where to write the page, always as PNG; - for standard
                 output. By default INPUT's name with "-scan.png" in place of
                 its extension, beside INPUT (standard output for input -).
                 A file is replaced whole or not at all; a device or a pipe
                 is written into. The input itself is never an output.
  --output-dir DIR
                 scans every PHOTO in turn, two at a time, into DIR as
                 NAME-scan.png, printing each path written; a photo that
                 fails is reported in one line and the others go on.
  --detect       for each PHOTO prints "PATH x0,y0,x1,y1,x2,y2,x3,y3" (the
                 page's corners found in the upright photo's pixels) or
                 "PATH none"; writes nothing.
  -v, --verbose  writes the pipeline's timestamped log lines to standard error.
  -h, --help     shows this text.

On a terminal a progress bar follows the scan. On success the path written
is printed on standard output (unless the page itself went there).
Otherwise one line on standard error says why, and nothing is written.
Exit status:
  0  the page was written (every page, with several photos)
  1  the photo cannot be used (missing, unreadable, damaged or incomplete,
     over the pixel limit, not a regular file), the output is the input or
     has nowhere to go, the scan gave no page (cancelled, the corners enclose no page,
     the page would be too large, not enough memory, or a stage failed; the
     line names which), or the page or the path cannot be written; with
     several photos or --detect: any photo failed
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

// INPUT's name with "-scan.png" in place of its extension, beside it, in the
// bytes INPUT was given in (a name need not be UTF-8).
std::string defaultOutput(const std::string& input)
{
    const auto slash = input.rfind('/');
    const std::string folder = slash == std::string::npos ? std::string() : input.substr(0, slash + 1);
    std::string base = slash == std::string::npos ? input : input.substr(slash + 1);
    const auto dot = base.rfind('.');
    if (dot != std::string::npos && dot > 0)
        base.erase(dot);
    return folder + base + "-scan.png";
}

// True when `output` names the very file `input` is (also through a link).
bool isSameFile(const std::string& input, const std::string& output)
{
    struct stat in {}, out {};
    return ::stat(input.c_str(), &in) == 0 && ::stat(output.c_str(), &out) == 0 && in.st_dev == out.st_dev &&
           in.st_ino == out.st_ino;
}

// Everything on standard input, up to what the largest photo's file could be.
bool readStandardInput(QByteArray& bytes, std::string* error)
{
    constexpr qint64 kLimit = qint64(platform::Image::kMaxPixels) * platform::Image::kMaxDecodedBytesPerPixel;
    char chunk[1 << 16];
    while (true) {
        const ssize_t got = ::read(STDIN_FILENO, chunk, sizeof chunk);
        if (got == 0)
            return true;
        if (got < 0) {
            if (errno == EINTR)
                continue;
            *error = std::string("-: standard input cannot be read (") + std::strerror(errno) + ")";
            return false;
        }
        if (bytes.size() + got > kLimit) {
            *error = "-: standard input holds more than any photo within the pixel limit could";
            return false;
        }
        bytes.append(chunk, got);
    }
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

// The scan of one photo with nothing to show on the way: batch runs.
struct NeverCancelled final : ScanCancellation {
    bool isCancelled() const override { return false; }
};
struct NoProgress final : ScanProgress {
    void reached(float, float) override {}
};

std::string cornersText(const platform::Quad& corners)
{
    std::string text;
    char number[32];
    for (const platform::Point& p : corners) {
        for (const float v : {p.x, p.y}) {
            std::snprintf(number, sizeof number, "%.2f", double(v));
            text += (text.empty() ? "" : ",") + std::string(number);
        }
    }
    return text;
}

// The corners to scan `photo` with: given, found, or 5% and 95% of each side.
std::optional<platform::Quad> cornersFor(const platform::Image& photo, const std::optional<platform::Quad>& given,
                                         bool automatic)
{
    if (automatic) {
        const auto page = PageDetector::detect(photo);
        if (!page)
            return std::nullopt;
        return page->corners;
    }
    if (given)
        return *given;
    const platform::Size size = photo.size();
    return platform::Quad{{{size.width * 0.05f, size.height * 0.05f},
                           {size.width * 0.95f, size.height * 0.05f},
                           {size.width * 0.95f, size.height * 0.95f},
                           {size.width * 0.05f, size.height * 0.95f}}};
}

// Prints one line to standard output at a time, whichever worker has it.
std::mutex outputMutex;
void printLine(FILE* stream, const std::string& line)
{
    std::lock_guard lock(outputMutex);
    std::fwrite(line.data(), 1, line.size(), stream);
    std::fputc('\n', stream);
    std::fflush(stream);
}

int detectAll(const std::vector<std::string>& photos)
{
    bool failed = false;
    for (const std::string& path : photos) {
        std::string error;
        const auto photo = platform::Image::load(path, &error);
        if (!photo) {
            printLine(stderr, "quillo-scan: " + error);
            failed = true;
            continue;
        }
        const auto page = PageDetector::detect(*photo);
        printLine(stdout, path + " " + (page ? cornersText(page->corners) : std::string("none")));
    }
    return failed ? 1 : 0;
}

// Scans every photo into `folder`, two at a time; the failures are reported
// and the rest go on.
int scanAll(const std::vector<std::string>& photos, const std::string& folder,
            const std::optional<platform::Quad>& given, bool automatic)
{
    std::string error;
    if (!platform::checkPageDestination(folder + "/page.png", &error))
        return failure(folder + ": the folder does not exist or cannot be written into");
    std::atomic<std::size_t> next{0};
    std::atomic<bool> failed{false};
    auto work = [&] {
        for (std::size_t i = next++; i < photos.size(); i = next++) {
            const std::string& path = photos[i];
            std::string base = path.substr(path.rfind('/') == std::string::npos ? 0 : path.rfind('/') + 1);
            if (const auto dot = base.rfind('.'); dot != std::string::npos && dot > 0)
                base.erase(dot);
            const std::string output = folder + "/" + base + "-scan.png";
            std::string reason;
            auto photo = platform::Image::load(path, &reason);
            if (!photo) {
                printLine(stderr, "quillo-scan: " + reason);
                failed = true;
                continue;
            }
            if (isSameFile(path, output)) {
                printLine(stderr, "quillo-scan: " + output + ": is the input photo itself");
                failed = true;
                continue;
            }
            const auto corners = cornersFor(*photo, given, automatic);
            if (!corners) {
                printLine(stderr, "quillo-scan: " + path + ": no page found in the photo");
                failed = true;
                continue;
            }
            NeverCancelled never;
            NoProgress quiet;
            const ScanResult result = ProcessImage::process(std::move(photo), *corners, never, quiet);
            if (!result) {
                printLine(stderr, "quillo-scan: " + path + ": no page came out of the scan: " + result.reason());
                failed = true;
                continue;
            }
            if (!platform::savePng(result.page->pixels(), output, &reason)) {
                printLine(stderr, "quillo-scan: " + reason);
                failed = true;
                continue;
            }
            printLine(stdout, output);
        }
    };
    std::thread second(work);
    work();
    second.join();
    return failed ? 1 : 0;
}

} // namespace

int main(int argc, char** argv)
{
    std::string input, output, cornersText, outputDir;
    std::vector<std::string> inputs;
    bool haveCorners = false;
    bool verbose = false;
    bool detectOnly = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            std::string usage = kUsage;
            usage.replace(usage.find("{limit}"), 7, std::to_string(platform::Image::kMaxPixels / 1'000'000));
            std::fputs(usage.c_str(), stdout);
            return 0;
        } else if (arg == "--verbose" || arg == "-v") {
            verbose = true;
        } else if (arg == "--detect") {
            detectOnly = true;
        } else if (arg == "--corners" || arg == "--output" || arg == "--output-dir") {
            if (i + 1 >= argc)
                return usageError(arg + " needs a value");
            (arg == "--corners" ? cornersText : arg == "--output" ? output : outputDir) = argv[++i];
            haveCorners |= arg == "--corners";
        } else if (arg.rfind("-", 0) == 0 && arg.size() > 1) {
            return usageError("unknown option " + arg);
        } else {
            inputs.push_back(arg);
        }
    }
    if (inputs.empty())
        return usageError("no input photo given");

    platform::Quad corners{};
    const bool automatic = haveCorners && cornersText == "auto";
    if (haveCorners && !automatic && !parseCorners(cornersText, corners))
        return usageError("--corners needs eight comma-separated numbers x0,y0,...,x3,y3 or auto, got \"" +
                          cornersText + "\"");
    platform::setLogToStandardError(verbose);
    if (detectOnly) {
        QCoreApplication app(argc, argv);
        return detectAll(inputs);
    }
    if (!outputDir.empty()) {
        if (!output.empty())
            return usageError("--output and --output-dir do not go together");
        QCoreApplication app(argc, argv);
        return scanAll(inputs, outputDir, haveCorners && !automatic ? std::optional(corners) : std::nullopt,
                       automatic);
    }
    if (inputs.size() > 1)
        return usageError("several photos need --output-dir DIR");
    input = inputs.front();
    const bool fromStandardInput = input == "-";
    if (output.empty())
        output = fromStandardInput ? "-" : defaultOutput(input);
    const bool toStandardOutput = output == "-";

    // One scan and done: memory freed goes back to the system at once (the
    // photo as soon as its raster exists), rather than being kept for
    // rasters that never come.
    QCoreApplication app(argc, argv);

    // Fail before the scan, not after it, when the page has nowhere to go,
    // and never let the page replace the photo it comes from.
    std::string error;
    if (!platform::checkPageDestination(output, &error))
        return failure(error);
    if (!fromStandardInput && !toStandardOutput && isSameFile(input, output))
        return failure(output + ": is the input photo itself; give another --output");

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

    std::shared_ptr<const platform::Image> photo;
    if (fromStandardInput) {
        QByteArray bytes;
        if (readStandardInput(bytes, &error))
            photo = platform::Image::loadData(bytes, "-", &error);
    } else {
        photo = platform::Image::load(input, &error);
    }
    if (!photo) {
        bar.clear();
        return failure(error);
    }
    {
        const auto chosen = cornersFor(*photo, haveCorners && !automatic ? std::optional(corners) : std::nullopt,
                                       automatic);
        if (!chosen) {
            bar.clear();
            return failure(input + ": no page found in the photo");
        }
        corners = *chosen;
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
    const QImage& page = receiver->result.page->pixels();
    const bool written = toStandardOutput ? platform::writePngToStandardOutput(page, &error)
                                          : platform::savePng(page, output, &error);
    bar.clear();
    platform::setLogWriter({});
    if (!written)
        return failure(error);
    if (toStandardOutput)
        return 0;
    // The path as given, byte for byte; a path nobody can read is a failure.
    errno = 0;
    std::fwrite(output.data(), 1, output.size(), stdout);
    std::fputc('\n', stdout);
    const bool printed = std::fflush(stdout) == 0 && !std::ferror(stdout);
    const int printError = errno;
    if (!printed)
        return failure(output + ": the page was written, but its path could not be printed" +
                       (printError ? " (" + std::string(std::strerror(printError)) + ")" : std::string()));
    return 0;
}
