// quillo-scan: the scanner from the command line. Every page goes through the
// one scan the application runs (ProcessImage::process) by scanPage below,
// whichever mode asked for it.
#include "Classes/Document.h"
#include "Classes/PageDetector.h"
#include "Classes/ProcessImage.h"
#include "Classes/TextReader.h"
#include "Platform/Image.h"
#include "Platform/Log.h"
#include "Platform/OperationQueue.h"
#include "Platform/PngWriter.h"
#include "Platform/WholeFile.h"
#include "Platform/WorkerPool.h"
#include "tools/BatchInputs.h"
#include "tools/Manifest.h"
#include "tools/PageNames.h"
#include "tools/ScanOptions.h"
#include "tools/TerminalProgress.h"

#include <QCoreApplication>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <exception>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

int usageError(const std::string& message)
{
    std::fprintf(stderr, "quillo-scan: %s (see quillo-scan --help)\n", message.c_str());
    return 2;
}

// Prints one line at a time, whichever worker has it.
std::mutex outputMutex;
void printLine(FILE* stream, const std::string& line)
{
    const std::lock_guard lock(outputMutex);
    std::fwrite(line.data(), 1, line.size(), stream);
    std::fputc('\n', stream);
    std::fflush(stream);
}

int failure(const std::string& message)
{
    printLine(stderr, "quillo-scan: " + message);
    return 1;
}

// A tool's scan is never cancelled: an interrupt ends the process, and the
// page writer leaves nothing behind.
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

// The corners a page was scanned with, and the confidence of a page found.
struct ScannedWith {
    std::optional<platform::Quad> corners;
    std::optional<float> confidence;
};

// The corners to scan `photo` with: given, found, or 5% and 95% of each side;
// nothing when none is found.
std::optional<platform::Quad> cornersFor(const platform::Image& photo, const ScanOptions& options,
                                         platform::WorkerPool& cores, ScannedWith* used = nullptr)
{
    std::optional<platform::Quad> corners;
    switch (options.corners) {
    case CornerSource::Found:
        if (const auto page = PageDetector::detect(photo, cores)) {
            corners = page->corners;
            if (used)
                used->confidence = page->confidence;
        }
        break;
    case CornerSource::Given:
        corners = options.given;
        break;
    case CornerSource::Untouched: {
        const platform::Size size = photo.size();
        corners = platform::Quad{{{size.width * 0.05f, size.height * 0.05f},
                                  {size.width * 0.95f, size.height * 0.05f},
                                  {size.width * 0.95f, size.height * 0.95f},
                                  {size.width * 0.05f, size.height * 0.95f}}};
        break;
    }
    }
    if (used)
        used->corners = corners;
    return corners;
}

std::shared_ptr<const platform::Image> loadPhoto(const std::string& input, std::string* error)
{
    // Standard input is read only as far as a photo could go: what is no
    // image is refused at its first bytes.
    if (input == "-")
        return platform::Image::loadStream(STDIN_FILENO, "-", error);
    return platform::Image::load(input, error);
}

// The page's pixels as its PNG keeps them: a grey page in 8-bit grey, a
// black-and-white one in one bit a pixel (its pixels are black or white, so
// the conversion is exact).
QImage pngPixels(const QImage& page, PageMode mode)
{
    switch (mode) {
    case PageMode::Grey:
        return page.convertToFormat(QImage::Format_Grayscale8);
    case PageMode::BlackWhite:
        return page.convertToFormat(QImage::Format_Mono, Qt::ThresholdDither);
    case PageMode::Document:
    case PageMode::Colour:
        break;
    }
    return page;
}

// The photos into one PDF at `output`, a page each in order, each page's
// corners as the options say. The reason, in one line, when nothing was written.
std::optional<std::string> writeDocument(const std::vector<std::string>& inputs, const std::string& output,
                                         const ScanOptions& options, DocumentPdfProgress& progress,
                                         platform::WorkerPool& cores, ScannedWith* used = nullptr)
{
    Document document;
    for (const std::string& input : inputs) {
        DocumentPage page;
        page.photo = input;
        page.mode = options.pageMode;
        // Found corners are found as the page is made, unless the caller
        // wants to know them; the untouched overlay's depend on the photo's size.
        if (options.corners == CornerSource::Given) {
            page.corners = options.given;
            if (used)
                used->corners = options.given;
        } else if (options.corners == CornerSource::Untouched || used) {
            std::string error;
            const auto photo = loadPhoto(input, &error);
            if (!photo)
                return error;
            page.corners = cornersFor(*photo, options, cores, used);
            if (!page.corners)
                return input + ": no page found in the photo";
        }
        document.addPage(std::move(page));
    }
    DocumentPdfOptions pdf;
    // The file's name without its folder and extension: "Contract" for Contract.pdf.
    pdf.title = output.substr(output.rfind('/') + 1);
    if (const auto dot = pdf.title.rfind('.'); dot != std::string::npos && dot > 0)
        pdf.title.erase(dot);
    pdf.readText = options.readText;
    pdf.languages = options.languages;
    NeverCancelled never;
    const DocumentPdfResult result = document.writePdf(output, pdf, never, progress, cores);
    if (!result)
        return result.reason;
    return std::nullopt;
}

