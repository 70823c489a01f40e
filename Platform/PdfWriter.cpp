#include "Platform/PdfWriter.h"

#include "Platform/PdfFont.h"
#include "Platform/WholeFile.h"

#include <QCryptographicHash>
#include <QString>

#include <charconv>
#include <cstdint>
#include <cmath>
#include <cstdio>

namespace platform {

namespace {

// Object numbers fixed from the start; pages, their parts and the font
// take the numbers after these as they are written.
constexpr int kCatalog = 1;
constexpr int kPageTree = 2;
constexpr int kInfo = 3;

// The page sizes PDF readers are required to handle, in points.
constexpr double kSmallestPage = 3;
constexpr double kLargestPage = 14400;
// Text coordinates beyond this are none a page could show, and the classic
// limit of numbers readers accept.
constexpr double kFarthestText = 32767;
// Extents below a hundredth of a point do not survive the four decimals the
// numbers are written with.
constexpr double kThinnestText = 0.01;

// PDF numbers have no exponent: fixed notation, at most four decimals, no
// trailing zeros. Callers pass finite numbers of bounded size.
void appendNumber(QByteArray& out, double value)
{
    char text[64];
    const auto [end, error] = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, 4);
    if (error != std::errc()) {
        out.append('0');
        return;
    }
    char* last = end;
    while (last[-1] == '0')
        --last;
    if (last[-1] == '.')
        --last;
    const QByteArrayView written(text, last - text);
    out.append(written == "-0" ? QByteArrayView("0") : written);
}

void appendHexUnit(QByteArray& out, char16_t unit)
{
    static constexpr char kDigits[] = "0123456789ABCDEF";
    out.append(kDigits[(unit >> 12) & 0xf]);
    out.append(kDigits[(unit >> 8) & 0xf]);
    out.append(kDigits[(unit >> 4) & 0xf]);
    out.append(kDigits[unit & 0xf]);
}

constexpr char16_t kReplacement = 0xFFFD;

bool isControl(char16_t unit)
{
    return unit < 0x20 || (unit >= 0x7F && unit < 0xA0);
}

// A word's characters as the font's codes: one UTF-16 code unit each. The
// font has one code per code unit, so a character beyond U+FFFF (two
// units) becomes U+FFFD, as do invalid UTF-8 and control characters.
std::u16string fontCodes(const std::string& utf8)
{
    const QString text = QString::fromUtf8(utf8.data(), qsizetype(utf8.size()));
    std::u16string codes;
    codes.reserve(size_t(text.size()));
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t unit = text[i].unicode();
        if (QChar::isHighSurrogate(unit) && i + 1 < text.size() && QChar::isLowSurrogate(text[i + 1].unicode()))
            ++i;
        codes.push_back(QChar::isSurrogate(unit) || isControl(unit) ? kReplacement : unit);
    }
    return codes;
}

// A text string of the document's information: plain printable ASCII as a
// literal string with its delimiters escaped, anything else as UTF-16BE with
// a byte order mark, written in hex. Control characters become U+FFFD.
QByteArray textString(const std::string& utf8)
{
    const QString text = QString::fromUtf8(utf8.data(), qsizetype(utf8.size()));
    bool plain = true;
    for (const QChar c : text)
        plain = plain && c.unicode() >= 0x20 && c.unicode() < 0x7F;
    QByteArray out;
    if (plain) {
        out.append('(');
        for (const QChar c : text) {
            if (c == u'(' || c == u')' || c == u'\\')
                out.append('\\');
            out.append(char(c.unicode()));
        }
        out.append(')');
        return out;
    }
    out.append("<FEFF");
    for (const QChar c : text)
        appendHexUnit(out, isControl(c.unicode()) ? kReplacement : c.unicode());
    out.append('>');
    return out;
}

// D:YYYYMMDDHHmmSS+HH'mm', in the time's own offset from UTC.
QByteArray dateString(const QDateTime& time)
{
    const QDate date = time.date();
    const QTime clock = time.time();
    const int offset = time.offsetFromUtc() / 60;
    char text[40];
    std::snprintf(text, sizeof text, "(D:%04d%02d%02d%02d%02d%02d%c%02d'%02d')", date.year(), date.month(),
                  date.day(), clock.hour(), clock.minute(), clock.second(), offset < 0 ? '-' : '+',
                  std::abs(offset) / 60, std::abs(offset) % 60);
    return text;
}

// zlib data for /FlateDecode: qCompress's output after its 4-byte length.
QByteArray flate(const QByteArray& data, int level = -1)
{
    return qCompress(data, level).mid(4);
}

