// Documents: the list of pages and its file, and the PDF they make, read
// back with a PDF checker and a viewer's own tools as a user would.
#include "Classes/Document.h"
#include "Classes/ProcessImage.h"
#include "TestSupport.h"
#include "TextPhotos.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <mutex>
#include <tuple>

namespace {

using testsupport::runTool;

// Builds a page from a photo path, a mode and a turn. Every other field, corners included, keeps
// whatever DocumentPage gives it by default, and whole pages are compared with == further down.
DocumentPage page(const std::string& photo, PageMode mode = PageMode::Document, int turn = 0)
{
    DocumentPage p;
    p.photo = photo;
    p.mode = mode;
    p.turn = turn;
    return p;
}

// Flattens a document into "photo@turn" strings so that order and rotation can be checked in one
// EXPECT_EQ. Mode and corners are left out, so only those two things are seen.
std::vector<std::string> photosOf(const Document& document)
{
    std::vector<std::string> photos;
    for (const DocumentPage& p : document.pages())
        photos.push_back(p.photo + "@" + std::to_string(p.turn));
    return photos;
}

TEST(DocumentPages, EditsKeepTheOrderAUserSees)
{
    Document document;
    for (const char* name : {"a", "b", "c", "d"})
        document.addPage(page(name));
    // Each step is one edit run on the same document, so every `after` list starts from the one
    // before it. `done` is what the edit returns. movePage takes the page at the first index and
    // puts it at the second. For example, "one later" turns a,b,c,d into a,c,b,d. An index of 4 on
    // four pages, or of -1, returns false and leaves the order as it was. turnPage adds 90 and
    // comes back to 0 after four turns.
    struct Step {
        const char* what;
        std::function<bool(Document&)> edit;
        bool done;
        std::vector<std::string> after;
    } steps[] = {
        {"last to first", [](Document& d) { return d.movePage(3, 0); }, true, {"d@0", "a@0", "b@0", "c@0"}},
        {"first to last", [](Document& d) { return d.movePage(0, 3); }, true, {"a@0", "b@0", "c@0", "d@0"}},
        {"one later", [](Document& d) { return d.movePage(1, 2); }, true, {"a@0", "c@0", "b@0", "d@0"}},
        {"to where it is", [](Document& d) { return d.movePage(2, 2); }, true, {"a@0", "c@0", "b@0", "d@0"}},
        {"beyond the end", [](Document& d) { return d.movePage(1, 4); }, false, {"a@0", "c@0", "b@0", "d@0"}},
        {"from nowhere", [](Document& d) { return d.movePage(-1, 0); }, false, {"a@0", "c@0", "b@0", "d@0"}},
        {"a turn", [](Document& d) { return d.turnPage(1); }, true, {"a@0", "c@90", "b@0", "d@0"}},
        {"four turns in all", [](Document& d) { return d.turnPage(1) && d.turnPage(1) && d.turnPage(1); }, true,
         {"a@0", "c@0", "b@0", "d@0"}},
        {"turning nothing", [](Document& d) { return d.turnPage(9); }, false, {"a@0", "c@0", "b@0", "d@0"}},
        {"removing the first", [](Document& d) { return d.removePage(0); }, true, {"c@0", "b@0", "d@0"}},
        {"removing past the end", [](Document& d) { return d.removePage(3); }, false, {"c@0", "b@0", "d@0"}},
    };
    // Both the return value and the order are checked, so an edit that reports failure but still
    // changed the pages fails too. SCOPED_TRACE names the step in any failure.
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        EXPECT_EQ(step.edit(document), step.done);
        EXPECT_EQ(photosOf(document), step.after);
    }
}

