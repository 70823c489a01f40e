/*
 * Builds PDF documents with PdfBuilder from pages that each carry one JPEG or group 4 fax image
 * plus a text layer, saves them with savePdf, and reads them back through external tools (qpdf,
 * pdfinfo, pdfimages, pdffonts, pdftotext, pdftoppm). The helpers make inputs: jpegImage encodes a
 * flat colour, and FaxBits with halfBlackFax hand-writes group 4 data. The PdfDocument fixture
 * builds one three-page file once per suite, and its tests all read that same file. The other
 * tests build small files in their own temporary folders. The two font tests parse the embedded
 * TrueType program and the ToUnicode CMap directly, with no tool.
 */
#include "Platform/PdfFont.h"
#include "Platform/PdfWriter.h"
#include "TestSupport.h"

#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QImageWriter>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTimeZone>
#include <gtest/gtest.h>

#include <bitset>
#include <cmath>
#include <functional>
#include <cstdint>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <set>

using platform::PdfBuilder;
using platform::PdfImage;
using platform::PdfInfo;
using platform::PdfPage;
using platform::PdfTextLine;

namespace {

// Every check reads the files back with the tools of a PDF reader and a PDF
// checker, as a user's viewer would.
#define SKIP_WITHOUT_READERS()                                                                                      \
    if (const auto missing = testsupport::missingPdfReader())                                                     \
    GTEST_SKIP() << missing->toStdString() << " is not installed (it comes with poppler-utils or qpdf)"

using testsupport::ToolRun;
// Passes straight through to testsupport::runTool; callers read the returned status, standard
// output (out) and standard error (err).
ToolRun run(const QString& program, const QStringList& arguments)
{
    return testsupport::runTool(program, arguments);
}

QByteArray jpegOf(const QImage& pixels)
{
    // Encodes into memory through QBuffer, so no file is touched; the pdfimages test expects a
    // Grayscale8 image to come out as one-component grey JPEG data.
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpeg");
    writer.setQuality(90);
    writer.write(pixels);
    return bytes;
}

// An image of one colour, JPEG-encoded as RGB or (for a grey format) grey.
PdfImage jpegImage(int width, int height, QColor colour, QImage::Format format = QImage::Format_RGB32)
{
    QImage pixels(width, height, format);
    pixels.fill(colour);
    PdfImage image;
    image.width = width;
    image.height = height;
    // Components must agree with what the JPEG really holds: the malformed-page test expects a
    // grey JPEG declared as 3 components to be refused.
    image.components = format == QImage::Format_Grayscale8 ? 1 : 3;
    image.bytes = jpegOf(pixels);
    return image;
}

// Group 4 data written by hand, bit by bit, from its code words.
class FaxBits {
public:
    // Appends the '0' and '1' characters of one code word, most significant bit first: a fresh
    // zero byte is added whenever the count reaches a multiple of 8, and only a '1' sets a bit.
    // For example, put("001") on an empty buffer gives the one byte 0x20 and a count of 3, and the
    // next code word continues at mask 0x10.
    void put(const char* code)
    {
        for (; *code; ++code, ++m_count) {
            if (m_count % 8 == 0)
                m_bytes.append('\0');
            if (*code == '1')
                m_bytes[m_count / 8] = char(m_bytes[m_count / 8] | (0x80 >> (m_count % 8)));
        }
    }
    QByteArray bytes() const { return m_bytes; }

private:
    QByteArray m_bytes;
    // Bits written so far; the unused low bits of the last byte stay zero and serve as padding.
    int m_count = 0;
};

// A 16 x 16 fax image, left half black, as a group 4 TIFF of a raster whose
// 1 bits are black holds it. The first row against the imaginary white row
// above: horizontal mode (001) with a white run of 0 (00110101) and a black
// run of 8 (000101), then vertical 0 (1) for the row's end. Every later row
// is the one above it: vertical 0 at each of its three changes.
PdfImage halfBlackFax()
{
    // The first row takes 3 + 8 + 6 + 1 = 18 bits and each of the 15 later rows takes 3, so 63
    // bits in all, packed into 8 bytes with one zero bit of padding.
    FaxBits bits;
    bits.put("001" "00110101" "000101" "1");
    for (int row = 1; row < 16; ++row)
        bits.put("111");
    PdfImage image;
    // The pdfimages test expects this image to be listed as a 1-bit grey ccitt image of 16 x 16.
    image.encoding = PdfImage::Encoding::CcittG4;
    image.width = 16;
    image.height = 16;
    image.components = 1;
    image.bytes = bits.bytes();
    return image;
}

// A word as the reader should report it: its page, its text and its box in
// points from the page's top-left corner.
struct Placed {
    // Pages count from 1, as pdftotext numbers them; top and bottom come from the word's line,
    // because a PdfTextLine gives one vertical extent for all its words.
    int page;
    QString text;
    float left, top, right, bottom;
};

// Builds the pages, each added without a complaint, and the whole file.
QByteArray documentOf(const std::vector<PdfPage>& pages, PdfInfo info = {})
{
    PdfBuilder builder(std::move(info));
    for (const PdfPage& page : pages) {
        const auto problem = builder.addPage(page);
        // gtest streams the message only when the check fails, so *problem is read only when
        // problem holds a reason.
        EXPECT_FALSE(problem) << *problem;
    }
    // finish takes the builder as an rvalue, so the builder is not used after this.
    return std::move(builder).finish();
}

QString save(const QTemporaryDir& folder, const QString& name, const QByteArray& pdf)
{
    const QString path = folder.filePath(name);
    std::string error;
    // An EXPECT rather than an ASSERT: the path is returned even after a failed save, so the later
    // tool runs fail on the missing file.
    EXPECT_TRUE(platform::savePdf(pdf, path.toStdString(), &error)) << error;
    return path;
}

// The page rendered at `dpi`; what the renderer said on standard error goes
// to `errors`.
QImage render(const QString& pdf, int page, int dpi, QString* errors)
{
    // With -singlefile, pdftoppm writes exactly the prefix plus .ppm with no page number added,
    // which is the name read below; the page number is in the prefix, so renders of different
    // pages don't overwrite each other.
    const QString prefix = pdf + "-page" + QString::number(page);
    const ToolRun rendered = run("pdftoppm", {"-r", QString::number(dpi), "-f", QString::number(page), "-l",
                                          QString::number(page), "-singlefile", pdf, prefix});
    *errors = rendered.status == 0 ? rendered.err : "exit " + QString::number(rendered.status) + ": " + rendered.err;
    // A missing or unreadable output file gives a null QImage, which callers check.
    return QImage(prefix + ".ppm");
}

bool near(QRgb got, QColor want, int tolerance = 24)
{
    // Alpha is ignored and each channel may differ by up to the tolerance. Against kRed (200, 40,
    // 40), a rendered (215, 30, 60) passes because its largest difference is 20, while (230, 40,
    // 40) fails.
    return std::abs(qRed(got) - want.red()) <= tolerance && std::abs(qGreen(got) - want.green()) <= tolerance &&
           std::abs(qBlue(got) - want.blue()) <= tolerance;
}

// Each page's text as the reader copies it, whitespace runs made one space.
QString copiedText(const QString& pdf, int page)
{
    const ToolRun text = run("pdftotext", {"-f", QString::number(page), "-l", QString::number(page), pdf, "-"});
    EXPECT_EQ(text.status, 0) << text.err.toStdString();
    // simplified also trims the ends, dropping the form feed that pdftotext writes after each
    // page, so a page without text gives an empty string.
    return text.out.simplified();
}

// A document of three pages, one of each kind of image, with text on each,
// read back by every tool.
class PdfDocument : public ::testing::Test {
protected:
    // A4 in points, at 72 to the inch; the 200 x 283 image keeps about the same proportions, and
    // the pixel test checks that the rendered width follows these numbers.
    static constexpr float kA4Width = 595.276f, kA4Height = 841.89f;
    static inline const QColor kRed{200, 40, 40};
    static inline const QColor kGrey{128, 128, 128};