// The size, components and sample depth a JPEG's frame header gives, or
// nothing when the bytes are no JPEG with a frame header PDF readers decode
// (baseline, extended or progressive Huffman coding).
struct JpegFrame {
    int width = 0, height = 0, components = 0, precision = 0;
};

std::optional<JpegFrame> jpegFrame(const QByteArray& bytes)
{
    const auto byte = [&](qsizetype at) { return int(std::uint8_t(bytes[at])); };
    if (bytes.size() < 4 || byte(0) != 0xFF || byte(1) != 0xD8)
        return std::nullopt;
    qsizetype at = 2;
    while (at + 4 <= bytes.size()) {
        if (byte(at) != 0xFF)
            return std::nullopt;
        const int marker = byte(at + 1);
        if (marker == 0xFF) { // a fill byte before the marker
            ++at;
            continue;
        }
        if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) { // markers without a segment
            at += 2;
            continue;
        }
        if (marker == 0xD9 || marker == 0xDA) // the end, or a scan, before any frame header
            return std::nullopt;
        const int length = (byte(at + 2) << 8) | byte(at + 3);
        if (marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC) {
            if (marker > 0xC2 || length < 8 || at + 10 > bytes.size())
                return std::nullopt;
            return JpegFrame{(byte(at + 7) << 8) | byte(at + 8), (byte(at + 5) << 8) | byte(at + 6), byte(at + 9),
                             byte(at + 4)};
        }
        if (length < 2)
            return std::nullopt;
        at += 2 + length;
    }
    return std::nullopt;
}

std::string sizeText(int width, int height)
{
    return std::to_string(width) + " x " + std::to_string(height);
}

std::string sizeText(float width, float height)
{
    return QByteArray::number(width, 'g', 7).toStdString() + " x " + QByteArray::number(height, 'g', 7).toStdString();
}

// Why `page` cannot be drawn, or nothing.
std::optional<std::string> pageProblem(const PdfPage& page)
{
    const auto fits = [](float side) {
        return std::isfinite(side) && side >= kSmallestPage && side <= kLargestPage;
    };
    if (!fits(page.width) || !fits(page.height))
        return "the page size " + sizeText(page.width, page.height) + " points is not one a PDF page can have (3 to 14400 points a side)";
    const PdfImage& image = page.image;
    if (image.width <= 0 || image.height <= 0)
        return "the page's image has no pixels (" + sizeText(image.width, image.height) + ")";
    if (image.bytes.isEmpty())
        return "the page's image has no data";
    if (image.encoding == PdfImage::Encoding::CcittG4) {
        if (image.components != 1)
            return "a group 4 fax image has 1 colour component, not " + std::to_string(image.components);
        return std::nullopt;
    }
    if (image.components != 1 && image.components != 3)
        return "a JPEG page image has 1 (grey) or 3 (RGB) colour components, not " +
               std::to_string(image.components);
    const std::optional<JpegFrame> frame = jpegFrame(image.bytes);
    if (!frame)
        return "the page's image is not a JPEG that PDF readers decode";
    if (frame->precision != 8)
        return "the page's JPEG has " + std::to_string(frame->precision) + "-bit samples; PDF readers take 8";
    if (frame->width != image.width || frame->height != image.height || frame->components != image.components)
        return "the page's JPEG is " + sizeText(frame->width, frame->height) + " pixels with " +
               std::to_string(frame->components) + " colour components, not " +
               sizeText(image.width, image.height) + " with " + std::to_string(image.components);
    return std::nullopt;
}

bool isPlaceable(double from, double to)
{
    return std::isfinite(from) && std::isfinite(to) && std::abs(from) <= kFarthestText &&
           std::abs(to) <= kFarthestText && to - from >= kThinnestText;
}