// The pages hold a non-ASCII path with a space, a relative path, corners with fractions and a
// negative value, and a page with no corners set. The round trip has to keep each of them exactly,
// because the loaded pages are compared with == against the saved ones.
TEST(DocumentFile, SavedAndLoadedAsItWas)
{
    Document document;
    DocumentPage found = page("/photos/één page.jpg", PageMode::BlackWhite, 270);
    DocumentPage given = page("relative/b.png", PageMode::Colour, 90);
    given.corners = platform::Quad{{{1.5f, 2}, {100.25f, 3}, {99, 200}, {-4, 180}}};
    document.addPage(found);
    document.addPage(given);
    document.addPage(page("c.jpg", PageMode::Grey));

    // The temporary folder and everything in it are removed when `folder` is destroyed at the end
    // of the test.
    const QTemporaryDir folder;
    const std::string path = folder.filePath("document.json").toStdString();
    std::string error;
    // `error` is only read when saving fails, and it is then streamed into the failure message.
    ASSERT_TRUE(document.save(path, &error)) << error;
    const std::optional<Document> loaded = Document::load(path, &error);
    ASSERT_TRUE(loaded) << error;
    EXPECT_EQ(loaded->pages(), document.pages());
}

// Each case feeds bytes to fromBytes, and the reason given must contain the fragment. Empty or
// cut-off JSON is "not a document". A top-level array, version 2 and a missing "pages" all give
// "version". Page numbers in reasons count from 1, so the second page is "page 2". A turn must be
// a number from the four allowed, so the string "90" is refused. Corners must be an array of
// exactly eight finite numbers, and even 1e300, a finite double, is refused.
TEST(DocumentFile, BytesThatAreNoDocumentSayWhy)
{
    struct Case {
        const char* bytes;
        const char* says;
    } cases[] = {
        {"", "not a document"},
        {"{\"version\": 1, \"pages\": [", "not a document"},
        {"[1, 2]", "version"},
        {"{\"version\": 2, \"pages\": []}", "version"},
        {"{\"version\": 1}", "version"},
        {"{\"version\": 1, \"pages\": [7]}", "page 1 is not an object"},
        {"{\"version\": 1, \"pages\": [{\"mode\": \"bw\"}]}", "page 1 has no photo"},
        {"{\"version\": 1, \"pages\": [{\"photo\": \"a\"}, {\"photo\": \"b\", \"mode\": \"sepia\"}]}",
         "page 2 has a mode of no known name"},
        {"{\"version\": 1, \"pages\": [{\"photo\": \"a\", \"turn\": 45}]}", "turn is not 0, 90, 180 or 270"},
        {"{\"version\": 1, \"pages\": [{\"photo\": \"a\", \"turn\": \"90\"}]}", "turn is not 0, 90, 180 or 270"},
        {"{\"version\": 1, \"pages\": [{\"photo\": \"a\", \"corners\": [1, 2, 3]}]}", "not eight finite numbers"},
        {"{\"version\": 1, \"pages\": [{\"photo\": \"a\", \"corners\": [1, 2, 3, 4, 5, 6, 7, \"8\"]}]}",
         "not eight finite numbers"},
        {"{\"version\": 1, \"pages\": [{\"photo\": \"a\", \"corners\": [1, 2, 3, 4, 5, 6, 7, 1e300]}]}",
         "not eight finite numbers"},
        {"{\"version\": 1, \"pages\": [{\"photo\": \"a\", \"corners\": {}}]}", "not eight finite numbers"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bytes);
        std::string reason;
        EXPECT_FALSE(Document::fromBytes(QByteArray(c.bytes), &reason));
        EXPECT_NE(reason.find(c.says), std::string::npos) << reason;
    }
    std::string reason;
    // An empty page list is a valid document with zero pages, unlike empty bytes, which are "not a
    // document".
    const std::optional<Document> empty = Document::fromBytes("{\"version\": 1, \"pages\": []}", &reason);
    ASSERT_TRUE(empty) << reason;
    EXPECT_EQ(empty->pageCount(), 0);

    const QTemporaryDir folder;
    // A path that does not exist must say "no such file". A folder passed as the path must fail
    // with some reason, but its wording is not checked.
    EXPECT_FALSE(Document::load(folder.filePath("none.json").toStdString(), &reason));
    EXPECT_NE(reason.find("no such file"), std::string::npos) << reason;
    EXPECT_FALSE(Document::load(folder.path().toStdString(), &reason)); // a folder
    EXPECT_FALSE(reason.empty());
}

// ---------------------------------------------------------------------------
// The PDF

