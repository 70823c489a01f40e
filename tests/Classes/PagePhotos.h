#pragma once

// Made-up photos of a printed page on a desk, with the page's true corners,
// for the page detector's tests and benchmark. Each recipe reproduces what
// makes finding a page hard in real photos: light, wooden, checked or busy
// desks, a blank sheet, a card or a notebook beside or under the page, a hard
// shadow across it, a small page, a thumb over an edge; and what real paper
// does that made-up pages did not: a blank sheet, print to the edges, a
// coloured note, a page filling nearly the whole photo or running off its
// bottom, small printed slips beside it, a book's shadow on a red cloth, an
// identity card printed to its edges on a pale desk, a bound booklet (its
// coil along a side, a clear cover folded back beside it, its pages bowed in a
// hand), a receipt in a glossy plastic sleeve. The same recipe always gives
// the same photo.

#include "Platform/Geometry.h"

#include <QImage>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace pagephotos {

enum class Desk { Dark, Light, White, Wood, Checked, Busy, Cloth, Mottled, Tiles, Count };
enum class Paper { A4, Receipt, Card, Note, Count };
// What is printed on the page: lines of text within margins, nothing, or
// pictures and text to its edges (a magazine page, a note's pattern).
enum class Print { Margins, Blank, ToEdges };
// Where the page lies: inside the photo with room around it, filling nearly
// all of it, or running off its bottom edge.
enum class Place { Inside, Fills, OffBottom };
enum class Other { BlankSheet, Card, Notebook, Count };

struct Recipe {
    std::uint32_t seed = 1;
    int width = 800;
    int height = 600;
    Desk desk = Desk::Dark;
    Paper paper = Paper::A4;
    float fill = 0.35f;  // the page's share of the photo's area
    float tilt = 0.05f;  // perspective: how far corners stray from a rectangle, as a share of its size
    float turn = 10;     // degrees
    std::vector<Other> others; // beside the page, or partly under it
    bool shadow = false; // a hard shadow across the page
    bool thumb = false;  // a thumb over one edge
    bool hand = false;   // a hand holding the page, coming in from the photo's nearest edge
    bool page = true;    // false: the desk and the others only
    Print print = Print::Margins;
    Place place = Place::Inside;
    int slips = 0;       // small printed slips (invoices, tickets) on the desk beside the page
    bool thick = false;  // a book: the dark strip of its thickness and shadow along its right side
    bool bound = false;  // a booklet: a coil along its left side, sheets below, maybe a clear cover folded back
    float bow = 0;       // the page bent: its left and right sides bowed sideways by this share of its width
    bool sleeve = false; // glossy clear plastic over the page and around it, with streaks of shine

    // A random hard photo of 1600 x 1200 (or 1200 x 1600) pixels.
    static Recipe hard(std::uint32_t seed)
    {
        std::mt19937 random(seed);
        auto uniform = [&](float a, float b) { return std::uniform_real_distribution<float>(a, b)(random); };
        Recipe r;
        r.seed = seed;
        const bool portrait = uniform(0, 1) < 0.5f;
        r.width = portrait ? 1200 : 1600;
        r.height = portrait ? 1600 : 1200;
        r.desk = Desk(int(uniform(1, 6 - 0.001f))); // never the easy dark desk, nor the cloth
        r.paper = Paper(int(uniform(0, 3 - 0.001f))); // A4, receipt or card
        r.fill = r.paper == Paper::A4 ? uniform(0.15f, 0.55f) : uniform(0.05f, 0.25f);
        r.tilt = uniform(0.0f, 0.12f);
        r.turn = uniform(-35, 35);
        const int others = int(uniform(0, 2.999f));
        for (int i = 0; i < others; ++i)
            r.others.push_back(Other(int(uniform(0, float(int(Other::Count)) - 0.001f))));
        r.shadow = uniform(0, 1) < 0.5f;
        r.thumb = uniform(0, 1) < 0.35f;
        return r;
    }

    // The real photos made-up pages missed, one kind each.
    enum class Kind {
        BlankOnDarkFloor,
        ReceiptOnDarkTable,
        NoteOnWood,
        FillsPhoto,
        OffBottom,
        PrintToEdges,
        SlipsOnWood,
        BookOnCloth,
        CardToEdges,
        BookletOnDesk,
        BookletInHand,
        ReceiptInSleeve,
        Count
    };