    static void SetUpTestSuite()
    {
        // Runs once before the suite's tests and builds the file even when the tools are missing,
        // since only reading it needs them; SetUp then skips each test.
        s_folder = std::make_unique<QTemporaryDir>();
        PdfPage colour;
        colour.width = kA4Width;
        colour.height = kA4Height;
        colour.image = jpegImage(200, 283, kRed);
        // Each line is its top and bottom in points from the top of the page, then its words as
        // text, left and right; placedWords turns these into the boxes pdftotext should report.
        colour.lines = {
            {100, 112, {{"Invoice", 72, 130}, {"No.", 136, 160}, {"42", 166, 180}}},
            {130, 160, {{"Total", 72, 200}, {"9,99", 210, 260}, {"€", 266, 280}}},
        };
        PdfPage grey;
        grey.width = 612;
        grey.height = 792;
        grey.image = jpegImage(153, 198, kGrey, QImage::Format_Grayscale8);
        // Words a point apart, closer than a reader's gap between words:
        // only the space drawn after the first keeps them apart.
        grey.lines = {{50, 61.5f, {{"grey", 20, 60.25f}, {"page", 61.25f, 101}}}};
        PdfPage fax;
        fax.width = 160;
        fax.height = 160;
        fax.image = halfBlackFax();
        // Over the white half: nothing of the text layer may show there.
        fax.lines = {{20, 40, {{"fax", 90, 150}}}};
        // The order here is the page order, so page n of the file is s_pages[n - 1].
        s_pages = {colour, grey, fax};

        PdfInfo info;
        info.title = "Three pages";
        s_path = save(*s_folder, "three.pdf", documentOf(s_pages, info));
    }
    // Deleting the folder removes the file after the suite's last test.
    static void TearDownTestSuite() { s_folder.reset(); }
    void SetUp() override { SKIP_WITHOUT_READERS(); }