struct NeverCancelled final : ScanCancellation {
    // Lets every page be made, so a failure in these tests comes from the pages alone.
    bool isCancelled() const override { return false; }
};
struct CountedProgress final : DocumentPdfProgress {
    // Atomic, so the counts stay race-free if writePdf reports from its worker threads.
    std::atomic<int> last{0}, calls{0};
    // Keeps only the latest ready count and ignores the second argument. For two pages, `last`
    // equal to 2 and `calls` equal to 2 means exactly one call per page.
    void pageReady(int ready, int) override
    {
        last = ready;
        ++calls;
    }
};

// Skips a test when a PDF reading tool is missing. It expands to a bare `if` statement, so it has
// to stand alone as a statement, at the start of a test body.
#define SKIP_WITHOUT_PDF_READERS()                                                                                  \
    if (const auto missing = testsupport::missingPdfReader())                                                     \
    GTEST_SKIP() << missing->toStdString() << " is not installed (it comes with poppler-utils or qpdf)"

// Photos of printed pages whose text is known, written as files once for
// the tests below: an A4 letter and a business card, phone-sized.
class DocumentPdf : public ::testing::Test {
protected:
    // Runs once for the whole suite. It writes an A4 photo and then a card photo as JPEG at
    // quality 92 into one shared folder. That order is what makes a4() index 0 and card() index 1.
    static void SetUpTestSuite()
    {
        // Kept on the heap because it is static. TearDownTestSuite deletes it, and that removes
        // the photo files.
        s_folder = new QTemporaryDir;
        for (const auto paper : {textphotos::Paper::A4, textphotos::Paper::Card}) {
            const textphotos::Photo photo = textphotos::photo(textphotos::Recipe::phone(paper, 7));
            const std::string path =
                s_folder->filePath(QString(textphotos::paperName(paper)) + ".jpg").toStdString();
            ASSERT_TRUE(photo.pixels.save(QString::fromStdString(path), "JPG", 92));
            s_photos.push_back({path, photo});
        }
    }
    static void TearDownTestSuite()
    {
        delete s_folder;
        s_folder = nullptr;
        s_photos.clear();
    }

    // Pairs a file on disk with the Photo it was written from. The Photo's text and corners are
    // the known truth the PDFs are checked against.
    struct Sample {
        std::string path;
        textphotos::Photo photo;
    };
    static const Sample& a4() { return s_photos[0]; }
    static const Sample& card() { return s_photos[1]; }

    // Gives the page the photo's known corners, so these tests do not depend on finding the page
    // in the photo.
    static DocumentPage pageOf(const Sample& sample, PageMode mode = PageMode::Document)
    {
        DocumentPage p = page(sample.path, mode);
        p.corners = sample.photo.corners;
        return p;
    }

    std::string output(const char* name) const { return m_out.filePath(name).toStdString(); }

    // Always sets the title to "Test document", overriding any title the caller set, and the
    // pdfinfo check relies on that. It uses the fixture's never-cancelling object and counting
    // progress, so m_progress adds up over every write within one test.
    DocumentPdfResult write(const Document& document, const std::string& path, DocumentPdfOptions options = {})
    {
        options.title = "Test document";
        return document.writePdf(path, options, m_never, m_progress, testsupport::cores());
    }

    // Fixtures are built anew for each test, so each test gets its own empty output folder and
    // fresh counters.
    QTemporaryDir m_out;
    NeverCancelled m_never;
    CountedProgress m_progress;

private:
    static QTemporaryDir* s_folder;
    static std::vector<Sample> s_photos;
};
QTemporaryDir* DocumentPdf::s_folder = nullptr;
std::vector<DocumentPdf::Sample> DocumentPdf::s_photos;

// The words of a text, lower case, without punctuation.
QStringList wordsOf(const QString& text)
{
    // Lower-cases the text and splits it at every run of characters other than ASCII letters and
    // digits. For example, "Dear Mr. Smith," gives dear, mr, smith. A letter outside a-z, even
    // accented, breaks a word in two.
    return text.toLower().split(QRegularExpression("[^a-z0-9]+"), Qt::SkipEmptyParts);
}

