#pragma once

// Made-up phone photos of printed pages whose text is known, for the tests of
// page modes and text recognition and for the document benchmark. A page is
// laid out once in points (the same words and line breaks at any resolution),
// printed flat at a chosen pixels-per-inch, and then photographed: laid with a
// mild perspective through a pinhole camera onto a plain dark or wooden desk,
// under a gentle gradient of light, with a little noise. The same seed always
// gives the same page and the same photo (within one build: where one
// expression draws several words, the compiler picks the order).
//
// Papers: a letter (8.5 x 11 in) and an A4 page (210 x 297 mm), full of text as
// real ones are; a receipt (80 mm wide, about 200 mm long, small monospace
// print); a business card (85.6 x 54 mm, landscape, a few large lines).
// Knobs: a saturated red block (a logo) for the colour tests, and dim light
// (faint print on a grey page) for the black-and-white threshold.
//
// Fonts are DejaVu Sans, Serif and Sans Mono; a QGuiApplication must exist.

#include "Platform/Geometry.h"

#include <QFont>
#include <QFontDatabase>
#include <QFontMetricsF>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>
#include <QTransform>

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace textphotos {

enum class Paper { Letter, A4, Receipt, Card };
enum class Desk { Dark, Wood };

inline const char* paperName(Paper paper)
{
    switch (paper) {
    case Paper::Letter: return "letter";
    case Paper::A4: return "a4";
    case Paper::Receipt: return "receipt";
    case Paper::Card: return "card";
    }
    return "?";
}

// The paper's size in points (1/72 in), width first; a card lies landscape.
inline QSizeF paperPoints(Paper paper)
{
    const double mm = 72.0 / 25.4;
    switch (paper) {
    case Paper::Letter: return {8.5 * 72, 11 * 72};
    case Paper::A4: return {210 * mm, 297 * mm};
    case Paper::Receipt: return {80 * mm, 200 * mm}; // the length follows the items: see layout()
    case Paper::Card: return {85.6 * mm, 54 * mm};
    }
    return {};
}

// What is printed besides the text.
struct Print {
    bool colourBlock = false; // a saturated red logo block near the top
    bool faint = false;       // grey print, as from a tired printer
};

struct FlatPage {
    QImage pixels;     // Format_RGB32, white paper, the page edge to edge
    std::string text;  // the printed lines in reading order, joined by '\n'
    Paper paper = Paper::Letter;
    double ratio = 1;  // the paper's true width / height
};

struct Recipe {
    std::uint32_t seed = 1;
    Paper paper = Paper::Letter;
    int width = 1200;  // the photo's size in pixels
    int height = 900;
    Desk desk = Desk::Dark;
    Print print;
    bool dim = false;  // dim light: the page comes out grey, the print faint

    // A phone-sized photo: 2250 x 3000, or 3000 x 2250 for a card.
    static Recipe phone(Paper paper, std::uint32_t seed, Desk desk = Desk::Dark)
    {
        Recipe r;
        r.seed = seed;
        r.paper = paper;
        r.width = paper == Paper::Card ? 3000 : 2250;
        r.height = paper == Paper::Card ? 2250 : 3000;
        r.desk = desk;
        return r;
    }
};

struct Photo {
    QImage pixels;             // Format_RGB32
    platform::Quad corners{};  // the page's corners in the photo (pixel edges), top-left first, clockwise
    std::string text;          // as FlatPage::text
    Paper paper = Paper::Letter;
    double ratio = 1;          // the paper's true width / height
};

namespace detail {

// Draws from the generator directly, never through the standard
// distributions, whose results differ between standard libraries: a seed gives
// the same page everywhere.
struct Dice {
    std::mt19937 engine;
    explicit Dice(std::seed_seq&& seeds) : engine(seeds) {}
    std::size_t below(std::size_t n) { return std::size_t(engine()) % n; }
    int between(int lo, int hi) { return lo + int(below(std::size_t(hi - lo + 1))); }
    double unit() { return double(engine() >> 8) / double(1u << 24); }
    double range(double lo, double hi) { return lo + (hi - lo) * unit(); }
    template <std::size_t N> const char* pick(const char* const (&words)[N]) { return words[below(N)]; }
};

// ---------------------------------------------------------------------------
// The words. Plain English sentences with numbers and dates, only characters a
// page of print holds without doubt (no quotes, no dashes of several kinds).

inline const char* const kSubjects[] = {
    "The committee", "Our team", "The board", "Our supplier", "The council", "The project group",
    "Your account manager", "The library", "The new office", "Each department", "The finance team",
    "Our driver", "The school", "The landlord", "The museum", "The planning office", "Our engineers",
};
inline const char* const kVerbs[] = {
    "will review", "has approved", "plans to extend", "expects to finish", "would like to discuss",
    "has received", "will publish", "is preparing", "agreed to support", "must confirm", "has checked",
    "will deliver", "hopes to improve", "asked us to change", "is still waiting for", "will send you",
};
inline const char* const kObjects[] = {
    "the annual budget", "the delivery schedule", "the revised contract", "the spring newsletter",
    "the garden project", "the training plan", "the safety report", "the new price list",
    "the meeting notes", "the repair work", "the parking permits", "the opening hours",
    "the heating system", "the insurance claim", "the rental agreement", "the staff survey",
    "the shared kitchen", "the monthly invoice", "the visitor guide", "the roof repairs",
};
inline const char* const kWhen[] = {
    "before the end of the month", "next week", "in the autumn", "after the holiday", "early next year",
    "on Monday morning", "within two weeks", "this summer", "before the next meeting", "by the end of June",
    "later this year", "as soon as possible",
};
inline const char* const kClauses[] = {
    "and we will send a copy to every member", "so that nobody is left waiting",
    "although some details may still change", "as we agreed at the last meeting", "if the weather allows",
    "because several people asked for it", "and the results will be shared with you",
    "while the old building is closed", "so please keep this letter for your records",
    "unless we hear otherwise from you", "which should make the work much easier",
};
inline const char* const kPlurals[] = {
    "letters", "parcels", "visitors", "orders", "requests", "members", "tickets", "invoices", "books",
    "chairs", "boxes", "replies", "students", "bicycles",
};
inline const char* const kPlaces[] = {
    "the north office", "our main store", "the city centre", "the old station", "the town hall",
    "the river site", "the west wing", "the new depot",
};
inline const char* const kMonths[] = {
    "January", "February", "March", "April", "May", "June", "July", "August", "September", "October",
    "November", "December",
};
inline const char* const kRequests[] = {
    "return the signed form", "reply to this letter", "send us your new address", "confirm the date",
    "pay the remaining amount", "check the enclosed list", "call the office", "bring your membership card",
};
// Women's names in the first half, men's in the second, so a letter's "Ms"
// or "Mr" matches the name.
inline const char* const kFirstNames[] = {
    "Helen", "Sarah", "Laura", "Emma", "Alice", "Grace", "Clara", "Ruth",
    "Daniel", "Thomas", "Peter", "James", "Robert", "Martin", "Simon", "Oliver",
};
inline const char* const kLastNames[] = {
    "Brooks", "Hale", "Morgan", "Fletcher", "Turner", "Walsh", "Parker", "Bennett", "Carter", "Hughes",
    "Marsh", "Lowe", "Baxter", "Grant", "Palmer", "Reed",
};
inline const char* const kCompanies[] = {
    "Northfield Garden Supplies", "Harbour Light Studio", "Riverside Housing Trust", "Oakwood Print Works",
    "Green Valley Farm Shop", "Bright Street Dental Care", "Millbrook Cycle Repairs", "Stonebridge Books",
    "Westgate Community Centre", "Hilltop Building Services",
};
inline const char* const kStreets[] = {
    "Mill Lane", "Station Road", "Church Street", "Orchard Road", "Quay Street", "High Street",
    "Park Avenue", "Bridge Road", "Market Square", "Elm Grove",
};
inline const char* const kTowns[] = {
    "Ashford", "Westbury", "Millbrook", "Kingsley", "Redhill", "Fairview", "Oakham", "Brampton",
};
inline const char* const kRoles[] = {
    "Office Manager", "Senior Designer", "Project Leader", "Head of Sales", "Chief Engineer",
    "Customer Adviser", "Finance Director", "Studio Assistant",
};
inline const char* const kTitles[] = {
    "Annual Report on Water Use", "Notes from the Spring Meeting", "Plans for the New Library",
    "Review of the Delivery Service", "Guide to the Community Garden", "Summary of the Staff Survey",
    "Proposal for Safer Cycling", "Update on the Roof Repairs",
};
inline const char* const kHeadings[] = {
    "Background", "What we found", "Costs and timing", "Next steps", "Who is involved", "Open questions",
};
inline const char* const kItems[] = {
    "APPLES 1KG", "BREAD WHOLEMEAL", "MILK 2L", "EGGS 12", "COFFEE BEANS", "RICE 500G", "TOMATOES",
    "BUTTER", "CHEESE MILD", "ORANGE JUICE", "PASTA", "OLIVE OIL", "TEA BAGS 80", "BANANAS", "YOGURT",
    "SOAP BAR", "PAPER TOWELS", "CARROTS", "ONIONS", "HONEY JAR", "OATS 1KG", "FLOUR 1.5KG",
};

inline std::string number(Dice& dice, int lo, int hi) { return std::to_string(dice.between(lo, hi)); }

inline std::string money(int cents)
{
    std::string whole = std::to_string(cents / 100);
    for (int i = int(whole.size()) - 3; i > 0; i -= 3)
        whole.insert(std::size_t(i), ",");
    const int rest = cents % 100;
    return whole + "." + (rest < 10 ? "0" : "") + std::to_string(rest);
}

inline std::string date(Dice& dice)
{
    return number(dice, 1, 28) + " " + dice.pick(kMonths) + " " + number(dice, 2019, 2025);
}

inline std::string phoneNumber(Dice& dice)
{
    return "0" + number(dice, 1100, 1999) + " " + number(dice, 100, 999) + " " + number(dice, 1000, 9999);
}

inline std::string lowered(std::string s)
{
    if (!s.empty() && s[0] >= 'A' && s[0] <= 'Z')
        s[0] = char(s[0] - 'A' + 'a');
    return s;
}

inline std::string sentence(Dice& dice)
{
    switch (dice.below(7)) {
    case 0:
        return std::string(dice.pick(kSubjects)) + " " + dice.pick(kVerbs) + " " + dice.pick(kObjects) + " " +
               dice.pick(kWhen) + ".";
    case 1:
        return std::string(dice.pick(kSubjects)) + " " + dice.pick(kVerbs) + " " + dice.pick(kObjects) + " " +
               dice.pick(kWhen) + ", " + dice.pick(kClauses) + ".";
    case 2: {
        const int all = dice.between(12, 480);
        return "We received " + std::to_string(all) + " " + dice.pick(kPlurals) + " from " + dice.pick(kPlaces) +
               " and " + std::to_string(dice.between(1, all)) + " of them arrived on time.";
    }
    case 3:
        return "The total cost came to $" + money(dice.between(12000, 2500000)) + ", about " +
               number(dice, 2, 30) + " percent " + (dice.below(2) ? "more" : "less") + " than last year.";
    case 4:
        return std::string("Please ") + dice.pick(kRequests) + " by " + number(dice, 1, 28) + " " +
               dice.pick(kMonths) + ".";
    case 5:
        return std::string("In ") + dice.pick(kMonths) + ", " + lowered(dice.pick(kSubjects)) + " " +
               dice.pick(kVerbs) + " " + dice.pick(kObjects) + ".";
    default:
        return std::string("About ") + number(dice, 20, 900) + " " + dice.pick(kPlurals) + " came through " +
               dice.pick(kPlaces) + " on " + number(dice, 1, 28) + " " + dice.pick(kMonths) + ", " +
               dice.pick(kClauses) + ".";
    }
}

inline int wordCount(const std::string& text)
{
    int words = 0;
    bool inWord = false;
    for (const char c : text) {
        const bool space = c == ' ' || c == '\n';
        words += !space && !inWord;
        inWord = !space;
    }
    return words;
}

// Paragraphs of 3 to 6 sentences, about `words` words in all.
inline std::vector<std::string> paragraphs(Dice& dice, int words)
{
    std::vector<std::string> out;
    int total = 0;
    while (total < words) {
        std::string paragraph;
        const int sentences = dice.between(3, 6);
        for (int i = 0; i < sentences && total < words; ++i) {
            const std::string s = sentence(dice);
            paragraph += (paragraph.empty() ? "" : " ") + s;
            total += wordCount(s);
        }
        out.push_back(paragraph);
    }
    return out;
}

// Drops the last sentence, and the last paragraph when it is left empty.
inline void shorten(std::vector<std::string>& text)
{
    const std::size_t end = text.back().rfind(". ");
    if (end == std::string::npos)
        text.pop_back();
    else
        text.back().resize(end + 1);
}

// ---------------------------------------------------------------------------
// The layout, in points from the paper's top-left corner.

enum class Face { Sans, Serif, Mono };

struct Style {
    Face face = Face::Sans;
    double points = 10;
    bool bold = false;
};

struct Line {
    Style style;
    double x = 0;        // left end
    double baseline = 0;
    std::string text;
};

struct Layout {
    Paper paper = Paper::Letter;
    QSizeF size;                 // points
    std::vector<Line> lines;     // in reading order
    std::optional<QRectF> block; // the red logo, points
    std::vector<QLineF> rules;   // thin printed rules (a receipt's), points
    int ink = 0x20;              // grey level of the print
};

// The fonts are registered from their files when the font database does not
// know them, so a bare offscreen platform prints with them too.
inline QString family(Face face)
{
    static const bool registered = [] {
        const char* const files[] = {"DejaVuSans.ttf", "DejaVuSans-Bold.ttf", "DejaVuSerif.ttf",
                                     "DejaVuSerif-Bold.ttf", "DejaVuSansMono.ttf", "DejaVuSansMono-Bold.ttf"};
        if (!QFontDatabase::families().contains(QStringLiteral("DejaVu Sans")))
            for (const char* file : files)
                QFontDatabase::addApplicationFont(QStringLiteral("/usr/share/fonts/truetype/dejavu/") + file);
        return true;
    }();
    (void)registered;
    switch (face) {
    case Face::Sans: return QStringLiteral("DejaVu Sans");
    case Face::Serif: return QStringLiteral("DejaVu Serif");
    case Face::Mono: return QStringLiteral("DejaVu Sans Mono");
    }
    return {};
}

// Unhinted, so that widths scale exactly with the size and a line measured in
// points fits at every resolution.
inline QFont font(const Style& style)
{
    QFont f(family(style.face));
    f.setBold(style.bold);
    f.setHintingPreference(QFont::PreferNoHinting);
    f.setKerning(false);
    // Letters one by one, never joined into ligatures: the printed text is
    // then exactly the characters of the known text.
    f.setStyleStrategy(QFont::StyleStrategy(QFont::PreferAntialias | QFont::PreferNoShaping));
    return f;
}

// Text is measured, and its outlines made, at this size in pixels, and scaled.
constexpr int kMeasuredPixels = 1000;

// The width of `text` in points.
inline double advance(const Style& style, const std::string& text)
{
    QFont f = font(style);
    f.setPixelSize(kMeasuredPixels);
    return QFontMetricsF(f).horizontalAdvance(QString::fromStdString(text)) * style.points / kMeasuredPixels;
}

// Writes `paragraph` as lines of at most `width` points from (x, baseline),
// and returns the baseline after the last line.
inline double wrap(Layout& layout, const std::string& paragraph, const Style& style, double x, double baseline,
                   double width, double leading)
{
    std::string line;
    std::size_t start = 0;
    while (start < paragraph.size()) {
        std::size_t end = paragraph.find(' ', start);
        if (end == std::string::npos)
            end = paragraph.size();
        const std::string word = paragraph.substr(start, end - start);
        const std::string longer = line.empty() ? word : line + " " + word;
        if (!line.empty() && advance(style, longer) > width) {
            layout.lines.push_back({style, x, baseline, line});
            baseline += leading;
            line = word;
        } else {
            line = longer;
        }
        start = end + 1;
    }
    if (!line.empty()) {
        layout.lines.push_back({style, x, baseline, line});
        baseline += leading;
    }
    return baseline;
}

inline double bottomOf(const Layout& layout)
{
    return layout.lines.empty() ? 0 : layout.lines.back().baseline;
}

inline Layout letter(Dice& dice, const Print& print)
{
    Layout page;
    page.paper = Paper::Letter;
    page.size = paperPoints(Paper::Letter);
    const double margin = 72;
    const double width = page.size.width() - 2 * margin;
    const Face face = dice.below(2) ? Face::Serif : Face::Sans;
    const Style body{face, face == Face::Serif ? 11 : 10.5, false};
    const Style small{face, 9, false};
    const double leading = body.points * 1.32;
    if (print.colourBlock)
        page.block = QRectF(page.size.width() - margin - 90, margin - 18, 90, 48);

    const std::string company = dice.pick(kCompanies);
    const std::string town = dice.pick(kTowns);
    double y = margin;
    page.lines.push_back({{face, 16, true}, margin, y, company});
    y += 18;
    page.lines.push_back({small, margin, y, number(dice, 2, 98) + " " + dice.pick(kStreets) + ", " + town});
    y += 12;
    page.lines.push_back({small, margin, y, "Telephone " + phoneNumber(dice)});
    y += 36;
    page.lines.push_back({body, margin, y, date(dice)});
    y += leading * 1.6;
    const std::string reader = dice.pick(kLastNames);
    const bool missus = dice.below(2);
    const char* first = kFirstNames[dice.below(8) + (missus ? 0 : 8)];
    page.lines.push_back({body, margin, y, std::string(missus ? "Ms " : "Mr ") + first + " " + reader});
    y += leading;
    page.lines.push_back({body, margin, y, number(dice, 2, 98) + " " + dice.pick(kStreets)});
    y += leading;
    page.lines.push_back({body, margin, y, dice.pick(kTowns)});
    y += leading * 1.8;
    page.lines.push_back({body, margin, y, std::string("Dear ") + (missus ? "Ms " : "Mr ") + reader + ","});
    y += leading * 1.5;

    // The body fills what the closing leaves: sentences are dropped from the
    // end while they would run into the bottom margin.
    const double closing = leading * 2 + 36 + leading * 2;
    std::vector<std::string> text = paragraphs(dice, dice.between(330, 410));
    const std::size_t fixed = page.lines.size();
    for (;;) {
        page.lines.resize(fixed);
        double at = y;
        for (const std::string& p : text)
            at = wrap(page, p, body, margin, at, width, leading) + leading * 0.6;
        if (at + closing <= page.size.height() - margin || text.size() == 1) {
            y = at;
            break;
        }
        shorten(text);
    }
    y += leading * 0.4;
    page.lines.push_back({body, margin, y, "Yours sincerely,"});
    y += leading + 36;
    page.lines.push_back({body, margin, y, std::string(dice.pick(kFirstNames)) + " " + dice.pick(kLastNames)});
    y += leading;
    page.lines.push_back({body, margin, y, dice.pick(kRoles)});
    return page;
}

inline Layout a4(Dice& dice, const Print& print)
{
    Layout page;
    page.paper = Paper::A4;
    page.size = paperPoints(Paper::A4);
    const double margin = 25 * 72 / 25.4;
    const double width = page.size.width() - 2 * margin;
    const Face face = dice.below(2) ? Face::Sans : Face::Serif;
    const Style body{face, 10.5, false};
    const Style heading{face, 12, true};
    const double leading = body.points * 1.35;
    if (print.colourBlock)
        page.block = QRectF(page.size.width() - margin - 80, margin - 14, 80, 44);

    double y = margin + 4;
    // The title keeps clear of the block.
    y = wrap(page, dice.pick(kTitles), {face, 17, true}, margin, y, width - (page.block ? 96 : 0), 22);
    page.lines.push_back({{face, 9.5, false}, margin, y - 4,
                          std::string("Prepared by ") + dice.pick(kFirstNames) + " " + dice.pick(kLastNames) +
                              " on " + date(dice)});
    y += leading * 2;

    std::vector<std::string> text = paragraphs(dice, dice.between(350, 420));
    std::vector<const char*> headings;
    for (std::size_t i = 0; i < text.size(); ++i)
        headings.push_back(kHeadings[(i + std::size_t(dice.below(6))) % 6]);
    const std::size_t fixed = page.lines.size();
    for (;;) {
        page.lines.resize(fixed);
        double at = y;
        for (std::size_t i = 0; i < text.size(); ++i) {
            if (i % 2 == 0) {
                page.lines.push_back({heading, margin, at, headings[i]});
                at += leading * 1.3;
            }
            at = wrap(page, text[i], body, margin, at, width, leading) + leading * 0.7;
        }
        if (at <= page.size.height() - margin || text.size() == 1)
            break;
        shorten(text);
    }
    return page;
}

inline Layout receipt(Dice& dice, const Print& print)
{
    Layout page;
    page.paper = Paper::Receipt;
    const double mm = 72 / 25.4;
    const double width = 80 * mm;
    const double margin = 5 * mm;
    const Style mono{Face::Mono, 8.5, false};
    const double column = advance(mono, "0");
    const int columns = int((width - 2 * margin) / column);
    const double leading = mono.points * 1.45;
    auto centred = [&](const Style& style, const std::string& text) {
        return margin + std::max(0.0, (width - 2 * margin - advance(style, text)) / 2);
    };
    auto priced = [&](const std::string& name, int cents) {
        const std::string price = money(cents);
        return name + std::string(std::size_t(std::max(1, columns - int(name.size() + price.size()))), ' ') + price;
    };

    double y = margin + 6;
    if (print.colourBlock) {
        page.block = QRectF(width / 2 - 30, y - 2, 60, 30);
        y += 44;
    }
    std::string shop = dice.pick(kCompanies);
    for (char& c : shop)
        c = char(std::toupper(static_cast<unsigned char>(c)));
    const Style title{Face::Mono, 10, true};
    if (advance(title, shop) > width - 2 * margin)
        shop = shop.substr(0, shop.rfind(' '));
    page.lines.push_back({title, centred(title, shop), y, shop});
    y += leading * 1.3;
    const std::string street = number(dice, 2, 98) + " " + dice.pick(kStreets) + ", " + dice.pick(kTowns);
    page.lines.push_back({mono, centred(mono, street), y, street});
    y += leading;
    const std::string phone = "Tel " + phoneNumber(dice);
    page.lines.push_back({mono, centred(mono, phone), y, phone});
    y += leading * 1.4;
    const int day = dice.between(1, 28);
    const int month = dice.between(1, 12);
    auto two = [](int v) { return std::string(v < 10 ? "0" : "") + std::to_string(v); };
    const std::string when = number(dice, 2019, 2025) + "-" + two(month) + "-" + two(day) + " " +
                             two(dice.between(8, 20)) + ":" + two(dice.between(0, 59));
    page.lines.push_back({mono, margin, y, when + "  Till " + number(dice, 1, 9)});
    y += leading * 0.7;
    page.rules.push_back({margin, y, width - margin, y});
    y += leading * 1.1;

    // Items until the receipt is about 200 mm long.
    const int items = dice.between(10, 15);
    int total = 0;
    for (int i = 0; i < items; ++i) {
        const int cents = dice.between(45, 1899);
        total += cents;
        page.lines.push_back({mono, margin, y, priced(dice.pick(kItems), cents)});
        y += leading;
    }
    y -= leading * 0.3;
    page.rules.push_back({margin, y, width - margin, y});
    y += leading * 1.1;
    const int tax = total / 20;
    page.lines.push_back({mono, margin, y, priced("SUBTOTAL", total)});
    y += leading;
    page.lines.push_back({mono, margin, y, priced("TAX 5%", tax)});
    y += leading;
    page.lines.push_back({{Face::Mono, 8.5, true}, margin, y, priced("TOTAL", total + tax)});
    y += leading;
    page.lines.push_back({mono, margin, y, priced("CARD", total + tax)});
    y += leading * 1.6;
    page.lines.push_back({mono, margin, y, "ITEMS " + std::to_string(items)});
    y += leading * 2;
    const std::string thanks = "THANK YOU FOR SHOPPING WITH US";
    page.lines.push_back({mono, centred(mono, thanks), y, thanks});
    y += leading;
    const std::string again = "PLEASE KEEP YOUR RECEIPT";
    page.lines.push_back({mono, centred(mono, again), y, again});
    // Blank paper after the print, as a till tears it off.
    page.size = {width, std::max(y + 24 * mm, 170 * mm)};
    return page;
}

inline Layout card(Dice& dice, const Print& print)
{
    Layout page;
    page.paper = Paper::Card;
    page.size = paperPoints(Paper::Card);
    const double mm = 72 / 25.4;
    const double margin = 6 * mm;
    if (print.colourBlock)
        page.block = QRectF(page.size.width() - margin - 40, margin, 40, 40);
    const std::string first = dice.pick(kFirstNames);
    const std::string last = dice.pick(kLastNames);
    const std::string company = dice.pick(kCompanies);
    std::string domain;
    for (const char c : company.substr(0, company.find(' ')))
        domain += char(std::tolower(static_cast<unsigned char>(c)));
    double y = margin + 12;
    page.lines.push_back({{Face::Sans, 14, true}, margin, y, first + " " + last});
    y += 15;
    page.lines.push_back({{Face::Sans, 9, false}, margin, y, dice.pick(kRoles)});
    y += 22;
    page.lines.push_back({{Face::Sans, 9.5, true}, margin, y, company});
    y += 14;
    page.lines.push_back({{Face::Sans, 8.5, false}, margin, y, "Phone " + phoneNumber(dice)});
    y += 12;
    std::string mail = first + "@" + domain + ".com";
    mail[0] = char(std::tolower(static_cast<unsigned char>(mail[0])));
    page.lines.push_back({{Face::Sans, 8.5, false}, margin, y, mail});
    return page;
}

inline Layout layout(Paper paper, std::uint32_t seed, const Print& print)
{
    Dice dice(std::seed_seq{seed, std::uint32_t(paper), 0x7e47u});
    Layout page;
    switch (paper) {
    case Paper::Letter: page = letter(dice, print); break;
    case Paper::A4: page = a4(dice, print); break;
    case Paper::Receipt: page = receipt(dice, print); break;
    case Paper::Card: page = card(dice, print); break;
    }
    page.ink = print.faint ? dice.between(0x78, 0x90) : dice.between(0x00, 0x38);
    return page;
}

inline std::string textOf(const Layout& page)
{
    std::string text;
    for (const Line& line : page.lines) {
        if (!text.empty())
            text += '\n';
        std::size_t end = line.text.find_last_not_of(' ');
        text += line.text.substr(0, end == std::string::npos ? 0 : end + 1);
    }
    return text;
}

// The page printed at `ppi` pixels per inch; the image carries that resolution.
inline QImage printed(const Layout& page, double ppi)
{
    const double scale = ppi / 72;
    QImage pixels(std::max(1, int(std::lround(page.size.width() * scale))),
                  std::max(1, int(std::lround(page.size.height() * scale))), QImage::Format_RGB32);
    pixels.fill(Qt::white);
    const int dotsPerMeter = int(std::lround(ppi / 0.0254));
    pixels.setDotsPerMeterX(dotsPerMeter);
    pixels.setDotsPerMeterY(dotsPerMeter);
    QPainter painter(&pixels);
    painter.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing);
    if (page.block)
        painter.fillRect(QRectF(page.block->topLeft() * scale, page.block->size() * scale), QColor(206, 24, 34));
    painter.setPen(QPen(QColor(page.ink, page.ink, page.ink), std::max(1.0, 0.6 * scale)));
    for (const QLineF& rule : page.rules)
        painter.drawLine(QLineF(rule.p1() * scale, rule.p2() * scale));
    // Each line is filled as the outline of its glyphs at the size it was
    // measured at, scaled: drawn text would come from the glyph cache at small
    // sizes and as outlines at large ones, and large glyphs then differ by a
    // few levels between the first drawing and later ones.
    const QColor ink(page.ink, page.ink, page.ink);
    painter.setPen(Qt::NoPen);
    for (const Line& line : page.lines) {
        QFont f = font(line.style);
        f.setPixelSize(kMeasuredPixels);
        QPainterPath outline;
        outline.addText(0, 0, f, QString::fromStdString(line.text));
        const double size = line.style.points / kMeasuredPixels * scale;
        painter.setTransform(QTransform(size, 0, 0, size, line.x * scale, line.baseline * scale));
        painter.fillPath(outline, ink);
    }
    return pixels;
}

// ---------------------------------------------------------------------------
// The photograph.

inline void desk(QImage& canvas, Desk kind, Dice& dice)
{
    const int w = canvas.width();
    const int h = canvas.height();
    if (kind == Desk::Dark) {
        const int base = dice.between(28, 52);
        const int warm = dice.between(0, 8);
        canvas.fill(qRgb(base + warm, base, base - warm / 2));
        return;
    }
    const double period = double(std::max(w, h)) / dice.range(50, 80);
    const double phase = dice.range(0, 6.28);
    for (int y = 0; y < h; ++y) {
        auto* row = reinterpret_cast<QRgb*>(canvas.scanLine(y));
        for (int x = 0; x < w; ++x) {
            const double wave = std::sin(double(y) / period + 2.0 * std::sin(double(x) / (period * 11) + phase));
            const double v = 0.5 + 0.5 * wave;
            row[x] = qRgb(int(150 - 34 * v), int(102 - 28 * v), int(58 - 20 * v));
        }
    }
}

// The corners where a pinhole camera sees the page: turned a little in its
// plane, tilted a little away, filling about `fill` of the photo's height (or
// width, for a card), shifted a little off centre.
inline std::array<QPointF, 4> pose(QSizeF paper, int w, int h, double fill, Dice& dice)
{
    const double focal = 0.62 * std::hypot(double(w), double(h)); // a phone's wide lens
    const double turn = dice.range(-7, 7) * std::numbers::pi / 180;
    const double pitch = dice.range(-10, 10) * std::numbers::pi / 180;
    const double yaw = dice.range(-7, 7) * std::numbers::pi / 180;
    const bool byWidth = paper.width() > paper.height();
    const double along = byWidth ? paper.width() : paper.height();
    const double distance = focal * along / (fill * (byWidth ? w : h));
    const double shiftX = dice.range(-0.04, 0.04) * w * distance / focal;
    const double shiftY = dice.range(-0.04, 0.04) * h * distance / focal;
    std::array<QPointF, 4> corners;
    for (double grow = 1;; grow *= 1.04) {
        const QPointF local[4] = {{-paper.width() / 2, -paper.height() / 2}, {paper.width() / 2, -paper.height() / 2},
                                  {paper.width() / 2, paper.height() / 2}, {-paper.width() / 2, paper.height() / 2}};
        bool inside = true;
        for (int i = 0; i < 4; ++i) {
            // Turn in the page's plane, then tip about the x axis, then the y axis.
            const double x0 = local[i].x() * std::cos(turn) - local[i].y() * std::sin(turn);
            const double y0 = local[i].x() * std::sin(turn) + local[i].y() * std::cos(turn);
            const double y1 = y0 * std::cos(pitch);
            const double z1 = y0 * std::sin(pitch);
            const double x2 = x0 * std::cos(yaw) + z1 * std::sin(yaw);
            const double z2 = -x0 * std::sin(yaw) + z1 * std::cos(yaw);
            const double z = distance * grow + z2;
            corners[std::size_t(i)] = {w / 2.0 + focal * (x2 + shiftX) / z, h / 2.0 + focal * (y1 + shiftY) / z};
            const QPointF p = corners[std::size_t(i)];
            inside = inside && p.x() > 0.04 * w && p.x() < 0.96 * w && p.y() > 0.04 * h && p.y() < 0.96 * h;
        }
        if (inside || grow > 4)
            return corners;
    }
}

// Light falling off across the photo, a dim room when asked, and sensor noise.
inline void light(QImage& canvas, bool dim, Dice& dice)
{
    const double fall = dice.range(0.06, 0.16);
    const double direction = dice.range(0, 6.28);
    const double level = dim ? dice.range(0.48, 0.56) : 1.0;
    const double dx = std::cos(direction) / canvas.width();
    const double dy = std::sin(direction) / canvas.height();
    std::uint32_t state = dice.engine() | 1u;
    auto noise = [&state] {
        // Xorshift; the sum of four uniforms is near enough to a bell curve.
        int sum = 0;
        for (int k = 0; k < 4; ++k) {
            state ^= state << 13;
            state ^= state >> 17;
            state ^= state << 5;
            sum += int(state & 0xff);
        }
        return double(sum - 510) / 147.0; // unit spread
    };
    const double spread = 2.6;
    for (int y = 0; y < canvas.height(); ++y) {
        auto* row = reinterpret_cast<QRgb*>(canvas.scanLine(y));
        for (int x = 0; x < canvas.width(); ++x) {
            const double t = (x - canvas.width() / 2.0) * dx + (y - canvas.height() / 2.0) * dy;
            const double gain = level * (1 - fall * (t + 0.5));
            const double n = spread * noise();
            auto channel = [&](int v) { return std::clamp(int(std::lround(v * gain + n)), 0, 255); };
            row[x] = qRgb(channel(qRed(row[x])), channel(qGreen(row[x])), channel(qBlue(row[x])));
        }
    }
}

} // namespace detail

