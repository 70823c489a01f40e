#include "Platform/PdfFont.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <vector>

namespace platform {

namespace {

// TrueType is big-endian throughout; every field below is written in the
// order the font format lays it out.
void appendUshort(QByteArray& out, std::uint16_t value)
{
    out.append(char(value >> 8));
    out.append(char(value & 0xff));
}

void appendShort(QByteArray& out, std::int16_t value)
{
    appendUshort(out, std::uint16_t(value));
}

void appendUlong(QByteArray& out, std::uint32_t value)
{
    appendUshort(out, std::uint16_t(value >> 16));
    appendUshort(out, std::uint16_t(value & 0xffff));
}

// The sum of a table's big-endian 32-bit words, the last one padded with
// zeros, as the table directory and the font's own checksum need it.
std::uint32_t tableChecksum(const QByteArray& table)
{
    std::uint32_t sum = 0;
    for (qsizetype i = 0; i < table.size(); i += 4) {
        std::uint32_t word = 0;
        for (int k = 0; k < 4; ++k)
            word = (word << 8) | (i + k < table.size() ? std::uint8_t(table[i + k]) : 0u);
        sum += word;
    }
    return sum;
}

constexpr int kGlyphCount = 2;

QByteArray headTable()
{
    QByteArray t;
    appendUlong(t, 0x00010000); // version 1.0
    appendUlong(t, 0x00010000); // font revision
    appendUlong(t, 0);          // checksum adjustment, filled in once the font is whole
    appendUlong(t, 0x5F0F3CF5); // magic number
    appendUshort(t, 0x0003);    // baseline at y = 0, left side bearing at x = 0
    appendUshort(t, kPdfFontUnitsPerEm);
    appendUlong(t, 0); // created (64-bit seconds)
    appendUlong(t, 0);
    appendUlong(t, 0); // modified
    appendUlong(t, 0);
    appendShort(t, 0); // bounding box of all glyphs: xMin, yMin, xMax, yMax
    appendShort(t, kPdfFontDescent);
    appendShort(t, kPdfFontAdvance);
    appendShort(t, kPdfFontAscent);
    appendUshort(t, 0); // style: regular
    appendUshort(t, 8); // smallest readable size in pixels
    appendShort(t, 2);  // direction hint: left to right, with neutrals
    appendShort(t, 0);  // short offsets in loca
    appendShort(t, 0);  // glyph data format
    return t;
}

QByteArray hheaTable()
{
    QByteArray t;
    appendUlong(t, 0x00010000);
    appendShort(t, kPdfFontAscent);
    appendShort(t, kPdfFontDescent);
    appendShort(t, 0);                 // line gap
    appendUshort(t, kPdfFontAdvance);  // largest advance
    appendShort(t, 0);                 // smallest left side bearing
    appendShort(t, 0);                 // smallest right side bearing
    appendShort(t, 0);                 // largest extent
    appendShort(t, 1);                 // caret slope rise: upright
    appendShort(t, 0);                 // caret slope run
    appendShort(t, 0);                 // caret offset
    for (int reserved = 0; reserved < 4; ++reserved)
        appendShort(t, 0);
    appendShort(t, 0);                 // metric data format
    appendUshort(t, kGlyphCount);      // advances given for every glyph
    return t;
}

QByteArray maxpTable()
{
    QByteArray t;
    appendUlong(t, 0x00010000); // version 1.0, as outlines in glyf need
    appendUshort(t, kGlyphCount);
    // Points, contours, composite points and contours: none.
    for (int i = 0; i < 4; ++i)
        appendUshort(t, 0);
    appendUshort(t, 2); // zones: no twilight zone
    // Twilight points, storage, function and instruction definitions, stack,
    // instructions, components and their depth: none.
    for (int i = 0; i < 8; ++i)
        appendUshort(t, 0);
    return t;
}

QByteArray hmtxTable()
{
    QByteArray t;
    for (int glyph = 0; glyph < kGlyphCount; ++glyph) {
        appendUshort(t, kPdfFontAdvance);
        appendShort(t, 0); // left side bearing
    }
    return t;
}

QByteArray locaTable()
{
    // Every glyph starts and ends at offset 0: no outline at all.
    QByteArray t;
    for (int i = 0; i <= kGlyphCount; ++i)
        appendUshort(t, 0);
    return t;
}

QByteArray glyfTable()
{
    // No glyph has data, but some readers take a table of length zero for a
    // missing one, and the font for one without outlines that cannot be
    // scaled; one word of padding keeps the table there.
    return QByteArray(4, '\0');
}

QByteArray trueTypeProgram()
{
    struct Table {
        const char* tag;
        QByteArray data;
    };
    // In the order of their tags, as the table directory must list them.
    const std::array<Table, 6> tables = {{
        {"glyf", glyfTable()},
        {"head", headTable()},
        {"hhea", hheaTable()},
        {"hmtx", hmtxTable()},
        {"loca", locaTable()},
        {"maxp", maxpTable()},
    }};
    const int count = int(tables.size());
    int power = 1, log2 = 0;
    while (power * 2 <= count) {
        power *= 2;
        ++log2;
    }

    QByteArray font;
    appendUlong(font, 0x00010000); // TrueType outlines
    appendUshort(font, std::uint16_t(count));
    appendUshort(font, std::uint16_t(power * 16)); // search range
    appendUshort(font, std::uint16_t(log2));       // entry selector
    appendUshort(font, std::uint16_t(count * 16 - power * 16));

    qsizetype offset = font.size() + count * 16;
    qsizetype headOffset = 0;
    for (const Table& table : tables) {
        font.append(table.tag, 4);
        appendUlong(font, tableChecksum(table.data));
        appendUlong(font, std::uint32_t(offset));
        appendUlong(font, std::uint32_t(table.data.size()));
        if (QByteArrayView(table.tag) == "head")
            headOffset = offset;
        offset += (table.data.size() + 3) / 4 * 4;
    }
    for (const Table& table : tables) {
        font.append(table.data);
        font.append(QByteArray((4 - table.data.size() % 4) % 4, '\0'));
    }

    // The whole font sums to a fixed number once its adjustment is in place.
    const std::uint32_t adjustment = 0xB1B0AFBAu - tableChecksum(font);
    for (int k = 0; k < 4; ++k)
        font[headOffset + 8 + k] = char(adjustment >> (24 - 8 * k));
    return font;
}

QByteArray cidToGidMap()
{
    QByteArray map;
    map.reserve(0x10000 * 2);
    for (int cid = 0; cid < 0x10000; ++cid)
        appendUshort(map, kPdfBlankGlyph);
    return map;
}

} // namespace

const PdfFontPrograms& pdfFontPrograms()
{
    static const PdfFontPrograms programs{trueTypeProgram(), cidToGidMap()};
    return programs;
}

// One range for each high byte, in blocks of at most 100 ranges as CMap
// readers expect.
QByteArray pdfToUnicodeCMap(const std::bitset<256>& highBytes)
{
    QByteArray cmap = "/CIDInit /ProcSet findresource begin\n"
                      "12 dict begin\n"
                      "begincmap\n"
                      "/CIDSystemInfo << /Registry (Quillo) /Ordering (UCS) /Supplement 0 >> def\n"
                      "/CMapName /Quillo-Identity-UCS def\n"
                      "/CMapType 2 def\n"
                      "1 begincodespacerange\n"
                      "<0000> <FFFF>\n"
                      "endcodespacerange\n";
    std::vector<int> highs;
    for (int high = 0; high < 0x100; ++high)
        if ((high == 0 || highBytes.test(size_t(high))) && (high < 0xD8 || high > 0xDF))
            highs.push_back(high);
    for (size_t from = 0; from < highs.size(); from += 100) {
        const size_t to = std::min(highs.size(), from + 100);
        cmap.append(QByteArray::number(qsizetype(to - from)) + " beginbfrange\n");
        for (size_t i = from; i < to; ++i) {
            const int first = highs[i] == 0 ? 0x20 : highs[i] << 8;
            char line[32];
            std::snprintf(line, sizeof line, "<%04X> <%04X> <%04X>\n", first, (highs[i] << 8) | 0xff, first);
            cmap.append(line);
        }
        cmap.append("endbfrange\n");
    }
    cmap.append("endcmap\n"
                "CMapName currentdict /CMap defineresource pop\n"
                "end\n"
                "end\n");
    return cmap;
}

} // namespace platform
