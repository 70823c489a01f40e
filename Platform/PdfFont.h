#pragma once

#include <QByteArray>

#include <bitset>

// The font of a PDF's invisible text layer. Its glyphs draw nothing: the
// words laid over a page's image can be selected, searched and copied in any
// viewer, but never cover the image. Every character code is one UTF-16 code
// unit and names itself as a glyph identifier (CID); every CID is drawn with
// the one blank glyph and maps back to its own code unit for copying.
namespace platform {

// The font's design, in units of its em square. Every glyph advances half an
// em, so a word of n glyphs at size s spans n * s / 2 before it is stretched.
constexpr int kPdfFontUnitsPerEm = 1000;
constexpr int kPdfFontAdvance = 500;
// From the baseline, one em up and (almost) nothing down, so a line drawn at
// its height as the font size with its baseline at its bottom edge covers
// exactly its box in a text extractor. A descent of zero would read as "no
// descent given" and be replaced by a default, hence one unit.
constexpr int kPdfFontAscent = 1000;
constexpr int kPdfFontDescent = -1;

// The glyph every character is drawn with (glyph 0 is the required
// "missing glyph", also blank).
constexpr int kPdfBlankGlyph = 1;

// The font's parts, uncompressed; each is built once per process and shared.
struct PdfFontPrograms {
    // A TrueType font program with two empty glyphs, for FontFile2.
    QByteArray trueType;
    // Two bytes per CID from 0 to 0xFFFF, big-endian: every CID to the blank
    // glyph.
    QByteArray cidToGidMap;
};

const PdfFontPrograms& pdfFontPrograms();

// The CMap that maps each CID back to the same UTF-16 code unit, for every
// code whose high byte is set in `highBytes` (the document's text names
// those) and for the space. Surrogates are never codes, nor are the control
// characters below the space.
QByteArray pdfToUnicodeCMap(const std::bitset<256>& highBytes);

} // namespace platform