// The share of `expected`'s words found in `text`, in order.
double wordsFoundInOrder(const QStringList& expected, const QStringList& text)
{
    // A greedy match in order: each expected word is searched for from just after the previous
    // match. A word that is missing leaves `at` where it was, so later words can still count. For
    // example, expected [a, b, c] against text [a, c, b] finds a at 0 and b at 2, then searches
    // for c from 3 and misses, giving 2/3.
    int found = 0;
    qsizetype at = 0;
    for (const QString& word : expected) {
        const qsizetype where = text.indexOf(word, at);
        if (where >= 0) {
            ++found;
            at = where + 1;
        }
    }
    // An empty expected list gives 0, so a photo with no known text fails the 0.9 check rather
    // than passing it.
    return expected.isEmpty() ? 0 : double(found) / double(expected.size());
}

TEST_F(DocumentPdf, TwoPhotosMakeOneSearchablePdfOnTheirPapers)
{
    SKIP_WITHOUT_PDF_READERS();
    Document document;
    document.addPage(pageOf(a4()));
    document.addPage(pageOf(card(), PageMode::BlackWhite));
    const std::string pdf = output("two.pdf");
    const DocumentPdfResult result = write(document, pdf);
    ASSERT_TRUE(result) << result.reason;
    // Two pages must mean two progress calls, the last one reporting 2.
    EXPECT_EQ(m_progress.last.load(), 2);
    EXPECT_EQ(m_progress.calls.load(), 2);

    const QString file = QString::fromStdString(pdf);
    // qpdf --check exits with status 0 only for a file whose structure it accepts.
    const auto check = runTool("qpdf", {"--check", file});
    EXPECT_EQ(check.status, 0) << check.out.toStdString() << check.err.toStdString();

    // With -f and -l, pdfinfo also prints the size of each page in that range, which the size
    // check reads.
    const auto info = runTool("pdfinfo", {"-f", "1", "-l", "2", file});
    EXPECT_TRUE(info.out.contains(QRegularExpression("Pages:\\s+2\\n"))) << info.out.toStdString();
    EXPECT_TRUE(info.out.contains("Title:           Test document")) << info.out.toStdString();
    // A4 to the millimetre; the card is of no paper, at 200 pixels an inch.
    EXPECT_TRUE(info.out.contains(QRegularExpression("Page    1 size:\\s+595.27\\d x 841.8\\d pts"))) << info.out.toStdString();

    // The card, black and white, is one bit a pixel in G4; the letter JPEG.
    const auto images = runTool("pdfimages", {"-list", file});
    // `pdfimages -list` prints two header lines first, so rows 2 and 3 are the images of pages 1
    // and 2. The regexes below read its colour, components, bits-per-component and encoding
    // columns.
    const QStringList rows = images.out.split('\n').mid(2, 2);
    ASSERT_EQ(rows.size(), 2) << images.out.toStdString();
    EXPECT_TRUE(rows[0].contains(QRegularExpression("rgb\\s+3\\s+8\\s+jpeg"))) << rows[0].toStdString();
    EXPECT_TRUE(rows[1].contains(QRegularExpression("gray\\s+1\\s+1\\s+ccitt"))) << rows[1].toStdString();

    // Each page's words are found on it, in order.
    for (int p = 1; p <= 2; ++p) {
        // `p` counts from 1, like the page numbers pdftotext takes.
        const textphotos::Photo& photo = (p == 1 ? a4() : card()).photo;
        const auto text = runTool("pdftotext", {"-f", QString::number(p), "-l", QString::number(p), file, "-"});
        const QStringList expected = wordsOf(QString::fromStdString(photo.text));
        // Finding 90% of the words in order leaves room for words the reader misses.
        EXPECT_GE(wordsFoundInOrder(expected, wordsOf(text.out)), 0.9) << text.out.toStdString();
    }
}