struct NoPageProgress final : DocumentPdfProgress {
    void pageReady(int, int) override {}
};

// One page, from the photo file to the page file: loaded, its corners
// chosen, scanned and written. The reason, in one line, when there is none.
std::optional<std::string> scanPage(const std::string& input, const std::string& output, const ScanOptions& options,
                                    ScanProgress& progress, platform::WorkerPool& cores, ScannedWith* used = nullptr)
{
    std::string error;
    std::shared_ptr<const platform::Image> photo = loadPhoto(input, &error);
    if (!photo)
        return error;
    const std::optional<platform::Quad> corners = cornersFor(*photo, options, cores, used);
    if (!corners)
        return input + ": no page found in the photo";

    NeverCancelled never;
    ScanResult result;
    try {
        // The scan holds the last reference to the photo, so the photo's
        // memory goes as soon as the scan has made its raster.
        result = ProcessImage::process(std::move(photo), *corners, never, progress, cores, options.pageMode);
    } catch (const std::exception& e) {
        return input + ": no page came out of the scan: the scan stopped on an error: " + e.what();
    }
    if (!result)
        return input + ": no page came out of the scan: " + result.reason();
    const QImage page = pngPixels(result.page->pixels(), options.pageMode);
    const bool written = output == "-" ? platform::writePngToStandardOutput(page, &error)
                                       : platform::savePng(page, output, &error);
    if (!written)
        return error;
    return std::nullopt;
}

int runDetect(const ScanOptions& options, platform::WorkerPool& cores)
{
    bool failed = false;
    for (const std::string& path : options.inputs) {
        std::string error;
        const auto photo = loadPhoto(path, &error);
        if (!photo) {
            failed = true;
            failure(error);
            continue;
        }
        const auto page = PageDetector::detect(*photo, cores);
        printLine(stdout, path + " " + (page ? cornersText(page->corners) : std::string("none")));
    }
    return failed ? 1 : 0;
}

// What the pages of a batch share: the options, the cores, the manifest
// each page is recorded in (or none), and whether any page failed.
struct BatchRun {
    const ScanOptions& options;
    platform::WorkerPool& cores;
    ManifestWriter* manifest;
    std::atomic<bool> failed{false};
};

// One photo of a batch, for the batch's worker queue.
class BatchPage final : public platform::Operation {
public:
    BatchPage(std::string input, std::string output, BatchRun& run)
        : m_input(std::move(input)), m_output(std::move(output)), m_run(run)
    {
    }
    void main() override
    {
        const auto start = std::chrono::steady_clock::now();
        const ScanOptions& options = m_run.options;
        NoProgress quiet;
        NoPageProgress quietPages;
        // A PDF's page finds its own corners as it is made; asking for them
        // costs a second reading of the photo, so only a manifest asks.
        ScannedWith used;
        const std::optional<std::string> error =
            options.format == OutputFormat::Pdf
                ? writeDocument({m_input}, m_output, options, quietPages, m_run.cores, m_run.manifest ? &used : nullptr)
                : scanPage(m_input, m_output, options, quiet, m_run.cores, &used);
        if (error) {
            m_run.failed = true;
            failure(*error);
        } else {
            printLine(stdout, m_output);
        }
        if (!m_run.manifest)
            return;
        ManifestEntry entry;
        entry.input = m_input;
        entry.output = m_output;
        entry.corners = used.corners;
        entry.cornersFrom = cornerSourceName(options.corners);
        entry.confidence = used.confidence;
        entry.mode = pageModeName(options.pageMode);
        entry.pages = error ? 0 : 1;
        entry.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        entry.failure = error;
        std::string manifestError;
        if (!m_run.manifest->append(entry, &manifestError)) {
            m_run.failed = true;
            failure(manifestError);
        }
    }

private:
    std::string m_input, m_output;
    BatchRun& m_run;
};