    static std::vector<Placed> placedWords()
    {
        std::vector<Placed> words;
        for (size_t p = 0; p < s_pages.size(); ++p)
            for (const PdfTextLine& line : s_pages[p].lines)
                for (const auto& word : line.words)
                    words.push_back({int(p) + 1, QString::fromStdString(word.text), word.left, line.top,
                                     word.right, line.bottom});
        return words;
    }

    static inline std::unique_ptr<QTemporaryDir> s_folder;
    static inline std::vector<PdfPage> s_pages;
    static inline QString s_path;
};

TEST_F(PdfDocument, TheCheckerFindsNoFault)
{
    // Both the exit status and qpdf's summary line must show a clean check.
    const ToolRun check = run("qpdf", {"--check", s_path});
    EXPECT_EQ(check.status, 0) << check.out.toStdString() << check.err.toStdString();
    EXPECT_TRUE(check.out.contains("No syntax or stream encoding errors")) << check.out.toStdString();
}

TEST_F(PdfDocument, PagesHaveTheirSizes)
{
    // With -f and -l, pdfinfo adds one "Page N size" line for each page in the range, besides the
    // overall page count checked first.
    const ToolRun info = run("pdfinfo", {"-f", "1", "-l", "3", s_path});
    ASSERT_EQ(info.status, 0) << info.err.toStdString();
    EXPECT_TRUE(info.out.contains(QRegularExpression("^Pages:\\s+3$", QRegularExpression::MultilineOption)))
        << info.out.toStdString();
    const QRegularExpression sizeLine("^Page\\s+(\\d+) size:\\s+([0-9.]+) x ([0-9.]+) pts",
                                      QRegularExpression::MultilineOption);
    int seen = 0;
    for (auto match = sizeLine.globalMatch(info.out); match.hasNext();) {
        const auto line = match.next();
        // The captured page number picks the page to compare against, so the lines may come in any
        // order; at() turns a number outside the three into a thrown exception, which fails the
        // test.
        const PdfPage& page = s_pages.at(size_t(line.captured(1).toInt() - 1));
        EXPECT_NEAR(line.captured(2).toDouble(), page.width, 0.01) << line.captured(0).toStdString();
        EXPECT_NEAR(line.captured(3).toDouble(), page.height, 0.01) << line.captured(0).toStdString();
        ++seen;
    }
    EXPECT_EQ(seen, 3) << info.out.toStdString();
}

TEST_F(PdfDocument, ImagesKeepTheirEncodingOneObjectEach)
{
    const ToolRun list = run("pdfimages", {"-list", s_path});
    ASSERT_EQ(list.status, 0) << list.err.toStdString();
    // pdfimages -list prints two header lines before one row per image.
    const QStringList rows = list.out.split('\n', Qt::SkipEmptyParts).mid(2);
    ASSERT_EQ(rows.size(), 3) << list.out.toStdString();
    // page, width, height, colour, components, bits, encoding
    const QStringList expected[] = {
        {"1", "200", "283", "rgb", "3", "8", "jpeg"},
        {"2", "153", "198", "gray", "1", "8", "jpeg"},
        {"3", "16", "16", "gray", "1", "1", "ccitt"},
    };
    std::set<QString> objects;
    for (int i = 0; i < 3; ++i) {
        // Columns by position: 0 page, 3 width, 4 height, 5 colour, 6 components, 7 bits per
        // component, 8 encoding, 10 object number; columns 1, 2 and 9 are not compared.
        const QStringList columns = rows[i].split(' ', Qt::SkipEmptyParts);
        ASSERT_GE(columns.size(), 11) << rows[i].toStdString();
        const QStringList got{columns[0], columns[3], columns[4], columns[5], columns[6], columns[7], columns[8]};
        EXPECT_EQ(got.join(' ').toStdString(), expected[i].join(' ').toStdString()) << rows[i].toStdString();
        objects.insert(columns[10]);
    }
    // Three distinct object numbers show that no image object is shared or repeated across pages.
    EXPECT_EQ(objects.size(), 3u) << "one image object per page";
}

TEST_F(PdfDocument, TheFontIsEmbeddedOnceAndMapsBackToText)
{
    const ToolRun fonts = run("pdffonts", {s_path});
    ASSERT_EQ(fonts.status, 0) << fonts.err.toStdString();
    // Two header lines again; a second row would mean a font written per page or an extra font.
    const QStringList rows = fonts.out.split('\n', Qt::SkipEmptyParts).mid(2);
    ASSERT_EQ(rows.size(), 1) << "one font for every page:\n" << fonts.out.toStdString();
    // After the name come pdffonts' type, encoding, emb, sub and uni columns; "yes no yes" means
    // embedded, not a subset, and with a ToUnicode map.
    const QRegularExpression row("^(\\S+)\\s+CID TrueType\\s+Identity-H\\s+yes\\s+no\\s+yes\\s");
    EXPECT_TRUE(row.match(rows[0]).hasMatch()) << "embedded, whole, with a map back to text: " << rows[0].toStdString();
}

TEST_F(PdfDocument, TextCopiesInReadingOrderWithSpaces)
{
    // The euro sign and the comma inside 9,99 come back only if the ToUnicode map covers them.
    EXPECT_EQ(copiedText(s_path, 1).toStdString(), "Invoice No. 42 Total 9,99 €");
    // These two words are only a point apart, so the space the reader copies is the one drawn
    // after the first word, not one it infers from a gap.
    EXPECT_EQ(copiedText(s_path, 2).toStdString(), "grey page");
    EXPECT_EQ(copiedText(s_path, 3).toStdString(), "fax");
}

TEST_F(PdfDocument, EveryWordCoversItsGivenBox)
{
    // -bbox writes an HTML page with one word element per word, its coordinates in points from the
    // page's top-left corner, which is the frame Placed uses.
    const ToolRun boxes = run("pdftotext", {"-bbox", s_path, "-"});
    ASSERT_EQ(boxes.status, 0) << boxes.err.toStdString();
    // The lazy .*? together with DotMatchesEverything keeps each match to one page element, so
    // each word is counted on its own page.
    const QRegularExpression pageElement("<page [^>]*>(.*?)</page>", QRegularExpression::DotMatchesEverythingOption);
    const QRegularExpression wordElement(
        "<word xMin=\"([-0-9.]+)\" yMin=\"([-0-9.]+)\" xMax=\"([-0-9.]+)\" yMax=\"([-0-9.]+)\">([^<]*)</word>");
    std::vector<Placed> read;
    int page = 0;
    for (auto pages = pageElement.globalMatch(boxes.out); pages.hasNext();) {
        const QString words = pages.next().captured(1);
        ++page;
        for (auto match = wordElement.globalMatch(words); match.hasNext();) {
            const auto word = match.next();
            read.push_back({page, word.captured(5), word.captured(1).toFloat(), word.captured(2).toFloat(),
                            word.captured(3).toFloat(), word.captured(4).toFloat()});
        }
    }
    const std::vector<Placed> given = placedWords();
    // Words are compared by position in the two lists, so the reader must report them in the given
    // order: by page, then by line, then by word.
    ASSERT_EQ(read.size(), given.size()) << boxes.out.toStdString();
    for (size_t i = 0; i < given.size(); ++i) {
        SCOPED_TRACE(given[i].text.toStdString());
        EXPECT_EQ(read[i].page, given[i].page);
        EXPECT_EQ(read[i].text.toStdString(), given[i].text.toStdString());
        // Half a point either way allows for rounding in the reader's output.
        EXPECT_NEAR(read[i].left, given[i].left, 0.5);
        EXPECT_NEAR(read[i].top, given[i].top, 0.5);
        EXPECT_NEAR(read[i].right, given[i].right, 0.5);
        EXPECT_NEAR(read[i].bottom, given[i].bottom, 0.5);
    }
}

TEST_F(PdfDocument, PagesShowTheirImageAndNoText)
{
    constexpr int kDpi = 36;
    // At 36 dpi one point is half a pixel, so at(297) is 148, near the middle of an A4 page.
    const auto at = [](float points) { return int(points * kDpi / 72); };
    // Some samples lie inside word boxes, such as page 1 at (100, 106) in the Invoice line and
    // page 3 at (120, 30) in the fax line; they must show the image's colour. Page 3's image is
    // 160 points wide with its left 80 points black, so x 20 is black and x 140 is white.
    const struct {
        int page;
        float x, y; // points from the top-left corner
        QColor colour;
    } samples[] = {
        {1, 10, 10, kRed},     {1, 297, 420, kRed},     {1, 100, 106, kRed},  {1, 240, 150, kRed},
        {2, 10, 10, kGrey},    {2, 40, 56, kGrey},      {2, 600, 780, kGrey},
        {3, 20, 80, Qt::black}, {3, 140, 80, Qt::white}, {3, 120, 30, Qt::white},
    };
    for (int page = 1; page <= 3; ++page) {
        QString errors;
        const QImage pixels = render(s_path, page, kDpi, &errors);
        EXPECT_TRUE(errors.isEmpty()) << "page " << page << ": " << errors.toStdString();
        ASSERT_FALSE(pixels.isNull()) << "page " << page;
        // The rendered width must match the page's width at this resolution to within a pixel:
        // 297.6 for A4.
        EXPECT_NEAR(pixels.width(), s_pages[size_t(page - 1)].width * kDpi / 72, 1) << "page " << page;
        for (const auto& sample : samples) {
            if (sample.page != page)
                continue;
            // std::hex prints the raw QRgb of a mismatch, alpha byte included.
            const QRgb got = pixels.pixel(at(sample.x), at(sample.y));
            EXPECT_TRUE(near(got, sample.colour))
                << "page " << page << " at " << sample.x << ", " << sample.y << ": " << std::hex << got;
        }
    }
}

TEST(PdfInfo, TitleAndCreationDateReadBack)
{
    SKIP_WITHOUT_READERS();
    QTemporaryDir folder;
    const QDate day(2024, 3, 12);
    const QTime clock(14, 5, 9);
    // shown is the title pdfinfo should print: delimiters and backslashes come back unchanged,
    // while the tab, the bell and the invalid byte each become U+FFFD. date is the -isodates form
    // of created, its offset included: 5 * 3600 + 45 * 60 = 20700 seconds prints as +05:45. An
    // invalid, default-built QDateTime must leave no date.
    const struct {
        const char* title;
        const char* shown;
        QDateTime created;
        const char* date; // nullptr: none shown
    } cases[] = {
        {"Plain (ASCII) with \\ and ((unbalanced", "Plain (ASCII) with \\ and ((unbalanced",
         QDateTime(day, clock, QTimeZone::utc()), "2024-03-12T14:05:09Z"},
        {"Reçu (n°3) \\ été", "Reçu (n°3) \\ été", QDateTime(day, clock, QTimeZone(5 * 3600 + 45 * 60)),
         "2024-03-12T14:05:09+05:45"},
        {"beyond the BMP 😀", "beyond the BMP 😀", QDateTime(day, clock, QTimeZone(-(3 * 3600 + 30 * 60))),
         "2024-03-12T14:05:09-03:30"},
        {"tab\there, bell\a, bad \xff byte", "tab\uFFFDhere, bell\uFFFD, bad \uFFFD byte", QDateTime(), nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title);
        PdfPage page;
        page.width = page.height = 100;
        page.image = jpegImage(8, 8, Qt::white);
        // Every case saves under the same name, replacing the previous case's file.
        const QString path = save(folder, "titled.pdf", documentOf({page}, PdfInfo{c.title, c.created, "Quillo"}));
        const ToolRun info = run("pdfinfo", {"-isodates", path});
        ASSERT_EQ(info.status, 0) << info.err.toStdString();
        // An empty standard error means pdfinfo gave no warnings while reading the info
        // dictionary, even when it exits with 0.
        EXPECT_TRUE(info.err.isEmpty()) << info.err.toStdString();
        const auto field = [&](const char* name) {
            const auto match = QRegularExpression(QString("^%1:\\s+(.*)$").arg(name),
                                                  QRegularExpression::MultilineOption).match(info.out);
            return match.hasMatch() ? match.captured(1).toStdString() : std::string("<none>");
        };
        EXPECT_EQ(field("Title"), c.shown);
        EXPECT_EQ(field("CreationDate"), c.date ? c.date : "<none>");
        EXPECT_EQ(field("Producer"), "Quillo");
    }
}

// Text that cannot be placed is left out, text that cannot be encoded is
// replaced, and the file stays whole either way.
TEST(PdfText, DegenerateTextIsLeftOutAndTheFileStaysWhole)
{
    SKIP_WITHOUT_READERS();
    QTemporaryDir folder;
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    // Each case is one page's lines and the text the reader must copy from it. A line whose top is
    // not above its bottom, a non-finite number, a coordinate like 1e9 far off the 200-point page,
    // or a word whose right lies left of its left loses only its own line or word; the rest of the
    // page stays.
    const struct {
        const char* name;
        std::vector<PdfTextLine> lines;
        const char* copied;
    } cases[] = {
        {"no lines", {}, ""},
        {"a line without words", {{10, 20, {}}}, ""},
        {"empty words are skipped, the others keep their spaces",
         {{10, 20, {{"", 10, 30}, {"kept", 40, 80}, {"", 90, 100}, {"too", 110, 140}, {"", 150, 160}}}},
         "kept too"},
        {"lines upside down or flat are left out",
         {{30, 20, {{"upside", 10, 50}}}, {20, 20, {{"flat", 10, 50}}}, {40, 52, {{"kept", 10, 50}}}}, "kept"},
        {"numbers that are no numbers or too far",
         {{nan, 20, {{"nan", 10, 50}}},
          {10, inf, {{"inf", 10, 50}}},
          {10, 1e9f, {{"far", 10, 50}}},
          {40, 52, {{"nan", nan, 50}, {"inf", 10, inf}, {"backwards", 50, 10}, {"far", -1e9f, 10}, {"kept", 60, 90}}}},
         "kept"},
        {"control characters and invalid UTF-8 become U+FFFD",
         {{10, 20, {{"a\x01" "b", 10, 40}, {"c\xff", 50, 80}, {"\x7f", 90, 100}}}}, "a\uFFFDb c\uFFFD \uFFFD"},
        {"characters beyond U+FFFF become U+FFFD", {{10, 20, {{"x😀y", 10, 40}}}}, "x\uFFFDy"},
        {"delimiters and many scripts copy back as they are",
         {{10, 20, {{"(a)\\b<c>%", 10, 60}, {"çé", 70, 90}, {"Ωμέγα", 100, 150}, {"漢字", 160, 190}}}},
         "(a)\\b<c>% çé Ωμέγα 漢字"},
    };
    // Every file must pass qpdf's check, copy as expected and render without messages; 18 dpi
    // makes the 200-point page a 50-pixel render.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PdfPage page;
        page.width = page.height = 200;
        page.image = jpegImage(20, 20, Qt::white);
        page.lines = c.lines;
        const QString path = save(folder, "text.pdf", documentOf({page}));
        const ToolRun check = run("qpdf", {"--check", path});
        EXPECT_EQ(check.status, 0) << check.out.toStdString() << check.err.toStdString();
        EXPECT_EQ(copiedText(path, 1).toStdString(), c.copied);
        QString errors;
        EXPECT_FALSE(render(path, 1, 18, &errors).isNull());
        EXPECT_TRUE(errors.isEmpty()) << errors.toStdString();
    }
}

