// A document written as one PDF: each page scanned, encoded, read and laid
// out, two pages at a time, then the file written whole.
#include "Classes/Document.h"

#include "Classes/PageDetector.h"
#include "Classes/PaperSize.h"
#include "Classes/ProcessImage.h"
#include "Classes/TextReader.h"
#include "Platform/Image.h"
#include "Platform/OperationQueue.h"
#include "Platform/PdfWriter.h"

#include <leptonica/allheaders.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <memory>
#include <mutex>

namespace {

// JPEG quality of the pages that are not black and white: print keeps sharp
// edges without the ringing around letters lower qualities bring, and a
// Document page, mostly even white, stays a few hundred kilobytes at most.
constexpr int kJpegQuality = 75;

struct NoScanProgress final : ScanProgress {
    void reached(float, float) override {}
};

// The page's pixels encoded for the PDF.
std::optional<platform::PdfImage> encodePage(Pix* page)
{
    quietLeptonica();
    platform::PdfImage image;
    image.width = int(pixGetWidth(page));
    image.height = int(pixGetHeight(page));
    if (pixGetDepth(page) == 1) {
        L_COMP_DATA* data = nullptr;
        if (pixGenerateCIData(page, L_G4_ENCODE, 0, 0, &data) != 0 || !data)
            return std::nullopt;
        image.encoding = platform::PdfImage::Encoding::CcittG4;
        image.components = 1;
        // The raster's 1 bits are its print.
        image.blackIs1 = true;
        image.bytes = QByteArray(reinterpret_cast<const char*>(data->datacomp), qsizetype(data->nbytescomp));
        l_CIDataDestroy(&data);
        return image;
    }
    l_uint8* bytes = nullptr;
    size_t size = 0;
    // Progressive: the same pixels in a twelfth fewer bytes.
    if (pixWriteMemJpeg(&bytes, &size, page, kJpegQuality, 1) != 0 || !bytes)
        return std::nullopt;
    image.encoding = platform::PdfImage::Encoding::Jpeg;
    image.components = pixGetDepth(page) == 8 ? 1 : 3;
    image.bytes = QByteArray(reinterpret_cast<const char*>(bytes), qsizetype(size));
    lept_free(bytes);
    return image;
}

// The readers of text, one for each page being read at the same moment.
class Readers {
public:
    explicit Readers(std::string languages) : m_languages(std::move(languages)) {}

    std::unique_ptr<TextReader> take(std::string* reason)
    {
        {
            const std::lock_guard lock(m_mutex);
            if (!m_idle.empty()) {
                std::unique_ptr<TextReader> reader = std::move(m_idle.back());
                m_idle.pop_back();
                return reader;
            }
        }
        return TextReader::open(m_languages, reason);
    }
    void giveBack(std::unique_ptr<TextReader> reader)
    {
        const std::lock_guard lock(m_mutex);
        m_idle.push_back(std::move(reader));
    }

private:
    std::string m_languages;
    std::mutex m_mutex;
    std::vector<std::unique_ptr<TextReader>> m_idle;
};

// The words read on `reading`, laid on a page of `size` points.
std::vector<platform::PdfTextLine> textLayer(const std::vector<ReadLine>& lines, const Pix* reading,
                                             platform::Size size)
{
    const float sx = size.width / float(pixGetWidth(reading));
    const float sy = size.height / float(pixGetHeight(reading));
    std::vector<platform::PdfTextLine> layer;
    layer.reserve(lines.size());
    for (const ReadLine& line : lines) {
        platform::PdfTextLine out;
        out.top = float(line.top) * sy;
        out.bottom = float(line.bottom) * sy;
        for (const ReadWord& word : line.words)
            out.words.push_back({word.text, float(word.left) * sx, float(word.right) * sx});
        layer.push_back(std::move(out));
    }
    return layer;
}

// Makes one page of the PDF. The reason, naming the photo, when it cannot.
std::optional<std::string> makePage(const DocumentPage& page, const DocumentPdfOptions& options,
                                    const ScanCancellation& cancellation, Readers& readers,
                                    platform::WorkerPool& cores, platform::PdfPage* out)
{
    std::string error;
    std::shared_ptr<const platform::Image> photo = platform::Image::load(page.photo, &error);
    if (!photo)
        return error;
    std::optional<platform::Quad> corners = page.corners;
    if (!corners) {
        if (const auto found = PageDetector::detect(*photo, cores))
            corners = found->corners;
        else
            return page.photo + ": no page found in the photo";
    }

    NoScanProgress quiet;
    ScanResult scan = ProcessImage::scanRasters(std::move(photo), *corners, cancellation, quiet, cores,
                                                ScanRequest{page.mode, options.readText});
    if (!scan)
        return page.photo + ": no page came out of the scan: " + scan.reason();

    const int quarters = (page.turn / 90) % 4;
    PixPtr raster = std::move(scan.raster);
    PixPtr reading = std::move(scan.reading);
    if (quarters != 0) {
        raster.reset(pixRotateOrth(raster.get(), quarters));
        if (reading)
            reading.reset(pixRotateOrth(reading.get(), quarters));
        if (!raster || (options.readText && !reading))
            return page.photo + ": not enough memory to turn the page";
    }

    // The paper is told from the page in the mode's pixels; the black and
    // white page has twice the pixels, and the same proportions.
    const float width = float(pixGetWidth(raster.get()));
    const float height = float(pixGetHeight(raster.get()));
    const platform::Size size = pageSizeInPoints(width, height);
    std::optional<platform::PdfImage> image = encodePage(raster.get());
    raster.reset();
    if (!image)
        return page.photo + ": the page's image cannot be encoded";

    out->width = size.width;
    out->height = size.height;
    out->image = std::move(*image);
    if (reading) {
        if (cancellation.isCancelled())
            return std::string("the document was cancelled");
        std::unique_ptr<TextReader> reader = readers.take(&error);
        if (!reader)
            return error;
        const int pixelsPerInch =
            int(std::lround(float(pixGetWidth(reading.get())) / (size.width / 72.0f)));
        const std::vector<ReadLine> lines = reader->read(reading.get(), std::max(pixelsPerInch, 1));
        readers.giveBack(std::move(reader));
        out->lines = textLayer(lines, reading.get(), size);
    }
    return std::nullopt;
}

// Stops the pages still to come once one has failed, besides the caller's own cancel.
struct DocumentCancellation final : ScanCancellation {
    const ScanCancellation& caller;
    std::atomic<bool> failed{false};
    explicit DocumentCancellation(const ScanCancellation& c) : caller(c) {}
    bool isCancelled() const override { return failed.load() || caller.isCancelled(); }
};

} // namespace