// The drawing of a page: its image over the whole page, then the text layer
// in render mode 3 (neither filled nor stroked). Whether any word was drawn
// goes to `hasText`, the high bytes of the codes drawn to `highBytes`.
QByteArray pageContent(const PdfPage& page, bool* hasText, std::bitset<256>* highBytes)
{
    QByteArray out;
    out.reserve(256 + qsizetype(page.lines.size()) * 512);
    out.append("q\n");
    appendNumber(out, page.width);
    out.append(" 0 0 ");
    appendNumber(out, page.height);
    out.append(" 0 0 cm\n/Im0 Do\nQ\n");

    constexpr double kAdvance = double(kPdfFontAdvance) / kPdfFontUnitsPerEm;
    *hasText = false;
    struct Placed {
        std::u16string codes;
        double left, right;
    };
    std::vector<Placed> words;
    for (const PdfTextLine& line : page.lines) {
        if (!isPlaceable(line.top, line.bottom))
            continue;
        words.clear();
        for (const PdfWord& word : line.words) {
            if (word.text.empty() || !isPlaceable(word.left, word.right))
                continue;
            words.push_back({fontCodes(word.text), word.left, word.right});
        }
        if (words.empty())
            continue;
        if (!*hasText)
            out.append("BT\n3 Tr\n");
        *hasText = true;

        const double size = double(line.bottom) - line.top;
        const double baseline = double(page.height) - line.bottom;
        out.append("/F0 ");
        appendNumber(out, size);
        out.append(" Tf\n");
        for (size_t i = 0; i < words.size(); ++i) {
            const Placed& word = words[i];
            // Horizontal scaling stretches the word's glyphs to its width;
            // the space after it is stretched alike but ends nowhere that
            // matters, as the next word is placed on its own.
            const double natural = double(word.codes.size()) * kAdvance * size;
            appendNumber(out, 100 * (word.right - word.left) / natural);
            out.append(" Tz\n1 0 0 1 ");
            appendNumber(out, word.left);
            out.append(' ');
            appendNumber(out, baseline);
            out.append(" Tm\n<");
            for (const char16_t code : word.codes) {
                appendHexUnit(out, code);
                highBytes->set(code >> 8);
            }
            if (i + 1 < words.size())
                appendHexUnit(out, u' ');
            out.append("> Tj\n");
        }
    }
    if (*hasText)
        out.append("ET\n");
    return out;
}

// The font's streams, compressed once per process.
struct CompressedFont {
    QByteArray trueType, cidToGidMap;
};

const CompressedFont& compressedFont()
{
    static const CompressedFont font = [] {
        const PdfFontPrograms& programs = pdfFontPrograms();
        return CompressedFont{flate(programs.trueType, 9), flate(programs.cidToGidMap, 9)};
    }();
    return font;
}

} // namespace

PdfBuilder::PdfBuilder(PdfInfo info)
    : m_offsets(kInfo + 1, 0)
{
    // The header, then a comment of bytes above 127 that tells file
    // transfers the file is binary.
    m_file.append("%PDF-1.5\n%\xE2\xE3\xCF\xD3\n");

    beginObject(kCatalog);
    m_file.append("<< /Type /Catalog /Pages 2 0 R >>\nendobj\n");

    beginObject(kInfo);
    m_file.append("<<");
    if (!info.title.empty())
        m_file.append(" /Title " + textString(info.title));
    if (info.created.isValid() && info.created.date().year() >= 0 && info.created.date().year() <= 9999)
        m_file.append(" /CreationDate " + dateString(info.created));
    if (!info.producer.empty())
        m_file.append(" /Producer " + textString(info.producer));
    m_file.append(" >>\nendobj\n");
}

int PdfBuilder::newObject()
{
    m_offsets.push_back(0);
    return int(m_offsets.size()) - 1;
}

void PdfBuilder::beginObject(int number)
{
    m_offsets[size_t(number)] = m_file.size();
    m_file.append(QByteArray::number(number) + " 0 obj\n");
}

void PdfBuilder::writeStream(int number, const QByteArray& entries, const QByteArray& data)
{
    beginObject(number);
    m_file.append("<< /Length " + QByteArray::number(data.size()) + entries + " >>\nstream\n");
    m_file.append(data);
    m_file.append("\nendstream\nendobj\n");
}

int PdfBuilder::font()
{
    if (m_font)
        return m_font;
    const CompressedFont& streams = compressedFont();
    const QByteArray name = "/QuilloInvisible";
    m_font = newObject();
    const int cidFont = newObject(), descriptor = newObject(), program = newObject(), cidToGid = newObject();
    // The map back to text covers the codes of every page, so it is written
    // when the last page is in.
    m_toUnicode = newObject();
    const auto ref = [](int number) { return QByteArray::number(number) + " 0 R"; };

    beginObject(m_font);
    m_file.append("<< /Type /Font /Subtype /Type0 /BaseFont " + name +
                  " /Encoding /Identity-H /DescendantFonts [" + ref(cidFont) + "] /ToUnicode " + ref(m_toUnicode) +
                  " >>\nendobj\n");
    beginObject(cidFont);
    m_file.append("<< /Type /Font /Subtype /CIDFontType2 /BaseFont " + name +
                  " /CIDSystemInfo << /Registry (Quillo) /Ordering (Identity) /Supplement 0 >> /FontDescriptor " +
                  ref(descriptor) + " /DW " + QByteArray::number(kPdfFontAdvance) + " /CIDToGIDMap " +
                  ref(cidToGid) + " >>\nendobj\n");
    beginObject(descriptor);
    m_file.append("<< /Type /FontDescriptor /FontName " + name + " /Flags 4 /FontBBox [0 " +
                  QByteArray::number(kPdfFontDescent) + " " + QByteArray::number(kPdfFontAdvance) + " " +
                  QByteArray::number(kPdfFontAscent) + "] /ItalicAngle 0 /Ascent " +
                  QByteArray::number(kPdfFontAscent) + " /Descent " + QByteArray::number(kPdfFontDescent) +
                  " /CapHeight " + QByteArray::number(kPdfFontAscent) + " /StemV 80 /FontFile2 " + ref(program) +
                  " >>\nendobj\n");
    writeStream(program,
                " /Length1 " + QByteArray::number(pdfFontPrograms().trueType.size()) + " /Filter /FlateDecode",
                streams.trueType);
    writeStream(cidToGid, " /Filter /FlateDecode", streams.cidToGidMap);
    return m_font;
}