TEST(PdfPages, MalformedPagesAreRefusedWithTheirReason)
{
    // good is valid as it stands and is accepted at the end; fax copies it but swaps in the group
    // 4 image, so the fax cases start from a valid fax page.
    PdfPage good;
    good.width = good.height = 100;
    good.image = jpegImage(8, 8, Qt::gray, QImage::Format_Grayscale8);
    good.lines = {{10, 20, {{"kept", 10, 40}}}};
    PdfPage fax = good;
    fax.image = halfBlackFax();

    // Each case spoils one field of a copy of a valid page and gives a piece of the reason addPage
    // must return; the piece is searched with find, so only that part of the wording is fixed.
    const struct {
        const char* name;
        PdfPage page;
        std::function<void(PdfPage&)> spoil;
        const char* reason;
    } cases[] = {
        {"no width", good, [](PdfPage& p) { p.width = 0; }, "page size 0 x 100 points"},
        {"height not a number", good, [](PdfPage& p) { p.height = std::nanf(""); }, "page size"},
        {"larger than any page", good, [](PdfPage& p) { p.width = 20000; }, "3 to 14400 points"},
        {"image without pixels", good, [](PdfPage& p) { p.image.height = 0; }, "has no pixels (8 x 0)"},
        {"image without bytes", good, [](PdfPage& p) { p.image.bytes.clear(); }, "has no data"},
        {"two components", good, [](PdfPage& p) { p.image.components = 2; }, "1 (grey) or 3 (RGB)"},
        {"grey JPEG said to be RGB", good, [](PdfPage& p) { p.image.components = 3; },
         "is 8 x 8 pixels with 1 colour components, not 8 x 8 with 3"},
        {"JPEG of another size", good, [](PdfPage& p) { p.image.width = 9; }, "is 8 x 8 pixels"},
        {"not a JPEG", good, [](PdfPage& p) { p.image.bytes = "GIF89a and more bytes"; }, "not a JPEG"},
        {"JPEG cut before its frame header", good, [](PdfPage& p) { p.image.bytes.truncate(20); }, "not a JPEG"},
        {"fax in colour", fax, [](PdfPage& p) { p.image.components = 3; }, "1 colour component, not 3"},
        {"fax without bytes", fax, [](PdfPage& p) { p.image.bytes.clear(); }, "has no data"},
    };
    PdfBuilder builder(PdfInfo{});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PdfPage page = c.page;
        c.spoil(page);
        // One builder takes every bad page, and pageCount stays 0 after each refusal, so a refused
        // page leaves nothing behind.
        const auto problem = builder.addPage(page);
        ASSERT_TRUE(problem);
        EXPECT_NE(problem->find(c.reason), std::string::npos) << *problem;
        EXPECT_EQ(builder.pageCount(), 0);
    }
    EXPECT_FALSE(builder.addPage(good));
    EXPECT_FALSE(builder.addPage(fax));
    EXPECT_EQ(builder.pageCount(), 2);
    // finish consumes the builder, which is why pageCount is read before it.
    const QByteArray pdf = std::move(builder).finish();

    // The refusals above need no tools, so the skip comes only here, before the file is read back;
    // GTEST_SKIP returns from the test function.
    SKIP_WITHOUT_READERS();
    QTemporaryDir folder;
    const QString path = save(folder, "kept.pdf", pdf);
    EXPECT_EQ(run("qpdf", {"--check", path}).status, 0);
    EXPECT_EQ(copiedText(path, 1).toStdString(), "kept");
    // Exactly 2 pages: only the two accepted pages were written.
    EXPECT_TRUE(run("pdfinfo", {path}).out.contains(QRegularExpression("Pages:\\s+2\n")));
}