// A word's box in the text layer lies over its print: the viewer's own
// rendering of the page has ink inside the box `pdftotext -bbox` reports.
TEST_F(DocumentPdf, EachWordLiesOverItsPrint)
{
    SKIP_WITHOUT_PDF_READERS();
    Document document;
    document.addPage(pageOf(a4()));
    const std::string pdf = output("boxes.pdf");
    const DocumentPdfResult result = write(document, pdf);
    ASSERT_TRUE(result) << result.reason;

    const QString file = QString::fromStdString(pdf);
    // With -bbox, pdftotext writes an HTML file with one <word> element per word, its box given in
    // points from the top-left of the page.
    const auto boxes = runTool("pdftotext", {"-bbox", file, m_out.filePath("boxes.html")});
    ASSERT_EQ(boxes.status, 0);
    QFile html(m_out.filePath("boxes.html"));
    ASSERT_TRUE(html.open(QIODevice::ReadOnly));
    const QString words = QString::fromUtf8(html.readAll());

    // Rendering at 100 dpi turns a box in points into pixels by multiplying by 100/72. For
    // example, 72 pt becomes 100 px.
    constexpr int kDpi = 100;
    ASSERT_EQ(runTool("pdftoppm", {"-gray", "-r", QString::number(kDpi), "-png", "-singlefile", file,
                                   m_out.filePath("page")})
                  .status,
              0);
    const QImage page = QImage(m_out.filePath("page.png")).convertToFormat(QImage::Format_Grayscale8);
    ASSERT_FALSE(page.isNull());

    // Groups 1 to 4 capture xMin, yMin, xMax and yMax, and group 5 captures the word itself, which
    // is listed when it is off its print.
    const QRegularExpression word(
        "<word xMin=\"([\\d.]+)\" yMin=\"([\\d.]+)\" xMax=\"([\\d.]+)\" yMax=\"([\\d.]+)\">([^<]*)</word>");
    int all = 0, onInk = 0;
    QStringList off;
    for (auto it = word.globalMatch(words); it.hasNext();) {
        const auto m = it.next();
        const double scale = kDpi / 72.0;
        // The two-point QRect is inclusive. Its left and top are truncated, while its right and
        // bottom are rounded up and then reduced by one, so the box covers every pixel it partly
        // touches. For example, an xMax of 36.1 pt is 50.14 px, which rounds up to 51, giving a
        // right edge of 50.
        const QRect box(QPoint(int(m.captured(1).toDouble() * scale), int(m.captured(2).toDouble() * scale)),
                        QPoint(int(std::ceil(m.captured(3).toDouble() * scale)) - 1,
                               int(std::ceil(m.captured(4).toDouble() * scale)) - 1));
        int ink = 0;
        // Loops only over pixels inside the page, so a box running off the edge cannot read
        // outside the image. A grey value under 128 counts as ink.
        for (int y = std::max(0, box.top()); y <= std::min(page.height() - 1, box.bottom()); ++y)
            for (int x = std::max(0, box.left()); x <= std::min(page.width() - 1, box.right()); ++x)
                ink += page.constScanLine(y)[x] < 128;
        // Print fills a real share of its word's box, never a few stray pixels.
        const bool inked = ink >= std::max(4, box.width() * box.height() / 20);
        // The threshold is at least 4 pixels and at least a twentieth of the box. A 60 x 20 box,
        // for example, needs 60 inked pixels.
        onInk += inked;
        if (!inked)
            off << m.captured(5);
        ++all;
    }
    // More than 100 words on the page shows the text layer really holds the letter, so the 95%
    // share is not taken over only a few words.
    ASSERT_GT(all, 100);
    EXPECT_GE(double(onInk) / all, 0.95) << "off their print: " << off.join(' ').toStdString();
}