// True when the manifest records `input`'s page as written in the mode and
// format asked for now, and the page is there: a page file is written whole
// or not at all, so one that is there is the whole page.
bool alreadyScanned(const std::map<std::string, ManifestEntry>& done, const std::string& input,
                    const ScanOptions& options, const std::string& extension)
{
    const auto found = done.find(input);
    if (found == done.end())
        return false;
    const ManifestEntry& entry = found->second;
    if (entry.failure || entry.pages < 1 || entry.mode != pageModeName(options.pageMode) ||
        !entry.output.ends_with(extension))
        return false;
    struct stat info {};
    return ::stat(entry.output.c_str(), &info) == 0 && S_ISREG(info.st_mode) && info.st_size > 0;
}

// Scans every photo into the folder, two at a time (one per core, each
// counted on the cores, so the scans' shared work never oversubscribes
// them); the failures are reported and the rest go on. With a manifest, the
// photos it records as scanned are passed over and each page scanned now is
// recorded; with a shard, only that part of the sorted photos is scanned.
int runBatch(const ScanOptions& options, platform::WorkerPool& cores)
{
    std::string error;
    const std::string extension = options.format == OutputFormat::Pdf ? ".pdf" : ".png";
    if (!platform::checkPageDestination(options.outputDir + "/page" + extension, &error))
        return failure(options.outputDir + ": the folder does not exist or cannot be written into");
    // What a run killed while it wrote under a hidden name left.
    platform::sweepStaleTemporaryFiles(options.outputDir, ".quillo-page-");

    std::optional<std::vector<std::string>> inputs = batchInputs(options.inputs, options.inputsList, &error);
    if (!inputs)
        return failure(error);
    if (inputs->empty())
        return failure(options.inputsList + ": lists no photo");
    // A manifest knows a photo by its path, and shards cut the same list on
    // every machine: both want each photo once, in one order.
    if (options.shards > 0 || !options.manifest.empty()) {
        std::sort(inputs->begin(), inputs->end());
        inputs->erase(std::unique(inputs->begin(), inputs->end()), inputs->end());
    }

    // Names are given over the whole list, so no two shards name a page alike.
    std::vector<std::string> notes;
    std::vector<std::string> outputs = batchPageNames(*inputs, options.outputDir, &notes, extension);
    const std::vector<size_t> mine =
        options.shards > 0 ? shardOf(*inputs, options.shard, options.shards) : shardOf(*inputs, 1, 1);
    if (options.shards <= 1)
        for (const std::string& note : notes)
            printLine(stderr, "quillo-scan: " + note);

    const bool keepsManifest = !options.manifest.empty();
    std::optional<std::map<std::string, ManifestEntry>> done =
        keepsManifest ? readManifest(options.manifest, &error) : std::map<std::string, ManifestEntry>();
    if (!done)
        return failure(error);
    std::optional<ManifestWriter> manifest = keepsManifest ? ManifestWriter::open(options.manifest, &error) : std::nullopt;
    if (keepsManifest && !manifest)
        return failure(error);

    BatchRun run{options, cores, manifest ? &*manifest : nullptr};
    platform::OperationQueue queue(2, &cores);
    size_t skipped = 0;
    for (const size_t i : mine) {
        if (alreadyScanned(*done, (*inputs)[i], options, extension)) {
            ++skipped;
            continue;
        }
        queue.addOperation(std::make_shared<BatchPage>((*inputs)[i], outputs[i], run));
    }
    if (skipped > 0)
        printLine(stderr, "quillo-scan: " + std::to_string(skipped) + " of " + std::to_string(mine.size()) +
                              " photos already scanned, by " + options.manifest);
    queue.waitUntilAllOperationsAreFinished();
    return run.failed ? 1 : 0;
}

// Joins the shards' manifests and prints the totals, and each failure.
int runMerge(const ScanOptions& options)
{
    std::string error;
    const std::optional<std::vector<ManifestEntry>> merged = mergeManifests(options.outputDir, &error);
    if (!merged)
        return failure(error);
    int pages = 0, failed = 0;
    for (const ManifestEntry& entry : *merged) {
        pages += entry.pages;
        if (entry.failure) {
            ++failed;
            printLine(stderr, "quillo-scan: " + *entry.failure);
        }
    }
    printLine(stdout, options.outputDir + "/manifest.jsonl: " + std::to_string(merged->size()) + " photos, " +
                          std::to_string(pages) + " pages written, " + std::to_string(failed) + " failed");
    return failed > 0 ? 1 : 0;
}

