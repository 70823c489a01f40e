// The made-up photos of printed pages that the text and page mode tests and
// the document benchmark stand on: their known text must be what is printed,
// and their corners where the paper is.
#include "Classes/ProcessImage.h"
#include "TestSupport.h"
#include "TextPhotos.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

using textphotos::Desk;
using textphotos::Paper;

namespace {

int brightness(QRgb pixel)
{
    return (qRed(pixel) * 299 + qGreen(pixel) * 587 + qBlue(pixel) * 114) / 1000;
}

bool isInk(QRgb pixel)
{
    return brightness(pixel) < 160;
}

// Horizontal bands of rows that hold ink, each parted from the next by rows
// of bare paper: one a printed line (or rule, or block) on a flat page.
int inkBands(const QImage& page)
{
    int bands = 0;
    bool inBand = false;
    for (int y = 0; y < page.height(); ++y) {
        const auto* row = reinterpret_cast<const QRgb*>(page.constScanLine(y));
        const bool ink = std::any_of(row, row + page.width(), isInk);
        bands += ink && !inBand;
        inBand = ink;
    }
    return bands;
}

int lineCount(const std::string& text)
{
    return text.empty() ? 0 : int(std::count(text.begin(), text.end(), '\n')) + 1;
}

// The darkest pixel within `band` pixels of the page's edge.
int darkestNearEdge(const QImage& page, int band)
{
    int darkest = 255;
    for (int y = 0; y < page.height(); ++y)
        for (int x = 0; x < page.width(); ++x)
            if (x < band || y < band || x >= page.width() - band || y >= page.height() - band)
                darkest = std::min(darkest, brightness(page.pixel(x, y)));
    return darkest;
}

QPointF toward(platform::Point from, QPointF to, double pixels)
{
    const QPointF p(from.x, from.y);
    const QPointF d = to - p;
    return p + d * (pixels / std::hypot(d.x(), d.y()));
}

const Paper kPapers[] = {Paper::Letter, Paper::A4, Paper::Receipt, Paper::Card};

TEST(TextPhotos, FlatPageHoldsEveryLineOfItsTextWithinThePaper)
{
    const struct {
        Paper paper;
        int extraBands; // printed things that are not text: a receipt's two rules
        double inches;  // the paper's true width
        int minWords;
        int maxWords;
    } cases[] = {
        {Paper::Letter, 0, 8.5, 300, 450},
        {Paper::A4, 0, 210 / 25.4, 300, 450},
        {Paper::Receipt, 2, 80 / 25.4, 40, 150},
        {Paper::Card, 0, 85.6 / 25.4, 6, 30},
    };
    const double ppi = 150;
    for (const auto& c : cases)
        for (const std::uint32_t seed : {1u, 2u, 3u}) {
            SCOPED_TRACE(testing::Message() << textphotos::paperName(c.paper) << " seed " << seed);
            const textphotos::FlatPage flat = textphotos::flatPage(c.paper, seed, ppi);
            EXPECT_NEAR(flat.pixels.width(), c.inches * ppi, 1);
            EXPECT_NEAR(double(flat.pixels.width()) / flat.pixels.height(), flat.ratio, 0.01);
            EXPECT_EQ(inkBands(flat.pixels), lineCount(flat.text) + c.extraBands)
                << "lines printed over one another, or a line of the text missing from the page";
            const int words = textphotos::detail::wordCount(flat.text);
            EXPECT_GE(words, c.minWords);
            EXPECT_LE(words, c.maxWords);
            // A line run over the side or bottom would print into the border.
            EXPECT_GT(darkestNearEdge(flat.pixels, int(ppi * 0.12)), 200);
        }
}

TEST(TextPhotos, SameSeedSamePhotoOtherSeedOtherText)
{
    for (const Paper paper : kPapers) {
        SCOPED_TRACE(textphotos::paperName(paper));
        textphotos::Recipe recipe;
        recipe.paper = paper;
        recipe.seed = 5;
        const textphotos::Photo first = textphotos::photo(recipe);
        const textphotos::Photo again = textphotos::photo(recipe);
        EXPECT_TRUE(first.pixels == again.pixels);
        EXPECT_EQ(first.text, again.text);
        EXPECT_EQ(first.corners, again.corners);
        EXPECT_EQ(first.text, textphotos::flatPage(paper, 5, 72).text);
        recipe.seed = 6;
        EXPECT_NE(textphotos::photo(recipe).text, first.text);
    }
}

TEST(TextPhotos, CornersLieOnThePaperEdgeOfATruePerspective)
{
    for (const Paper paper : kPapers)
        for (const Desk desk : {Desk::Dark, Desk::Wood})
            for (const bool portrait : {false, true}) {
                SCOPED_TRACE(testing::Message() << textphotos::paperName(paper)
                                                << (desk == Desk::Wood ? " wood" : " dark")
                                                << (portrait ? " portrait" : " landscape"));
                textphotos::Recipe recipe;
                recipe.paper = paper;
                recipe.desk = desk;
                recipe.seed = 11;
                recipe.width = portrait ? 900 : 1200;
                recipe.height = portrait ? 1200 : 900;
                const textphotos::Photo made = textphotos::photo(recipe);
                ASSERT_EQ(made.pixels.format(), QImage::Format_RGB32);
                ASSERT_EQ(made.pixels.size(), QSize(recipe.width, recipe.height));

                // Just inside each corner and each side's middle lies paper,
                // just outside it the desk.
                QPointF centre;
                for (const platform::Point& p : made.corners)
                    centre += QPointF(p.x, p.y) / 4;
                for (std::size_t i = 0; i < 4; ++i) {
                    const platform::Point a = made.corners[i];
                    const platform::Point b = made.corners[(i + 1) % 4];
                    for (const platform::Point p : {a, platform::Point{(a.x + b.x) / 2, (a.y + b.y) / 2}}) {
                        SCOPED_TRACE(testing::Message() << "at " << p.x << "," << p.y);
                        const QPointF inside = toward(p, centre, 5);
                        const QPointF outside = toward(p, centre, -5);
                        ASSERT_TRUE(made.pixels.rect().contains(outside.toPoint()));
                        const int paperLevel = brightness(made.pixels.pixel(inside.toPoint()));
                        const int deskLevel = brightness(made.pixels.pixel(outside.toPoint()));
                        EXPECT_GT(paperLevel, 170);
                        EXPECT_GT(paperLevel - deskLevel, 50);
                    }
                }
                // The scan's own estimate of the proportions, from the
                // perspective of the corners, finds the paper's.
                testsupport::LogCapture quiet;
                const platform::Size bounds = ProcessImage::calculateBounds(
                    {float(recipe.width), float(recipe.height)}, made.corners.data());
                EXPECT_NEAR(bounds.width / bounds.height / made.ratio, 1.0, 0.02);
            }
}

TEST(TextPhotos, ColourBlockAndDimLightShowInThePhoto)
{
    textphotos::Recipe plain;
    plain.paper = Paper::Letter;
    plain.seed = 3;
    textphotos::Recipe logo = plain;
    logo.print.colourBlock = true;
    textphotos::Recipe dim = plain;
    dim.dim = true;

    auto saturatedRed = [](const QImage& image) {
        int count = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) {
                const QRgb p = image.pixel(x, y);
                count += qRed(p) > 140 && qGreen(p) < 70 && qBlue(p) < 70;
            }
        return count;
    };
    // The paper's level: the brightest of the pixels about the page's centre.
    auto paperLevel = [](const textphotos::Photo& photo) {
        QPointF centre;
        for (const platform::Point& p : photo.corners)
            centre += QPointF(p.x, p.y) / 4;
        int level = 0;
        for (int dy = -20; dy <= 20; ++dy)
            for (int dx = -20; dx <= 20; ++dx)
                level = std::max(level, brightness(photo.pixels.pixel(centre.toPoint() + QPoint(dx, dy))));
        return level;
    };

    const textphotos::Photo plainPhoto = textphotos::photo(plain);
    EXPECT_EQ(saturatedRed(plainPhoto.pixels), 0);
    // The letter's block is 90 x 48 points: at about 70 pixels an inch, some
    // 2000 pixels.
    EXPECT_GT(saturatedRed(textphotos::photo(logo).pixels), 1000);
    EXPECT_EQ(textphotos::photo(logo).text, plainPhoto.text);

    const int bright = paperLevel(plainPhoto);
    const int grey = paperLevel(textphotos::photo(dim));
    EXPECT_GT(bright, 200);
    EXPECT_LT(grey, 160);
    EXPECT_GT(grey, 90);

    // Faint print: no pixel of the flat page is darker than a middle grey.
    textphotos::Print faint;
    faint.faint = true;
    const QImage faded = textphotos::flatPage(Paper::A4, 3, 100, faint).pixels;
    int darkest = 255;
    for (int y = 0; y < faded.height(); ++y)
        for (int x = 0; x < faded.width(); ++x)
            darkest = std::min(darkest, brightness(faded.pixel(x, y)));
    EXPECT_GE(darkest, 0x70);
    EXPECT_LT(darkest, 0xa0);
}

} // namespace
