#pragma once

#include <QByteArray>
#include <QDateTime>

#include <bitset>
#include <optional>
#include <string>
#include <vector>

// PDF files of scanned pages: each page is one image filling the page, with
// an invisible text layer over it that viewers select, search and copy. The
// writer knows images already encoded and words already placed; what they
// show is the caller's business.
namespace platform {

// An image already encoded for PDF by the caller.
struct PdfImage {
    enum class Encoding {
        Jpeg,    // a whole JPEG file (baseline or progressive, 8 bits a sample)
        CcittG4, // raw CCITT group 4 data, as in the strip of a group 4 TIFF
    };
    Encoding encoding = Encoding::Jpeg;
    int width = 0, height = 0; // pixels
    int components = 1;        // Jpeg: 1 (grey) or 3 (RGB); CcittG4: 1
    // CcittG4 only: the raster that was encoded has its 1 bits black, as a
    // group 4 TIFF usually has (white is zero). PDF's own flag of that name
    // speaks of the decoded bits in its grey scale, where 1 is white: it is
    // set only for data encoded from a raster whose 0 bits are black.
    bool blackIs1 = true;
    QByteArray bytes;
};

// One word of the text layer: UTF-8 (invalid bytes and control characters
// become U+FFFD, as do characters beyond U+FFFF), and its left and right
// edges in points from the page's left edge.
struct PdfWord {
    std::string text;
    float left = 0, right = 0;
};

// One line of words, its top and bottom edges in points from the page's TOP
// edge. Its words are drawn at the line's height, their baseline on its
// bottom edge, each stretched to span exactly its left..right; a space
// follows every word but the last, so a copied line reads with spaces.
struct PdfTextLine {
    float top = 0, bottom = 0;
    std::vector<PdfWord> words;
};

struct PdfPage {
    float width = 0, height = 0; // points (1/72 inch); the image fills the whole page
    PdfImage image;
    std::vector<PdfTextLine> lines; // the invisible text layer, in reading order
};

struct PdfInfo {
    std::string title;     // UTF-8; none when empty
    QDateTime created;     // none when invalid
    std::string producer = "Quillo";
};

// Builds one PDF in memory, page by page: each page is written out as it is
// added, so nothing of a page is stored twice (one image object per page);
// the font of the text layer is written once, with the first page that has
// words, and its map back to text, covering only the parts of Unicode the
// words use, at the end. Move-only.
class PdfBuilder {
public:
    explicit PdfBuilder(PdfInfo info);
    PdfBuilder(PdfBuilder&&) noexcept = default;
    PdfBuilder& operator=(PdfBuilder&&) noexcept = default;
    PdfBuilder(const PdfBuilder&) = delete;
    PdfBuilder& operator=(const PdfBuilder&) = delete;

    // Adds `page` after the others. A page that cannot be drawn (a size that
    // is not a number or outside 3 to 14400 points a side; an image with no
    // pixels or no bytes, components other than its encoding allows, or a
    // JPEG whose own header disagrees with the size and components given) is
    // not added: the reason, in one line. Text that cannot be placed (a line
    // or word without a positive, finite extent within 32767 points, a word
    // with no text) is left out of the layer; the page is still added.
    [[nodiscard]] std::optional<std::string> addPage(const PdfPage& page);
    int pageCount() const;

    // The whole file. A builder without pages gives an empty array, which is
    // no PDF: there is nothing a viewer could show.
    QByteArray finish() &&;

private:
    int newObject();
    void beginObject(int number);
    void writeStream(int number, const QByteArray& entries, const QByteArray& data);
    int font();

    QByteArray m_file;
    std::vector<qint64> m_offsets; // of each object, by number; 0 is never used
    std::vector<int> m_pages;
    int m_font = 0;
    int m_toUnicode = 0;
    std::bitset<256> m_highBytes; // of every code the text layer draws
};

// Writes the built PDF through writeFileWhole: the file is replaced whole or
// not at all; a device or a pipe is written into. False with one line naming
// the path on failure (an empty `pdf`, from a builder without pages, too).
bool savePdf(const QByteArray& pdf, const std::string& path, std::string* error);

} // namespace platform