TEST(PdfFiles, AFailedSaveSaysWhyAndKeepsTheOldFile)
{
    QTemporaryDir folder;
    PdfPage page;
    page.width = page.height = 100;
    page.image = jpegImage(64, 64, Qt::blue);
    const QByteArray pdf = documentOf({page});

    // The folder named missing does not exist, so this save fails, and its message must name the
    // target path.
    const std::string nowhere = folder.filePath("missing/out.pdf").toStdString();
    std::string error;
    EXPECT_FALSE(platform::savePdf(pdf, nowhere, &error));
    EXPECT_NE(error.find(nowhere), std::string::npos) << error;

    const std::string kept = folder.filePath("kept.pdf").toStdString();
    {
        QFile old(QString::fromStdString(kept));
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.write("the old document");
    }
    bool saved = true;
    {
        // The limit holds for this block only, at half the document's size, so the write stops
        // part way; the ASSERT on active() stops the test if the limit did not take effect.
        const testsupport::FileSizeLimit limit(static_cast<unsigned long>(pdf.size() / 2));
        ASSERT_TRUE(limit.active());
        saved = platform::savePdf(pdf, kept, &error);
    }
    EXPECT_FALSE(saved);
    // "File too large" is the system's text for a write past the file size limit.
    EXPECT_NE(error.find("File too large"), std::string::npos) << error;
    QFile old(QString::fromStdString(kept));
    ASSERT_TRUE(old.open(QIODevice::ReadOnly));
    // The exact old bytes must still be there after the failed write.
    EXPECT_EQ(old.readAll(), "the old document");

    // A builder without pages gives nothing to save.
    EXPECT_TRUE(PdfBuilder(PdfInfo{}).finish().isEmpty());
    // An empty array, as finish returns for a builder without pages, is refused with a message
    // about there being no pages.
    EXPECT_FALSE(platform::savePdf({}, kept, &error));
    EXPECT_NE(error.find("no pages"), std::string::npos) << error;

    ASSERT_TRUE(platform::savePdf(pdf, kept, &error)) << error;
    // Closing and reopening reads the file as it stands now, after the successful save has
    // replaced it.
    old.close();
    ASSERT_TRUE(old.open(QIODevice::ReadOnly));
    EXPECT_EQ(old.readAll(), pdf);
}