// The page flat, printed at `ppi`, with its text.
inline FlatPage flatPage(Paper paper, std::uint32_t seed, double ppi, const Print& print = {})
{
    const detail::Layout page = detail::layout(paper, seed, print);
    FlatPage flat;
    flat.pixels = detail::printed(page, ppi);
    flat.text = detail::textOf(page);
    flat.paper = paper;
    flat.ratio = page.size.width() / page.size.height();
    return flat;
}

// The photo a recipe describes.
inline Photo photo(const Recipe& r)
{
    const detail::Layout page = detail::layout(r.paper, r.seed, r.print);
    detail::Dice dice(std::seed_seq{r.seed, std::uint32_t(r.paper), 0x9407u});
    QImage canvas(std::max(1, r.width), std::max(1, r.height), QImage::Format_RGB32);
    detail::desk(canvas, r.desk, dice);

    const double fill = r.paper == Paper::Receipt ? dice.range(0.78, 0.86)
                        : r.paper == Paper::Card  ? dice.range(0.62, 0.72)
                                                  : dice.range(0.70, 0.80);
    const std::array<QPointF, 4> corners = detail::pose(page.size, canvas.width(), canvas.height(), fill, dice);

    // Printed at about one and a half times the resolution it lands at, so the
    // smooth transform averages rather than skips.
    const double longest = std::max({QLineF(corners[0], corners[1]).length(), QLineF(corners[3], corners[2]).length()});
    const double ppi = std::clamp(1.5 * longest / (page.size.width() / 72), 72.0, 720.0);
    const QImage flat = detail::printed(page, ppi);

    QTransform onDesk;
    QPolygonF from;
    from << QPointF(0, 0) << QPointF(flat.width(), 0) << QPointF(flat.width(), flat.height())
         << QPointF(0, flat.height());
    QPolygonF to;
    for (const QPointF& p : corners)
        to << p;
    Photo out;
    if (QTransform::quadToQuad(from, to, onDesk)) {
        QPainter painter(&canvas);
        painter.setRenderHints(QPainter::SmoothPixmapTransform | QPainter::Antialiasing);
        painter.setTransform(onDesk);
        painter.drawImage(QPointF(0, 0), flat);
    }
    detail::light(canvas, r.dim, dice);

    out.pixels = canvas;
    for (std::size_t i = 0; i < 4; ++i)
        out.corners[i] = {float(corners[i].x()), float(corners[i].y())};
    out.text = detail::textOf(page);
    out.paper = r.paper;
    out.ratio = page.size.width() / page.size.height();
    return out;
}

} // namespace textphotos