    // A photo of `kind` of 1600 x 1200 (or 1200 x 1600) pixels, the rest at random.
    static Recipe realLike(Kind kind, std::uint32_t seed)
    {
        std::mt19937 random(seed);
        auto uniform = [&](float a, float b) { return std::uniform_real_distribution<float>(a, b)(random); };
        Recipe r;
        r.seed = seed;
        const bool portrait = kind == Kind::FillsPhoto || kind == Kind::OffBottom || uniform(0, 1) < 0.5f;
        r.width = portrait ? 1200 : 1600;
        r.height = portrait ? 1600 : 1200;
        r.tilt = uniform(0.0f, 0.06f);
        r.turn = uniform(-25, 25);
        switch (kind) {
        case Kind::BlankOnDarkFloor:
            r.desk = Desk::Dark;
            r.print = Print::Blank;
            r.fill = uniform(0.2f, 0.45f);
            break;
        case Kind::ReceiptOnDarkTable:
            r.desk = Desk::Dark;
            r.paper = Paper::Receipt;
            r.fill = uniform(0.06f, 0.2f);
            break;
        case Kind::NoteOnWood:
            r.desk = Desk::Wood;
            r.paper = Paper::Note;
            r.fill = uniform(0.06f, 0.2f);
            break;
        case Kind::FillsPhoto:
            r.desk = uniform(0, 1) < 0.5f ? Desk::Dark : Desk::Wood;
            r.place = Place::Fills;
            r.fill = uniform(0.6f, 0.7f);
            r.turn = uniform(-3, 3);
            r.tilt = uniform(0.0f, 0.02f);
            break;
        case Kind::OffBottom:
            r.desk = uniform(0, 1) < 0.5f ? Desk::Dark : Desk::Wood;
            r.place = Place::OffBottom;
            r.fill = uniform(0.3f, 0.45f);
            r.turn = uniform(-8, 8);
            r.tilt = uniform(0.0f, 0.03f);
            break;
        case Kind::PrintToEdges:
            r.desk = uniform(0, 1) < 0.5f ? Desk::Light : Desk::Wood;
            r.print = Print::ToEdges;
            r.fill = uniform(0.2f, 0.45f);
            break;
        case Kind::SlipsOnWood:
            r.desk = Desk::Wood;
            r.fill = uniform(0.15f, 0.3f);
            r.slips = 2;
            break;
        case Kind::BookOnCloth:
            r.desk = Desk::Cloth;
            r.fill = uniform(0.2f, 0.4f);
            r.thick = true;
            break;
        case Kind::CardToEdges:
            r.desk = uniform(0, 1) < 0.5f ? Desk::Light : Desk::White;
            r.paper = Paper::Card;
            r.print = Print::ToEdges;
            r.fill = uniform(0.08f, 0.16f);
            break;
        case Kind::BookletOnDesk:
            r.desk = uniform(0, 1) < 0.6f ? Desk::Wood : Desk::Busy;
            r.fill = uniform(0.15f, 0.35f);
            r.turn = uniform(-40, 40);
            r.bound = true;
            break;
        case Kind::BookletInHand:
            r.desk = uniform(0, 1) < 0.5f ? Desk::Wood : Desk::Busy;
            r.fill = uniform(0.25f, 0.45f);
            r.bound = true;
            r.bow = (uniform(0, 1) < 0.5f ? -1.0f : 1.0f) * uniform(0.02f, 0.06f);
            r.hand = true;
            r.others = {Other::BlankSheet};
            break;
        case Kind::ReceiptInSleeve:
            r.desk = Desk::Dark;
            r.paper = Paper::Receipt;
            r.fill = uniform(0.1f, 0.3f);
            r.sleeve = true;
            break;
        case Kind::Count:
            break;
        }
        return r;
    }

    std::string describe() const
    {
        static const char* desks[] = {"dark", "light", "white", "wood", "checked", "busy", "cloth", "mottled", "tiles"};
        static const char* papers[] = {"A4", "receipt", "card", "note"};
        static const char* prints[] = {"", "-blank", "-bleed"};
        static const char* places[] = {"", "-fills", "-offbottom"};
        std::string s = std::string(desks[int(desk)]) + "-" + (page ? papers[int(paper)] : "nopage") +
                        prints[int(print)] + places[int(place)];
        if (!others.empty())
            s += "+" + std::to_string(others.size());
        if (slips > 0)
            s += "+" + std::to_string(slips) + "slips";
        if (shadow)
            s += "-shadow";
        if (thumb)
            s += "-thumb";
        if (hand)
            s += "-hand";
        if (bound)
            s += "-bound";
        if (bow != 0)
            s += "-bowed";
        if (sleeve)
            s += "-sleeve";
        return s;
    }
};

struct Photo {
    QImage pixels;         // Format_RGB32, upright
    platform::Quad corners{}; // the page's corners in pixels (edges of pixels, not centres), handle order
};