TEST_F(DocumentPdf, APhotoThatFailsLeavesNoFileAndIsNamed)
{
    // The damaged photo is the first third of the A4 JPEG. The inner scope closes both files, so
    // the cut copy is complete on disk before the PDF is written.
    const QString damaged = m_out.filePath("damaged.jpg");
    {
        QFile whole(QString::fromStdString(a4().path));
        ASSERT_TRUE(whole.open(QIODevice::ReadOnly));
        QFile cut(damaged);
        ASSERT_TRUE(cut.open(QIODevice::WriteOnly));
        cut.write(whole.read(whole.size() / 3));
    }
    Document document;
    document.addPage(pageOf(a4()));
    document.addPage(page(damaged.toStdString()));
    document.addPage(pageOf(card()));

    // An earlier file of that name is kept as it was.
    const std::string pdf = output("three.pdf");
    QFile earlier(QString::fromStdString(pdf));
    ASSERT_TRUE(earlier.open(QIODevice::WriteOnly));
    earlier.write("an earlier file");
    earlier.close();

    // With no reading, the failure can only come from decoding the photo. No PDF reader is needed,
    // so this test is not skipped.
    DocumentPdfOptions noText;
    noText.readText = false;
    const DocumentPdfResult result = write(document, pdf, noText);
    EXPECT_FALSE(result);
    // failedPage counts from 0, so the damaged photo, added second, is page 1. Reasons read from a
    // document's bytes count from 1 instead.
    EXPECT_EQ(result.failedPage, 1);
    EXPECT_NE(result.reason.find(damaged.toStdString()), std::string::npos) << result.reason;
    ASSERT_TRUE(earlier.open(QIODevice::ReadOnly));
    EXPECT_EQ(earlier.readAll(), QByteArray("an earlier file"));
    // QDir::Hidden also lists dot-files. A count of exactly two means the write left no temporary
    // file behind, not even a hidden one.
    EXPECT_EQ(QDir(m_out.path()).entryList(QDir::Files | QDir::Hidden).size(), 2); // the damaged photo and it
}

// Grey mode must give an 8-bit grey JPEG, and with no reading, pdftotext finds nothing but
// whitespace.
TEST_F(DocumentPdf, WithoutReadingThereIsNoTextLayer)
{
    SKIP_WITHOUT_PDF_READERS();
    Document document;
    document.addPage(pageOf(card(), PageMode::Grey));
    DocumentPdfOptions noText;
    noText.readText = false;
    const std::string pdf = output("silent.pdf");
    ASSERT_TRUE(write(document, pdf, noText));
    const auto text = runTool("pdftotext", {QString::fromStdString(pdf), "-"});
    EXPECT_EQ(text.out.trimmed(), "");
    const auto images = runTool("pdfimages", {"-list", QString::fromStdString(pdf)});
    EXPECT_TRUE(images.out.contains(QRegularExpression("gray\\s+1\\s+8\\s+jpeg"))) << images.out.toStdString();
}

// The languages are refused before any PDF is made, so no reader tools are needed. An underscore
// in a code becomes a hyphen in the package name. An empty entry after '+' and a path-like
// "../eng" count as no list at all. Every case reuses one output path and checks that nothing was
// written there.
TEST_F(DocumentPdf, ALanguageWithoutItsDataNamesThePackage)
{
    Document document;
    document.addPage(pageOf(card()));
    struct Case {
        const char* languages;
        const char* says;
    } cases[] = {
        {"xyz", "install the Debian package tesseract-ocr-xyz"},
        {"eng+chi_sim_vert", "install the Debian package tesseract-ocr-chi-sim-vert"},
        {"eng+", "no list of languages"},
        {"../eng", "no list of languages"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.languages);
        DocumentPdfOptions options;
        options.languages = c.languages;
        const std::string pdf = output("languages.pdf");
        const DocumentPdfResult result = write(document, pdf, options);
        EXPECT_FALSE(result);
        EXPECT_NE(result.reason.find(c.says), std::string::npos) << result.reason;
        EXPECT_FALSE(QFile::exists(QString::fromStdString(pdf)));
    }
}

TEST_F(DocumentPdf, ACancelledDocumentLeavesNoFile)
{
    // Always cancelled, so not one page is made. failedPage is then -1, because no page is to
    // blame, and progress is never called.
    struct Cancelled final : ScanCancellation {
        bool isCancelled() const override { return true; }
    } cancelled;
    Document document;
    document.addPage(pageOf(card()));
    document.addPage(pageOf(a4()));
    const std::string pdf = output("cancelled.pdf");
    const DocumentPdfResult result =
        document.writePdf(pdf, DocumentPdfOptions{}, cancelled, m_progress, testsupport::cores());
    EXPECT_FALSE(result);
    EXPECT_EQ(result.failedPage, -1);
    EXPECT_NE(result.reason.find("cancelled"), std::string::npos) << result.reason;
    EXPECT_FALSE(QFile::exists(QString::fromStdString(pdf)));
    EXPECT_EQ(m_progress.calls.load(), 0);
}