DocumentPdfResult Document::writePdf(const std::string& path, const DocumentPdfOptions& options,
                                     const ScanCancellation& cancellation, DocumentPdfProgress& progress,
                                     platform::WorkerPool& cores) const
{
    DocumentPdfResult result;
    if (m_pages.empty()) {
        result.reason = "the document has no pages";
        return result;
    }
    if (options.readText) {
        if (std::string missing = TextReader::missingLanguage(options.languages); !missing.empty()) {
            result.reason = std::move(missing);
            return result;
        }
    }

    const int total = pageCount();
    std::vector<platform::PdfPage> made(m_pages.size());
    std::vector<std::optional<std::string>> failures(m_pages.size());
    Readers readers(options.languages);
    DocumentCancellation stop(cancellation);
    std::mutex progressMutex;
    int ready = 0;
    {
        // Two pages at a time, one a core: each page's own work shares the
        // cores with the other's, as the batch of the tool does.
        platform::OperationQueue queue(2, &cores);
        for (size_t i = 0; i < m_pages.size(); ++i) {
            queue.addOperation(std::make_shared<platform::BlockOperation>([&, i] {
                if (stop.isCancelled())
                    return;
                std::optional<std::string> failure = makePage(m_pages[i], options, stop, readers, cores, &made[i]);
                if (failure) {
                    // A page stopped because another failed, or because the
                    // caller cancelled, is not to blame.
                    if (!stop.isCancelled())
                        failures[i] = std::move(failure);
                    stop.failed = true;
                    return;
                }
                // Counted and told under one lock, so the count never goes back.
                const std::lock_guard lock(progressMutex);
                progress.pageReady(++ready, total);
            }));
        }
        queue.waitUntilAllOperationsAreFinished();
    }

    // The first page in order that failed for itself is the one named.
    for (size_t i = 0; i < failures.size(); ++i) {
        if (failures[i]) {
            result.failedPage = int(i);
            result.reason = *failures[i];
            return result;
        }
    }
    if (cancellation.isCancelled() || ready != total) {
        result.reason = "the document was cancelled";
        return result;
    }

    platform::PdfBuilder builder(platform::PdfInfo{options.title, options.created});
    for (size_t i = 0; i < made.size(); ++i) {
        if (auto refused = builder.addPage(made[i])) {
            result.failedPage = int(i);
            result.reason = m_pages[i].photo + ": " + *refused;
            return result;
        }
        made[i] = {};
    }
    std::string error;
    if (!platform::savePdf(std::move(builder).finish(), path, &error)) {
        result.reason = error;
        return result;
    }
    result.written = true;
    return result;
}