std::optional<std::string> PdfBuilder::addPage(const PdfPage& page)
{
    if (std::optional<std::string> problem = pageProblem(page))
        return problem;

    const PdfImage& image = page.image;
    const int imageObject = newObject();
    QByteArray entries = " /Type /XObject /Subtype /Image /Width " + QByteArray::number(image.width) + " /Height " +
                         QByteArray::number(image.height);
    if (image.encoding == PdfImage::Encoding::Jpeg) {
        entries += image.components == 3 ? " /ColorSpace /DeviceRGB" : " /ColorSpace /DeviceGray";
        entries += " /BitsPerComponent 8 /Filter /DCTDecode";
    } else {
        entries += " /ColorSpace /DeviceGray /BitsPerComponent 1 /Filter /CCITTFaxDecode /DecodeParms << /K -1 "
                   "/Columns " + QByteArray::number(image.width) + " /Rows " + QByteArray::number(image.height);
        // PDF's flag speaks of the decoded bits in its grey scale, where 1 is
        // white: data from the usual raster, 1 bits black, needs it unset.
        if (!image.blackIs1)
            entries += " /BlackIs1 true";
        entries += " >>";
    }
    writeStream(imageObject, entries, image.bytes);

    bool hasText = false;
    const QByteArray content = pageContent(page, &hasText, &m_highBytes);
    const int contentObject = newObject();
    writeStream(contentObject, " /Filter /FlateDecode", flate(content));

    const int fontObject = hasText ? font() : 0;
    const int pageObject = newObject();
    beginObject(pageObject);
    m_file.append("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 ");
    appendNumber(m_file, page.width);
    m_file.append(' ');
    appendNumber(m_file, page.height);
    m_file.append("] /Resources << /XObject << /Im0 " + QByteArray::number(imageObject) + " 0 R >>");
    if (fontObject)
        m_file.append(" /Font << /F0 " + QByteArray::number(fontObject) + " 0 R >>");
    m_file.append(" >> /Contents " + QByteArray::number(contentObject) + " 0 R >>\nendobj\n");
    m_pages.push_back(pageObject);
    return std::nullopt;
}

int PdfBuilder::pageCount() const
{
    return int(m_pages.size());
}

QByteArray PdfBuilder::finish() &&
{
    if (m_pages.empty())
        return {};
    if (m_font)
        writeStream(m_toUnicode, " /Filter /FlateDecode", flate(pdfToUnicodeCMap(m_highBytes), 9));
    beginObject(kPageTree);
    m_file.append("<< /Type /Pages /Kids [");
    for (size_t i = 0; i < m_pages.size(); ++i)
        m_file.append((i ? " " : "") + QByteArray::number(m_pages[i]) + " 0 R");
    m_file.append("] /Count " + QByteArray::number(qsizetype(m_pages.size())) + " >>\nendobj\n");

    // The file's identifier: a digest of everything before the table.
    const QByteArray id = QCryptographicHash::hash(m_file, QCryptographicHash::Md5).toHex().toUpper();

    const qint64 table = m_file.size();
    const int size = int(m_offsets.size());
    m_file.append("xref\n0 " + QByteArray::number(size) + "\n0000000000 65535 f \n");
    for (int number = 1; number < size; ++number) {
        char entry[24];
        std::snprintf(entry, sizeof entry, "%010lld 00000 n \n", static_cast<long long>(m_offsets[size_t(number)]));
        m_file.append(entry);
    }
    m_file.append("trailer\n<< /Size " + QByteArray::number(size) + " /Root 1 0 R /Info 3 0 R /ID [<" + id + "> <" +
                  id + ">] >>\nstartxref\n" + QByteArray::number(table) + "\n%%EOF\n");
    return std::move(m_file);
}

bool savePdf(const QByteArray& pdf, const std::string& path, std::string* error)
{
    if (pdf.isEmpty()) {
        if (error)
            *error = path + ": could not be written (the document has no pages)";
        return false;
    }
    return writeFileWhole(pdf, path, error);
}

} // namespace platform