TEST_F(DocumentPdf, AnEmptyDocumentIsNoPdf)
{
    // An empty Document must be refused for having "no pages" before any file is made, so no
    // reader tools are needed.
    const std::string pdf = output("empty.pdf");
    const DocumentPdfResult result = write(Document(), pdf);
    EXPECT_FALSE(result);
    EXPECT_NE(result.reason.find("no pages"), std::string::npos);
    EXPECT_FALSE(QFile::exists(QString::fromStdString(pdf)));
}

} // namespace

namespace {

// Pages made two at a time: every page in its place whatever order they
// finish in, the progress counted once per page, and a failure or a cancel
// in the middle stopping the rest without a file. No text is read, so the
// check covers the document's own threads only.
// A photo of a plain page on a dark desk, made byte by byte as a PPM file:
// nothing of the toolkit's own threads (which the thread checker cannot
// see) goes into making it.
platform::Quad writePlainPhoto(const std::string& path, int pageWidth, int pageHeight)
{
    // The page is centred on a 600 x 450 desk. For the letter's 250 x 323, left is (600 - 250) / 2
    // = 175 and top is (450 - 323) / 2 = 63.
    constexpr int kWidth = 600, kHeight = 450;
    const int left = (kWidth - pageWidth) / 2, top = (kHeight - pageHeight) / 2;
    // A binary PPM header, P6 then width, height and a maximum of 255, followed by three bytes per
    // pixel (red, green, blue), all equal here.
    QByteArray bytes = QByteArray("P6\n") + QByteArray::number(kWidth) + " " + QByteArray::number(kHeight) + "\n255\n";
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) {
            const bool onPage = x >= left && x < left + pageWidth && y >= top && y < top + pageHeight;
            // Print is 3 rows out of every 12 down the page, kept 10 pixels in from each side.
            // Pixel values are 30 for ink, 235 for paper and 40 for the desk.
            const bool print = onPage && (y - top) % 12 < 3 && (x - left) > 10 && (x - left) < pageWidth - 10;
            const char v = char(print ? 30 : onPage ? 235 : 40);
            bytes.append(v).append(v).append(v);
        }
    QFile file(QString::fromStdString(path));
    // EXPECT rather than ASSERT, because ASSERT cannot be used in a function that returns a value.
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
    // The corners run clockwise from top-left. The right and bottom corners sit one pixel past the
    // page's last column and row.
    return platform::Quad{{{float(left), float(top)},
                           {float(left + pageWidth), float(top)},
                           {float(left + pageWidth), float(top + pageHeight)},
                           {float(left), float(top + pageHeight)}}};
}