namespace detail {

using Vec = cv::Point2f;

inline cv::Vec3f rgb(float r, float g, float b) { return {b, g, r}; }

// Four corners of a w x h rectangle turned by `turn` degrees about `centre`,
// each moved at random by up to `tilt` of the rectangle's size.
inline std::vector<Vec> pose(Vec centre, float w, float h, float turn, float tilt, std::mt19937& random)
{
    const float a = turn * 3.14159265f / 180;
    const float c = std::cos(a);
    const float s = std::sin(a);
    std::uniform_real_distribution<float> jitter(-tilt, tilt);
    std::vector<Vec> q;
    const Vec local[4] = {{-w / 2, -h / 2}, {w / 2, -h / 2}, {w / 2, h / 2}, {-w / 2, h / 2}};
    for (const Vec& p : local) {
        const Vec moved{p.x + jitter(random) * w, p.y + jitter(random) * h};
        q.push_back({centre.x + c * moved.x - s * moved.y, centre.y + s * moved.x + c * moved.y});
    }
    return q;
}

// Lays `flat` onto `canvas` so that its outer corners land on `to` (pixel-edge
// coordinates), with the edges blended over what is below. A `bow` bends the
// sheet: its corners stay, its left and right sides bulge sideways by that
// share of its width at their middle (to its left when negative).
inline void lay(cv::Mat& canvas, const cv::Mat& flat, const std::vector<Vec>& to, float bow = 0)
{
    const float w = float(flat.cols);
    const float h = float(flat.rows);
    const Vec from[4] = {{-0.5f, -0.5f}, {w - 0.5f, -0.5f}, {w - 0.5f, h - 0.5f}, {-0.5f, h - 0.5f}};
    Vec dest[4];
    for (int i = 0; i < 4; ++i)
        dest[i] = to[std::size_t(i)] - Vec(0.5f, 0.5f);
    const cv::Mat warp = cv::getPerspectiveTransform(from, dest);
    const cv::Mat ones(flat.size(), CV_32F, cv::Scalar(1));
    cv::Mat layer, alpha;
    if (bow == 0) {
        cv::warpPerspective(flat, layer, warp, canvas.size(), cv::INTER_LINEAR, cv::BORDER_CONSTANT);
        cv::warpPerspective(ones, alpha, warp, canvas.size(), cv::INTER_LINEAR, cv::BORDER_CONSTANT);
    } else {
        // Each photo pixel's place on the flat sheet, moved across by the bend.
        const cv::Matx33d back(cv::Mat(warp.inv()));
        cv::Mat mapX(canvas.size(), CV_32F), mapY(canvas.size(), CV_32F);
        for (int y = 0; y < canvas.rows; ++y) {
            auto* mx = mapX.ptr<float>(y);
            auto* my = mapY.ptr<float>(y);
            for (int x = 0; x < canvas.cols; ++x) {
                const cv::Vec3d p = back * cv::Vec3d(x, y, 1);
                const float u = float(p[0] / p[2]);
                const float v = float(p[1] / p[2]);
                const float along = std::clamp((v + 0.5f) / h, 0.0f, 1.0f);
                mx[x] = u - bow * w * std::sin(3.14159265f * along);
                my[x] = v;
            }
        }
        cv::remap(flat, layer, mapX, mapY, cv::INTER_LINEAR, cv::BORDER_CONSTANT);
        cv::remap(ones, alpha, mapX, mapY, cv::INTER_LINEAR, cv::BORDER_CONSTANT);
    }
    for (int y = 0; y < canvas.rows; ++y) {
        auto* out = canvas.ptr<cv::Vec3f>(y);
        const auto* in = layer.ptr<cv::Vec3f>(y);
        const auto* a = alpha.ptr<float>(y);
        for (int x = 0; x < canvas.cols; ++x) {
            if (a[x] > 0)
                out[x] = out[x] * (1 - a[x]) + in[x] * a[x];
        }
    }
}

// Mixes `colour` into `canvas` by `share` (0 to 1 per pixel).
inline void tint(cv::Mat& canvas, const cv::Mat& share, cv::Vec3f colour)
{
    for (int y = 0; y < canvas.rows; ++y) {
        auto* row = canvas.ptr<cv::Vec3f>(y);
        const auto* s = share.ptr<float>(y);
        for (int x = 0; x < canvas.cols; ++x)
            row[x] = row[x] * (1 - s[x]) + colour * s[x];
    }
}

// A booklet's coil: loops of wire across the page's left side (from corner 0
// to corner 3), dark or bright metal.
inline void coil(cv::Mat& canvas, const std::vector<Vec>& corners, std::mt19937& random)
{
    std::uniform_real_distribution<float> u(0, 1);
    const Vec a = corners[0];
    const Vec b = corners[3];
    const float length = float(cv::norm(b - a));
    const float width = float(cv::norm(corners[1] - corners[0]));
    Vec out = Vec(a - corners[1]) + Vec(b - corners[2]);
    out *= 1.0f / std::max(1.0f, float(cv::norm(out)));
    const int loops = 25 + int(20 * u(random));
    const float pitch = length / float(loops);
    const float reach = width * (0.012f + 0.01f * u(random));
    const cv::Scalar metal = u(random) < 0.75f ? cv::Scalar::all(0.05 + 0.1 * u(random)) : cv::Scalar::all(0.7);
    for (int i = 0; i < loops; ++i) {
        const Vec at = a + (b - a) * ((float(i) + 0.5f) / float(loops));
        cv::line(canvas, at - out * reach, at + out * reach, metal, std::max(1, int(pitch * 0.45f)), cv::LINE_AA);
    }
}

// Clear glossy plastic over `region` (a polygon): a faint haze, a bright rim
// and wavy streaks of shine.
inline void sleeve(cv::Mat& canvas, const std::vector<cv::Point>& region, std::mt19937& random)
{
    std::uniform_real_distribution<float> u(0, 1);
    const float unit = float(std::max(canvas.cols, canvas.rows));
    cv::Mat inside(canvas.size(), CV_32F, cv::Scalar(0));
    cv::fillPoly(inside, std::vector<std::vector<cv::Point>>{region}, cv::Scalar(1), cv::LINE_AA);
    tint(canvas, inside * (0.04 + 0.08 * u(random)), rgb(0.9f, 0.9f, 0.92f));
    cv::Mat shine(canvas.size(), CV_32F, cv::Scalar(0));
    const float angle = 6.28f * u(random);
    const Vec along{std::cos(angle), std::sin(angle)};
    const Vec across{-along.y, along.x};
    const Vec middle(float(canvas.cols) / 2, float(canvas.rows) / 2);
    const int streaks = 10 + int(16 * u(random));
    for (int i = 0; i < streaks; ++i) {
        const float offset = (u(random) - 0.5f) * unit;
        const float wave = unit * (0.005f + 0.03f * u(random));
        const float period = unit * (0.03f + 0.1f * u(random));
        std::vector<cv::Point> line;
        for (float t = -unit; t <= unit; t += unit / 100)
            line.push_back(middle + along * t + across * (offset + wave * std::sin(t / period)));
        cv::polylines(shine, line, false, cv::Scalar(0.5 + 0.45 * u(random)),
                      std::max(1, int(unit * (0.004f + 0.016f * u(random)))), cv::LINE_AA);
    }
    cv::GaussianBlur(shine, shine, {0, 0}, unit * 0.003);
    cv::polylines(shine, region, true, cv::Scalar(0.5), std::max(1, int(unit * 0.002f)), cv::LINE_AA);
    tint(canvas, shine.mul(inside), rgb(0.95f, 0.95f, 0.97f));
}

inline void desk(cv::Mat& canvas, Desk kind, std::mt19937& random)
{
    std::uniform_real_distribution<float> u(0, 1);
    const int w = canvas.cols;
    const int h = canvas.rows;
    const float unit = float(std::max(w, h));
    switch (kind) {
    case Desk::Dark:
        canvas.setTo(cv::Scalar::all(0.12 + 0.1 * u(random)));
        break;
    case Desk::Light:
        canvas.setTo(rgb(0.72f, 0.72f, 0.70f) + cv::Vec3f::all(0.08f * u(random)));
        break;
    case Desk::White:
        canvas.setTo(rgb(0.84f, 0.84f, 0.83f) + cv::Vec3f::all(0.04f * u(random)));
        break;
    case Desk::Wood: {
        const float period = unit / (40 + 30 * u(random));
        const float phase = 6.28f * u(random);
        for (int y = 0; y < h; ++y) {
            auto* row = canvas.ptr<cv::Vec3f>(y);
            for (int x = 0; x < w; ++x) {
                const float wave = std::sin(float(y) / period + 2.5f * std::sin(float(x) / (period * 9) + phase));
                const float v = 0.5f + 0.5f * wave;
                row[x] = rgb(0.80f - 0.12f * v, 0.66f - 0.12f * v, 0.46f - 0.10f * v);
            }
        }
        break;
    }
    case Desk::Checked: {
        const float cell = unit / (18 + 16 * u(random));
        const cv::Vec3f ink = u(random) < 0.5f ? rgb(0.25f, 0.35f, 0.7f) : rgb(0.75f, 0.2f, 0.2f);
        const cv::Vec3f white = rgb(0.92f, 0.92f, 0.9f);
        for (int y = 0; y < h; ++y) {
            auto* row = canvas.ptr<cv::Vec3f>(y);
            const bool band = int(float(y) / cell) % 2 == 0;
            for (int x = 0; x < w; ++x) {
                const bool stripe = int(float(x) / cell) % 2 == 0;
                const float share = (band ? 0.5f : 0.0f) + (stripe ? 0.5f : 0.0f);
                row[x] = white * (1 - share) + ink * share;
            }
        }
        break;
    }
    case Desk::Busy:
        canvas.setTo(rgb(0.66f, 0.64f, 0.6f));
        for (int i = 0; i < 40; ++i) {
            const cv::Point a(int(u(random) * float(w)), int(u(random) * float(h)));
            const cv::Point b(int(u(random) * float(w)), int(u(random) * float(h)));
            const cv::Scalar colour(u(random), u(random), u(random));
            if (i % 2)
                cv::line(canvas, a, b, colour, 2 + int(4 * u(random)), cv::LINE_AA);
            else
                cv::rectangle(canvas, a, a + cv::Point(int(unit * 0.05f * u(random)), int(unit * 0.05f * u(random))),
                              colour, cv::FILLED, cv::LINE_AA);
        }
        break;
    case Desk::Cloth: {
        // Red cloth with soft folds.
        const float period = unit / (6 + 6 * u(random));
        const float phase = 6.28f * u(random);
        for (int y = 0; y < h; ++y) {
            auto* row = canvas.ptr<cv::Vec3f>(y);
            for (int x = 0; x < w; ++x) {
                const float fold = 0.85f + 0.15f * std::sin((float(x) + 0.4f * float(y)) / period + phase);
                row[x] = rgb(0.62f, 0.08f, 0.1f) * fold;
            }
        }
        break;
    }
    case Desk::Mottled: {
        // Carpet or stone: a colour of any shade, grainy and blotched at
        // several scales.
        const cv::Vec3f colour = rgb(0.15f + 0.6f * u(random), 0.15f + 0.6f * u(random), 0.15f + 0.6f * u(random));
        cv::Mat grain(h, w, CV_32F, cv::Scalar(0));
        cv::theRNG().state = random(); // the same recipe, the same grain
        for (const float scale : {0.004f, 0.02f, 0.08f}) {
            const cv::Size cells(std::max(2, int(float(w) * scale)), std::max(2, int(float(h) * scale)));
            cv::Mat coarse(cells.height, cells.width, CV_32F);
            cv::randn(coarse, 0, 0.12);
            cv::Mat fine;
            cv::resize(coarse, fine, canvas.size(), 0, 0, cv::INTER_CUBIC);
            grain += fine;
        }
        for (int y = 0; y < h; ++y) {
            auto* row = canvas.ptr<cv::Vec3f>(y);
            const auto* g = grain.ptr<float>(y);
            for (int x = 0; x < w; ++x)
                row[x] = colour * (1 + g[x]);
        }
        break;
    }
    case Desk::Tiles: {
        // Square tiles of one colour with darker grout between them.
        const float tile = unit / (4 + 6 * u(random));
        const float grout = std::max(2.0f, tile * 0.03f);
        const cv::Vec3f colour = rgb(0.3f + 0.6f * u(random), 0.3f + 0.6f * u(random), 0.3f + 0.6f * u(random));
        for (int y = 0; y < h; ++y) {
            auto* row = canvas.ptr<cv::Vec3f>(y);
            const bool lineY = std::fmod(float(y), tile) < grout;
            for (int x = 0; x < w; ++x)
                row[x] = lineY || std::fmod(float(x), tile) < grout ? colour * 0.55f : colour;
        }
        break;
    }
    case Desk::Count:
        break;
    }
}

// One line of words at `y` from `left` to `right`: dark bars of random
// lengths, a `line` high line's gap between them.
inline void wordsOnLine(cv::Mat& page, int y, int left, int right, int line, float grey, std::mt19937& random)
{
    std::uniform_real_distribution<float> u(0, 1);
    for (int x = left; x < right;) {
        const int word = int(float(line) * (1.5f + 4 * u(random)));
        const int end = std::min(x + word, right);
        cv::rectangle(page, cv::Rect(x, y, end - x, std::max(2, line * 2 / 3)), cv::Scalar::all(grey), cv::FILLED);
        x = end + line;
    }
}

// A flat printed page: paper with a heading and lines of words in the margins.
inline cv::Mat printedPage(int w, int h, std::mt19937& random)
{
    std::uniform_real_distribution<float> u(0, 1);
    cv::Mat page(h, w, CV_32FC3, cv::Scalar(rgb(0.93f, 0.92f, 0.88f + 0.05f * u(random))));
    const int margin = w / 10;
    const int line = std::max(4, w / 40);
    cv::rectangle(page, cv::Rect(margin, margin, w / 2, line * 2), cv::Scalar(rgb(0.1f, 0.15f, 0.4f)), cv::FILLED);
    for (int y = margin + line * 4; y + line < h - margin; y += line * 2) {
        if (u(random) < 0.15f)
            continue; // a paragraph break
        wordsOnLine(page, y, margin, w - margin, line, 0.15f, random);
    }
    return page;
}

// A page printed to its edges: a picture across its top, columns of text with
// hardly any margin, a coloured band along its foot.
inline cv::Mat bleedPage(int w, int h, std::mt19937& random)
{
    std::uniform_real_distribution<float> u(0, 1);
    cv::Mat page(h, w, CV_32FC3, cv::Scalar(rgb(0.94f, 0.93f, 0.9f)));
    const cv::Vec3f sky = rgb(0.2f + 0.3f * u(random), 0.4f + 0.3f * u(random), 0.7f);
    const cv::Vec3f ground = rgb(0.5f + 0.3f * u(random), 0.35f, 0.15f + 0.2f * u(random));
    const int picture = h * 2 / 5;
    for (int y = 0; y < picture; ++y) {
        const float t = float(y) / float(picture);
        page.row(y).setTo(cv::Scalar(sky * (1 - t) + ground * t));
    }
    const int line = std::max(4, w / 40);
    const int edge = std::max(2, w / 60);
    for (int y = picture + line; y + line < h - 3 * line; y += line * 2) {
        wordsOnLine(page, y, edge, w - edge, line, 0.12f, random);
    }
    page.rowRange(h - 2 * line, h).setTo(cv::Scalar(rgb(0.8f, 0.15f, 0.2f)));
    return page;
}

// An identity card: a pale tinted ground with a faint pattern, a portrait,
// an emblem and lines of text running nearly to its edges.
inline cv::Mat cardPage(int w, int h, std::mt19937& random)
{
    std::uniform_real_distribution<float> u(0, 1);
    const cv::Vec3f ground = rgb(0.84f + 0.06f * u(random), 0.86f, 0.9f + 0.06f * u(random));
    cv::Mat page(h, w, CV_32FC3, cv::Scalar(ground));
    for (int x = -h; x < w; x += std::max(6, w / 50))
        cv::line(page, {x, h}, {x + h, 0}, cv::Scalar(ground * 0.93f), 1, cv::LINE_AA);
    const int edge = std::max(2, w / 45);
    cv::rectangle(page, cv::Rect(w * 3 / 10, edge * 2, w / 5, h * 3 / 10), cv::Scalar::all(0.25), cv::FILLED);
    cv::circle(page, {edge * 4, edge * 4}, edge * 3, cv::Scalar(rgb(0.75f, 0.35f, 0.2f)), cv::FILLED, cv::LINE_AA);
    const int line = std::max(4, w / 28);
    for (int y = h * 2 / 5; y + line < h - edge; y += line * 2) {
        wordsOnLine(page, y, edge, w - edge, line, 0.15f, random);
    }
    return page;
}

// A banknote-like note: a coloured ground with fine wavy lines to its edges,
// a pale window with a portrait, and large figures.
inline cv::Mat notePage(int w, int h, std::mt19937& random)
{
    std::uniform_real_distribution<float> u(0, 1);
    const cv::Vec3f grounds[] = {rgb(0.55f, 0.72f, 0.5f), rgb(0.85f, 0.6f, 0.4f), rgb(0.6f, 0.55f, 0.75f)};
    const cv::Vec3f ground = grounds[int(u(random) * 2.999f)];
    cv::Mat page(h, w, CV_32FC3, cv::Scalar(ground));
    const cv::Scalar ink(ground * 0.55f);
    for (int k = 0; k < 24; ++k) {
        const float phase = 6.28f * u(random);
        const float base = float(h) * float(k) / 24;
        for (int x = 0; x + 1 < w; ++x) {
            const float y0 = base + 6 * std::sin(float(x) / 13 + phase);
            const float y1 = base + 6 * std::sin(float(x + 1) / 13 + phase);
            cv::line(page, {x, int(y0)}, {x + 1, int(y1)}, ink, 1, cv::LINE_AA);
        }
    }
    cv::circle(page, {w * 2 / 3, h / 2}, h / 3, cv::Scalar(rgb(0.92f, 0.9f, 0.85f)), cv::FILLED, cv::LINE_AA);
    const cv::RotatedRect portrait(cv::Point2f(float(w) * 2 / 3, float(h) * 0.55f), cv::Size2f(float(h) / 4, float(h) / 3), 0);
    cv::ellipse(page, portrait, cv::Scalar::all(0.3), cv::FILLED, cv::LINE_AA);
    for (int i = 0; i < 2; ++i)
        cv::rectangle(page, cv::Rect(w / 12 + i * w / 12, h / 10, w / 16, h / 5), cv::Scalar::all(0.1), cv::FILLED);
    return page;
}

inline cv::Mat blankSheet(int w, int h, Other kind, std::mt19937& random)
{
    std::uniform_real_distribution<float> u(0, 1);
    switch (kind) {
    case Other::Card: {
        const cv::Vec3f colours[] = {rgb(0.65f, 0.1f, 0.1f), rgb(0.1f, 0.2f, 0.5f), rgb(0.12f, 0.12f, 0.12f)};
        return cv::Mat(h, w, CV_32FC3, cv::Scalar(colours[int(u(random) * 2.999f)]));
    }
    case Other::Notebook: {
        cv::Mat sheet(h, w, CV_32FC3, cv::Scalar(rgb(0.9f, 0.9f, 0.86f)));
        for (int y = h / 12; y < h; y += std::max(4, h / 30))
            cv::line(sheet, {0, y}, {w, y}, cv::Scalar(rgb(0.6f, 0.7f, 0.9f)), 1);
        cv::line(sheet, {w / 8, 0}, {w / 8, h}, cv::Scalar(rgb(0.9f, 0.5f, 0.5f)), 1);
        return sheet;
    }
    default:
        return cv::Mat(h, w, CV_32FC3, cv::Scalar(rgb(0.9f, 0.9f, 0.88f + 0.04f * u(random))));
    }
}

} // namespace detail