std::uint32_t bigEndian(const QByteArray& bytes, qsizetype at, int length)
{
    // Reads length bytes, at most 4, as one unsigned big-endian number: the bytes 00 01 00 00 give
    // 0x00010000. Each byte is cast to uint8_t first, so a negative char does not spread its sign
    // bits.
    std::uint32_t value = 0;
    for (int k = 0; k < length; ++k)
        value = (value << 8) | std::uint8_t(bytes.at(at + k));
    return value;
}

std::uint32_t checksum(const QByteArray& bytes, qsizetype from, qsizetype length)
{
    // The TrueType table checksum: the sum of big-endian 32-bit words, wrapping modulo 2^32, with
    // a short last word padded with zero bytes. For a length of 6, bytes 0 to 3 form one word, and
    // bytes 4 and 5 followed by two zeros form another.
    std::uint32_t sum = 0;
    for (qsizetype i = 0; i < length; i += 4)
        for (int k = 0; k < 4; ++k)
            sum += (i + k < length ? std::uint32_t(std::uint8_t(bytes.at(from + i + k))) : 0u) << (24 - 8 * k);
    return sum;
}

// The font program is a TrueType font that any reader's font engine takes:
// its tables in order, within the file, of their fixed sizes, with right
// checksums; every glyph advances half an em.
TEST(PdfFont, TheProgramIsAWellFormedTrueType)
{
    const QByteArray font = platform::pdfFontPrograms().trueType;
    ASSERT_GE(font.size(), 12);
    EXPECT_LE(font.size(), 512) << "a few hundred bytes";
    // 0x00010000 is the TrueType sfnt version; the table count follows it at byte 4.
    EXPECT_EQ(bigEndian(font, 0, 4), 0x00010000u);
    const int tables = int(bigEndian(font, 4, 2));
    ASSERT_GE(font.size(), 12 + 16 * tables);
    // searchRange is 16 times the largest power of two not above the table count: 6 tables give 4,
    // and so 64.
    int power = 1;
    while (power * 2 <= tables)
        power *= 2;
    EXPECT_EQ(bigEndian(font, 6, 2), std::uint32_t(power * 16)) << "search range";

    std::map<QByteArray, std::pair<qsizetype, qsizetype>> where;
    QByteArray previous;
    for (int i = 0; i < tables; ++i) {
        const qsizetype record = 12 + 16 * i;
        const QByteArray tag = font.mid(record, 4);
        // Each 16-byte table record holds a tag, a checksum, an offset and a length; the offset
        // must be a multiple of 4, and the length rounded up to 4 must stay within the font.
        const qsizetype offset = bigEndian(font, record + 8, 4), length = bigEndian(font, record + 12, 4);
        SCOPED_TRACE(tag.toStdString());
        EXPECT_LT(previous.toStdString(), tag.toStdString()) << "tables are listed by tag";
        previous = tag;
        EXPECT_EQ(offset % 4, 0);
        ASSERT_LE(offset + (length + 3) / 4 * 4, font.size());
        // head is left out because its checksum is computed with its checkSumAdjustment field set
        // to zero, so it doesn't match the bytes as stored.
        if (tag != "head") {
            EXPECT_EQ(bigEndian(font, record + 4, 4), checksum(font, offset, length));
        }
        where[tag] = {offset, length};
    }
    // hmtx holds a 4-byte metric for each of two glyphs, and loca three 2-byte offsets for two
    // glyphs; -1 leaves glyf's length unchecked.
    const std::pair<const char*, qsizetype> sizes[] = {{"head", 54}, {"hhea", 36}, {"maxp", 32},
                                                       {"hmtx", 8},  {"loca", 6},  {"glyf", -1}};
    for (const auto& [tag, length] : sizes) {
        ASSERT_TRUE(where.count(tag)) << tag << " is missing";
        if (length >= 0) {
            EXPECT_EQ(where[tag].second, length) << tag;
        }
    }
    // By the TrueType rule, checkSumAdjustment makes the checksum of the whole font equal this
    // constant.
    EXPECT_EQ(checksum(font, 0, font.size()), 0xB1B0AFBAu) << "the head's checksum adjustment";
    const qsizetype head = where["head"].first, hhea = where["hhea"].first, maxp = where["maxp"].first,
                    hmtx = where["hmtx"].first, loca = where["loca"].first;
    // The magic number sits at byte 12 of head, and unitsPerEm at byte 18.
    EXPECT_EQ(bigEndian(font, head + 12, 4), 0x5F0F3CF5u);
    EXPECT_EQ(bigEndian(font, head + 18, 2), std::uint32_t(platform::kPdfFontUnitsPerEm));
    // numGlyphs at byte 4 of maxp and numberOfHMetrics at byte 34 of hhea must both be 2.
    EXPECT_EQ(bigEndian(font, maxp + 4, 2), 2u) << "two glyphs";
    EXPECT_EQ(bigEndian(font, hhea + 34, 2), 2u) << "an advance for each";
    for (int glyph = 0; glyph < 2; ++glyph) {
        EXPECT_EQ(bigEndian(font, hmtx + 4 * glyph, 2), std::uint32_t(platform::kPdfFontAdvance));
        // Equal neighbouring loca offsets mean the glyph has no outline data, so it draws nothing.
        EXPECT_EQ(bigEndian(font, loca + 2 * glyph, 2), bigEndian(font, loca + 2 * glyph + 2, 2)) << "empty";
    }

    const QByteArray map = platform::pdfFontPrograms().cidToGidMap;
    // One 2-byte glyph id for each of the 65536 CIDs, and every one is the blank glyph, so any
    // code the text uses draws as the blank.
    ASSERT_EQ(map.size(), 0x10000 * 2);
    for (qsizetype cid = 0; cid < 0x10000; ++cid)
        ASSERT_EQ(bigEndian(map, 2 * cid, 2), std::uint32_t(platform::kPdfBlankGlyph)) << cid;
}