// Six pages from three photos. An even index is Grey and an odd one BlackWhite, and page i uses
// photo i % 3. So pages i and i + 3 share a photo but, because 3 is odd, always differ in mode.
TEST(DocumentConcurrency, PagesMadeInParallelLandInOrderAndStopTogether)
{
    const QTemporaryDir folder;
    std::vector<std::pair<std::string, platform::Quad>> photos;
    for (const auto& [name, w, h] : {std::tuple{"letter", 250, 323}, std::tuple{"card", 340, 215},
                                     std::tuple{"receipt", 120, 400}}) {
        const std::string path = folder.filePath(QString(name) + ".ppm").toStdString();
        photos.push_back({path, writePlainPhoto(path, w, h)});
    }
    Document document;
    for (int i = 0; i < 6; ++i) {
        DocumentPage p = page(photos[size_t(i % 3)].first, i % 2 ? PageMode::BlackWhite : PageMode::Grey);
        p.corners = photos[size_t(i % 3)].second;
        document.addPage(p);
    }
    DocumentPdfOptions options;
    options.readText = false;

    // The mutex guards `ready` against calls from more than one thread. The check that follows
    // expects the ready counts to arrive as 1 to 6, whatever order the pages finish in.
    struct Recorded final : DocumentPdfProgress {
        std::mutex mutex;
        std::vector<int> ready;
        void pageReady(int n, int) override
        {
            const std::lock_guard lock(mutex);
            ready.push_back(n);
        }
    };
    struct Never final : ScanCancellation {
        bool isCancelled() const override { return false; }
    } never;

    {
        Recorded progress;
        const std::string pdf = folder.filePath("six.pdf").toStdString();
        const DocumentPdfResult result = document.writePdf(pdf, options, never, progress, testsupport::cores());
        ASSERT_TRUE(result) << result.reason;
        EXPECT_EQ(progress.ready, (std::vector<int>{1, 2, 3, 4, 5, 6}));
        if (!testsupport::missingPdfReader()) {
            // Pages alternate grey JPEG and G4 (twice the pixels each way), and
            // the photos repeat every three.
            const auto images = runTool("pdfimages", {"-list", QString::fromStdString(pdf)});
            // SkipEmptyParts drops the trailing empty line, and mid(2) skips the two header lines,
            // leaving one row per image.
            const QStringList rows = images.out.split('\n', Qt::SkipEmptyParts).mid(2);
            ASSERT_EQ(rows.size(), 6) << images.out.toStdString();
            for (int i = 0; i < 6; ++i) {
                const QStringList fields = rows[i].simplified().split(' ');
                EXPECT_EQ(fields[0].toInt(), i + 1);
                // Field 0 is the page number and field 8 the encoding. Grey pages must be JPEG and
                // BlackWhite pages CCITT.
                EXPECT_EQ(fields[8], i % 2 ? "ccitt" : "jpeg") << rows[i].toStdString();
                const QStringList twin = rows[(i + 3) % 6].simplified().split(' ');
                // Halves the width of a BlackWhite page, since its G4 image has twice the pixels
                // each way. Page i and page (i + 3) % 6 share a photo but have opposite modes, so
                // their halved widths must agree.
                const auto width = [](const QStringList& row, int page) { return row[3].toInt() / (page % 2 ? 2 : 1); };
                EXPECT_EQ(width(fields, i), width(twin, (i + 3) % 6));
            }
        }
    }
    {
        // A copy, so the good document stays as it was for the cancel case. The missing photo is
        // added as index 6 and moved to index 2, so the failure must name page 2, not 6. Only
        // pages begun alongside it can be reported ready.
        Document broken = document;
        broken.addPage(page(folder.filePath("missing.jpg").toStdString()));
        broken.movePage(6, 2);
        Recorded progress;
        const std::string pdf = folder.filePath("broken.pdf").toStdString();
        const DocumentPdfResult result = broken.writePdf(pdf, options, never, progress, testsupport::cores());
        EXPECT_FALSE(result);
        EXPECT_EQ(result.failedPage, 2);
        EXPECT_FALSE(QFile::exists(QString::fromStdString(pdf)));
        EXPECT_LE(progress.ready.size(), 3u); // at most the pages begun with it
    }
    {
        // Cancelled once the first page is ready.
        struct AfterFirst final : DocumentPdfProgress, ScanCancellation {
            // One object is both the progress and the cancellation. The first pageReady sets the
            // flag that isCancelled then reports. It is atomic because the two may be called from
            // different threads.
            std::atomic<bool> cancelled{false};
            void pageReady(int, int) override { cancelled = true; }
            bool isCancelled() const override { return cancelled.load(); }
        } afterFirst;
        const std::string pdf = folder.filePath("cancelled.pdf").toStdString();
        const DocumentPdfResult result =
            document.writePdf(pdf, options, afterFirst, afterFirst, testsupport::cores());
        EXPECT_FALSE(result);
        // A cancel blames no page, so failedPage must be -1, just as when cancelling from the
        // start.
        EXPECT_EQ(result.failedPage, -1);
        EXPECT_FALSE(QFile::exists(QString::fromStdString(pdf)));
    }
}

} // namespace