// Prints the path written, byte for byte; a path nobody can read is a failure.
int printWritten(const std::string& output, const char* what)
{
    errno = 0;
    std::fwrite(output.data(), 1, output.size(), stdout);
    std::fputc('\n', stdout);
    const bool printed = std::fflush(stdout) == 0 && !std::ferror(stdout);
    const int printError = errno;
    if (!printed)
        return failure(output + ": the " + what + " was written, but its path could not be printed" +
                       (printError ? " (" + std::string(std::strerror(printError)) + ")" : std::string()));
    return 0;
}

// Runs `work` with a progress bar when standard error is a terminal (it gets
// nullptr otherwise). The pipeline's diagnostics are for those who ask for
// them; on a terminal they go out through the bar, which clears itself first.
template <class Work>
std::optional<std::string> withProgressBar(const ScanOptions& options, Work work)
{
    const bool terminal = isatty(STDERR_FILENO);
    TerminalProgress bar;
    if (options.verbose && terminal)
        platform::setLogWriter([&bar](const std::string& line) { bar.writeLine(line); });
    std::optional<std::string> failed = work(terminal ? &bar : nullptr);
    bar.clear();
    platform::setLogWriter({});
    return failed;
}

// The photos into one PDF, the progress bar counting pages.
int runDocument(const ScanOptions& options, platform::WorkerPool& cores)
{
    const std::string output =
        !options.output.empty() ? options.output : pageName(options.inputs.front(), {}, 1, ".pdf");
    std::string error;
    if (!platform::checkPageDestination(output, &error))
        return failure(error);
    for (const std::string& input : options.inputs)
        if (isSameFile(input, output))
            return failure(output + ": is an input photo itself; give another --output");

    const std::optional<std::string> failed = withProgressBar(options, [&](TerminalProgress* bar) {
        NoPageProgress quiet;
        if (bar)
            bar->pageReady(0, int(options.inputs.size()));
        return writeDocument(options.inputs, output, options, bar ? (DocumentPdfProgress&)*bar : quiet, cores);
    });
    if (failed)
        return failure(*failed);
    return printWritten(output, "PDF");
}

int runSingle(const ScanOptions& options, platform::WorkerPool& cores)
{
    const std::string& input = options.inputs.front();
    const std::string output = !options.output.empty() ? options.output : input == "-" ? "-" : pageName(input, {});

    // Fail before the scan, not after it, when the page has nowhere to go,
    // and never let the page replace the photo it comes from.
    std::string error;
    if (!platform::checkPageDestination(output, &error))
        return failure(error);
    if (input != "-" && output != "-" && isSameFile(input, output))
        return failure(output + ": is the input photo itself; give another --output");

    const std::optional<std::string> failed = withProgressBar(options, [&](TerminalProgress* bar) {
        NoProgress quiet;
        // The bar is there from the start: loading a large photo takes a moment too.
        if (bar)
            bar->reached(0, 0);
        return scanPage(input, output, options, bar ? (ScanProgress&)*bar : quiet, cores);
    });
    if (failed)
        return failure(*failed);
    if (output == "-")
        return 0;
    return printWritten(output, "page");
}

} // namespace

int main(int argc, char** argv)
{
    const ParsedCommandLine parsed = parseCommandLine(argc, argv);
    if (std::holds_alternative<ShowHelp>(parsed)) {
        std::fputs(usageText().c_str(), stdout);
        return 0;
    }
    if (const auto* refusal = std::get_if<CommandLineRefusal>(&parsed))
        return refusal->status == 2 ? usageError(refusal->message) : failure(refusal->message);
    const ScanOptions& options = std::get<ScanOptions>(parsed);

    // A signal while a page is written removes its hidden file; a file size
    // limit or a reader that went away is a failed write with its reason,
    // not the end of the process.
    platform::installTemporaryFileCleanup();
    std::signal(SIGXFSZ, SIG_IGN);
    std::signal(SIGPIPE, SIG_IGN);

    platform::setLogToStandardError(options.verbose);
    // Qt's image codecs are plugins, found through the application object.
    QCoreApplication app(argc, argv);
    // A language without its data fails now, not after the pages are scanned.
    if (options.format == OutputFormat::Pdf && options.readText && options.mode != ScanOptions::Mode::Detect)
        if (const std::string missing = TextReader::missingLanguage(options.languages); !missing.empty())
            return failure(missing);

    platform::WorkerPool cores;
    switch (options.mode) {
    case ScanOptions::Mode::Detect:
        return runDetect(options, cores);
    case ScanOptions::Mode::Batch:
        return runBatch(options, cores);
    case ScanOptions::Mode::Document:
        return runDocument(options, cores);
    case ScanOptions::Mode::Merge:
        return runMerge(options);
    case ScanOptions::Mode::Single:
        break;
    }
    return runSingle(options, cores);
}