// The map back to text: blocks of at most 100 ranges, each range within one
// high byte and mapping to itself; every code from the space up in the high
// bytes asked for (and the space's own) covered exactly once, surrogates
// never.
TEST(PdfFont, TheMapBackToTextKeepsTheCMapRules)
{
    // Three sets of high bytes: all 256 of them; three chosen rows, including 0xD8, which lies
    // wholly in the surrogate range and so must add nothing; and none, which still leaves the rows
    // below 0x100.
    std::bitset<256> every;
    every.set();
    std::bitset<256> some;
    some.set(0x03).set(0x4E).set(0xD8);
    for (const auto& highBytes : {every, some, std::bitset<256>()}) {
        SCOPED_TRACE(highBytes.to_string());
        const QString cmap = QString::fromLatin1(platform::pdfToUnicodeCMap(highBytes));
        // Each match is one bfrange block: the count it declares, then its lines up to endbfrange.
        const QRegularExpression block("(\\d+) beginbfrange\n(.*?)endbfrange",
                                       QRegularExpression::DotMatchesEverythingOption);
        const QRegularExpression range("^<([0-9A-F]{4})> <([0-9A-F]{4})> <([0-9A-F]{4})>$");
        std::vector<int> covered(0x10000, 0);
        for (auto blockMatch = block.globalMatch(cmap); blockMatch.hasNext();) {
            const auto found = blockMatch.next();
            const QStringList lines = found.captured(2).split('\n', Qt::SkipEmptyParts);
            EXPECT_EQ(lines.size(), found.captured(1).toInt()) << "the count a block declares";
            EXPECT_LE(lines.size(), 100);
            for (const QString& line : lines) {
                const auto entry = range.match(line);
                ASSERT_TRUE(entry.hasMatch()) << line.toStdString();
                const int first = entry.captured(1).toInt(nullptr, 16), last = entry.captured(2).toInt(nullptr, 16);
                // first and last must share a high byte, so no range crosses a 256-code boundary.
                EXPECT_EQ(first >> 8, last >> 8) << line.toStdString();
                EXPECT_LE(first, last) << line.toStdString();
                EXPECT_EQ(entry.captured(3), entry.captured(1)) << "each code maps to itself: " << line.toStdString();
                for (int code = first; code <= last; ++code)
                    ++covered[size_t(code)];
            }
        }
        // Codes below 0x20 are not checked, and every code below 0x100 counts as asked for. With
        // the second set, 0x4E41 has the high byte 0x4E, which is set, so it must be covered
        // exactly once.
        for (int code = 0x20; code < 0x10000; ++code) {
            const bool surrogate = code >= 0xD800 && code <= 0xDFFF;
            const bool asked = code < 0x100 || highBytes.test(size_t(code >> 8));
            ASSERT_EQ(covered[size_t(code)], asked && !surrogate ? 1 : 0) << std::hex << code;
        }
    }
}

} // namespace