// The photo a recipe describes.
inline Photo make(const Recipe& r)
{
    using detail::Vec;
    std::mt19937 random(r.seed);
    std::uniform_real_distribution<float> u(0, 1);
    const float w = float(r.width);
    const float h = float(r.height);
    cv::Mat canvas(r.height, r.width, CV_32FC3);
    detail::desk(canvas, r.desk, random);

    // The page's size and place: wholly inside the photo with a little room.
    const float ratio = r.paper == Paper::A4        ? 1.414f
                        : r.paper == Paper::Receipt ? 2.6f
                        : r.paper == Paper::Note    ? 0.47f
                                                    : 0.6f;
    const float area = r.fill * w * h;
    const float pw = std::sqrt(area / ratio);
    const float ph = pw * ratio;
    std::vector<Vec> corners;
    // A page filling the photo comes within a hundredth of its edges; one
    // running off the bottom has its top inside and its foot a sixth of its
    // height below the photo.
    const float room = r.place == Place::Fills ? 0.01f : 0.03f;
    for (int attempt = 0; attempt < 200; ++attempt) {
        const float shrink = 1.0f - 0.004f * float(attempt);
        Vec centre{w * (0.2f + 0.6f * u(random)), h * (0.2f + 0.6f * u(random))};
        if (r.place == Place::OffBottom)
            centre = {w * 0.5f + (centre.x - w * 0.5f) * 0.3f, h - ph * shrink * 0.33f};
        corners = detail::pose(centre, pw * shrink, ph * shrink, r.turn, r.tilt, random);
        const bool inside = std::all_of(corners.begin(), corners.end(), [&](Vec p) {
            return p.x > room * w && p.y > room * h && p.x < (1 - room) * w &&
                   (p.y < (1 - room) * h || r.place == Place::OffBottom);
        });
        if (inside)
            break;
    }

    // Other things on the desk, beside the page or partly under it.
    for (const Other other : r.others) {
        const float size = std::sqrt(w * h) * (0.25f + 0.25f * u(random));
        const float near = 0.4f + 0.5f * u(random);
        const Vec pageCentre = (corners[0] + corners[1] + corners[2] + corners[3]) * 0.25f;
        const float away = 6.28f * u(random);
        const Vec centre = pageCentre + Vec(std::cos(away), std::sin(away)) * (near * size);
        const float sw = size * (0.6f + 0.3f * u(random));
        const float sh = size * (0.8f + 0.3f * u(random));
        const cv::Mat sheet = detail::blankSheet(std::max(8, int(sw / 2)), std::max(8, int(sh / 2)), other, random);
        detail::lay(canvas, sheet, detail::pose(centre, sw, sh, -40 + 80 * u(random), 0.03f, random));
    }

    // A book's thickness and its shadow: a dark strip of the desk along the
    // page's right side, a fiftieth of the photo wide.
    if (r.thick) {
        const Vec along = corners[2] - corners[1];
        const Vec out = Vec(along.y, -along.x) * (0.02f * std::max(w, h) / std::max(1.0f, float(cv::norm(along))));
        const cv::Point strip[4] = {corners[1], corners[1] + out, corners[2] + out, corners[2]};
        cv::Mat shade(canvas.size(), CV_32F, cv::Scalar(1));
        cv::fillConvexPoly(shade, strip, 4, cv::Scalar(0.3), cv::LINE_AA);
        for (int y = 0; y < canvas.rows; ++y) {
            auto* row = canvas.ptr<cv::Vec3f>(y);
            const auto* s = shade.ptr<float>(y);
            for (int x = 0; x < canvas.cols; ++x)
                row[x] *= s[x];
        }
    }

    // Printed slips on the desk, clear of the page.
    for (int i = 0; i < r.slips; ++i) {
        const float sw = std::sqrt(w * h) * (0.12f + 0.06f * u(random));
        const float sh = sw * (1.2f + 0.4f * u(random));
        const cv::Mat slip = detail::printedPage(300, int(300 * sh / sw), random);
        float lowX = w, lowY = h, highX = 0, highY = 0;
        for (const Vec& p : corners) {
            lowX = std::min(lowX, p.x);
            lowY = std::min(lowY, p.y);
            highX = std::max(highX, p.x);
            highY = std::max(highY, p.y);
        }
        for (int attempt = 0; attempt < 50; ++attempt) {
            const Vec centre{w * (0.1f + 0.8f * u(random)), h * (0.1f + 0.8f * u(random))};
            const std::vector<Vec> at = detail::pose(centre, sw, sh, -30 + 60 * u(random), 0.03f, random);
            const bool clear = std::all_of(at.begin(), at.end(), [&](Vec p) {
                const bool inPhoto = p.x > 0.02f * w && p.y > 0.02f * h && p.x < 0.98f * w && p.y < 0.98f * h;
                const bool offPage = p.x < lowX - 0.03f * w || p.x > highX + 0.03f * w || p.y < lowY - 0.03f * h ||
                                     p.y > highY + 0.03f * h;
                return inPhoto && offPage;
            });
            const float sx = (at[0].x + at[2].x) / 2;
            const float sy = (at[0].y + at[2].y) / 2;
            const bool apart = sx + sw < lowX || sx - sw > highX || sy + sh < lowY || sy - sh > highY;
            if (clear && apart) {
                detail::lay(canvas, slip, at);
                break;
            }
        }
    }

    Photo photo;
    if (r.page) {
        const int flatW = 600;
        const int flatH = int(600 * ratio);
        const cv::Mat flat = r.paper == Paper::Note      ? detail::notePage(flatW, flatH, random)
                             : r.print == Print::ToEdges && r.paper == Paper::Card ? detail::cardPage(flatW, flatH, random)
                             : r.print == Print::ToEdges ? detail::bleedPage(flatW, flatH, random)
                             : r.print == Print::Blank   ? detail::blankSheet(flatW, flatH, Other::BlankSheet, random)
                                                         : detail::printedPage(flatW, flatH, random);
        if (r.bound) {
            // A clear or coloured cover folded back over the coil: the page
            // mirrored across its left side. Sheets below it peep out.
            const Vec a = corners[0];
            const Vec along = (corners[3] - a) * (1.0f / std::max(1.0f, float(cv::norm(corners[3] - a))));
            std::vector<cv::Point> cover;
            for (const Vec& p : corners) {
                const Vec d = p - a;
                const Vec foot = a + along * d.dot(along);
                cover.push_back(foot * 2 - p);
            }
            if (u(random) < 0.6f) {
                cv::Mat share(canvas.size(), CV_32F, cv::Scalar(0));
                cv::fillConvexPoly(share, cover, cv::Scalar(u(random) < 0.7f ? 0.25 + 0.25 * u(random) : 1), cv::LINE_AA);
                const cv::Vec3f colour = u(random) < 0.7f ? detail::rgb(0.9f, 0.9f, 0.92f)
                                                          : detail::rgb(u(random), u(random), u(random));
                detail::tint(canvas, share, colour);
            }
            const int below = 1 + int(u(random) * 2.999f);
            const Vec step = Vec(u(random) - 0.5f, u(random)) * (0.008f * pw);
            for (int i = below; i > 0; --i) {
                std::vector<Vec> under = corners;
                for (Vec& p : under)
                    p += step * float(i);
                detail::lay(canvas, detail::blankSheet(flatW / 4, flatH / 4, Other::BlankSheet, random) * (1 - 0.05f * float(i)),
                            under, r.bow);
            }
        }
        detail::lay(canvas, flat, corners, r.bow);
        if (r.bound)
            detail::coil(canvas, corners, random);
        for (int i = 0; i < 4; ++i)
            photo.corners[std::size_t(i)] = {corners[std::size_t(i)].x, corners[std::size_t(i)].y};
        if (r.place == Place::OffBottom) {
            // Its corners there are where its sides meet the photo's edge.
            for (const auto& [top, bottom] : {std::pair{1, 2}, std::pair{0, 3}}) {
                const Vec a = corners[std::size_t(top)];
                const Vec b = corners[std::size_t(bottom)];
                const float t = (h - a.y) / (b.y - a.y);
                photo.corners[std::size_t(bottom)] = {a.x + (b.x - a.x) * t, h};
            }
        }
    }

    if (r.sleeve) {
        // A pocket of clear plastic: either a sheet wider than the page all
        // round, or a triangle over a corner of the photo (a folder's pocket).
        std::vector<cv::Point> region;
        const Vec centre = (corners[0] + corners[2]) * 0.5f;
        if (u(random) < 0.5f) {
            const float grow = 1.15f + 0.4f * u(random);
            for (const Vec& p : corners)
                region.push_back(centre + (p - centre) * grow);
        } else {
            // Its long side crosses the page near its middle.
            const bool right = u(random) < 0.5f;
            const bool low = u(random) < 0.5f;
            const Vec corner{right ? w : 0, low ? h : 0};
            const float reach = (std::abs(centre.x - corner.x) / w + std::abs(centre.y - corner.y) / h) / (0.75f + 0.5f * u(random));
            region = {corner, Vec(right ? w - reach * w : reach * w, corner.y), Vec(corner.x, low ? h - reach * h : reach * h)};
        }
        detail::sleeve(canvas, region, random);
    }

    const Vec pageCentre = (corners[0] + corners[1] + corners[2] + corners[3]) * 0.25f;
    if (r.thumb) {
        // Over the middle part of one side, pointing into the page.
        const int side = int(u(random) * 3.999f);
        const Vec a = corners[std::size_t(side)];
        const Vec b = corners[std::size_t((side + 1) % 4)];
        const Vec on = a + (b - a) * (0.3f + 0.4f * u(random));
        const Vec into = pageCentre - on;
        const float angle = std::atan2(into.y, into.x) * 180 / 3.14159265f;
        const float length = 0.07f * std::sqrt(w * h);
        cv::ellipse(canvas, cv::RotatedRect(on, cv::Size2f(length, length * 0.45f), angle),
                    cv::Scalar(detail::rgb(0.86f, 0.6f, 0.48f)), cv::FILLED, cv::LINE_AA);
    }
    if (r.hand) {
        // A palm beyond the page's side nearest the photo's edge, fingers
        // over the page, in a skin's colour from light to dark.
        const int side = int(u(random) * 3.999f);
        const Vec a = corners[std::size_t(side)];
        const Vec b = corners[std::size_t((side + 1) % 4)];
        const Vec on = a + (b - a) * (0.25f + 0.5f * u(random));
        Vec out = on - pageCentre;
        out *= 1.0f / std::max(1.0f, float(cv::norm(out)));
        const float size = 0.16f * std::sqrt(w * h) * (0.8f + 0.4f * u(random));
        const float tone = u(random);
        const cv::Scalar skin(detail::rgb(0.92f - 0.55f * tone, 0.72f - 0.45f * tone, 0.6f - 0.38f * tone));
        const Vec palm = on + out * (0.35f * size);
        const float angle = std::atan2(out.y, out.x) * 180 / 3.14159265f;
        cv::ellipse(canvas, cv::RotatedRect(palm, cv::Size2f(size, size * 0.8f), angle), skin, cv::FILLED, cv::LINE_AA);
        const Vec across{-out.y, out.x};
        for (int finger = 0; finger < 4; ++finger) {
            const Vec base = palm + across * (size * (-0.3f + 0.2f * float(finger)));
            const Vec tip = base - out * (size * (0.6f + 0.25f * u(random)));
            cv::line(canvas, base, tip, skin, std::max(2, int(size * 0.14f)), cv::LINE_AA);
        }
    }
    if (r.shadow) {
        // A hard-edged band of shade across the page, like the shadow of an arm or a lamp.
        cv::Mat shade(canvas.size(), CV_32F, cv::Scalar(0));
        const float angle = 6.28f * u(random);
        const Vec along{std::cos(angle), std::sin(angle)};
        const Vec across{-along.y, along.x};
        const float half = std::sqrt(w * h) * (0.06f + 0.1f * u(random));
        const Vec start = pageCentre + across * ((u(random) - 0.5f) * half * 2) - along * (2 * (w + h));
        const Vec end = start + along * (4 * (w + h));
        const cv::Point polygon[4] = {start + across * half, end + across * half, end - across * half,
                                      start - across * half};
        cv::fillConvexPoly(shade, polygon, 4, cv::Scalar(0.35 + 0.2 * u(random)), cv::LINE_AA);
        cv::GaussianBlur(shade, shade, {0, 0}, 1.5);
        for (int y = 0; y < canvas.rows; ++y) {
            auto* row = canvas.ptr<cv::Vec3f>(y);
            const auto* s = shade.ptr<float>(y);
            for (int x = 0; x < canvas.cols; ++x)
                row[x] *= 1 - s[x];
        }
    }

    // Light falling off across the photo, a camera's softness and noise.
    const float fall = 0.15f * u(random);
    const float direction = 6.28f * u(random);
    for (int y = 0; y < canvas.rows; ++y) {
        auto* row = canvas.ptr<cv::Vec3f>(y);
        for (int x = 0; x < canvas.cols; ++x) {
            const float t = ((float(x) / w - 0.5f) * std::cos(direction) + (float(y) / h - 0.5f) * std::sin(direction));
            row[x] *= 1 - fall * (t + 0.5f);
        }
    }
    cv::GaussianBlur(canvas, canvas, {0, 0}, 0.7);
    cv::Mat noise(canvas.size(), CV_32FC3);
    cv::theRNG().state = r.seed;
    cv::randn(noise, cv::Scalar::all(0), cv::Scalar::all(0.012));
    canvas += noise;

    cv::Mat bytes;
    canvas.convertTo(bytes, CV_8UC3, 255);
    cv::Mat bgra;
    cv::cvtColor(bytes, bgra, cv::COLOR_BGR2BGRA);
    // Format_RGB32 words are B, G, R, A in memory on a little-endian machine.
    QImage pixels(r.width, r.height, QImage::Format_RGB32);
    for (int y = 0; y < r.height; ++y)
        std::memcpy(pixels.scanLine(y), bgra.ptr(y), std::size_t(r.width) * 4);
    photo.pixels = pixels;
    return photo;
}

// Intersection over union of two convex quadrilaterals.
inline double overlap(const platform::Quad& a, const platform::Quad& b)
{
    std::vector<cv::Point2f> pa, pb, shared;
    for (const auto& p : a)
        pa.emplace_back(p.x, p.y);
    for (const auto& p : b)
        pb.emplace_back(p.x, p.y);
    const double both = cv::intersectConvexConvex(pa, pb, shared, true);
    const double all = std::abs(cv::contourArea(pa)) + std::abs(cv::contourArea(pb)) - both;
    return all > 0 ? both / all : 0;
}

} // namespace pagephotos
