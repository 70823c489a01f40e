// The page modes on a small made-up page: what each keeps of colour, thin
// lines and faint print, and what it gives back.
#include "Classes/PageMode.h"
#include "Classes/ProcessImage.h"
#include "Platform/Image.h"

#include <leptonica/allheaders.h>

#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

#include <memory>

namespace {

constexpr int kWidth = 320, kHeight = 240;

// Paper lit unevenly: full light on the left, under half on the right. On it
// a saturated red block, a one-pixel line and faint grey strokes of print
// (60% of the paper's light where they lie), line and print reaching into the
// dim right half.
PixPtr unevenPage()
{
    QImage page(kWidth, kHeight, QImage::Format_RGB32);
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) {
            const int light = 245 - x * 135 / kWidth; // 245 .. 110
            page.setPixel(x, y, qRgb(light, light, light));
        }
    auto dimmed = [](int x, double share) {
        const int v = int((245 - x * 135 / kWidth) * share);
        return QColor(v, v, v);
    };
    QPainter painter(&page);
    painter.fillRect(20, 20, 60, 40, QColor(230, 20, 20)); // the red block
    for (int x = 20; x < 300; ++x)                          // the thin line, at y = 100
        page.setPixel(x, 100, dimmed(x, 0.45).rgb());
    for (int x = 200; x < 300; ++x)                         // faint print on the dim side: strokes
        for (int y = 150; y < 170; ++y)
            if (x % 6 < 2)
                page.setPixel(x, y, dimmed(x, 0.6).rgb());
    painter.end();
    return ProcessImage::convertUIImageToPix(platform::Image(page));
}

uint32_t rgbAt(Pix* pix, int x, int y)
{
    l_uint32 value = 0;
    pixGetPixel(pix, x, y, &value);
    return value;
}

TEST(PageModes, EachModeGivesItsDepthAndSize)
{
    const PixPtr page = unevenPage();
    struct Case {
        PageMode mode;
        int depth, scale;
    } cases[] = {
        {PageMode::Document, 32, 1},
        {PageMode::Colour, 32, 1},
        {PageMode::Grey, 8, 1},
        {PageMode::BlackWhite, 1, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(pageModeName(c.mode));
        const ModeResult result = pageInMode(page.get(), c.mode);
        ASSERT_TRUE(result);
        EXPECT_EQ(int(pixGetDepth(result.page.get())), c.depth);
        EXPECT_EQ(int(pixGetWidth(result.page.get())), kWidth * c.scale);
        EXPECT_EQ(int(pixGetHeight(result.page.get())), kHeight * c.scale);
        EXPECT_EQ(pageModeNamed(pageModeName(c.mode)), c.mode);
    }
    EXPECT_EQ(pageModeNamed("color"), std::nullopt);
    EXPECT_EQ(pageModeNamed(""), std::nullopt);
}

TEST(PageModes, DocumentIsTheScansOwnEnhancement)
{
    const PixPtr page = unevenPage();
    const ModeResult document = documentPage(page.get());
    ASSERT_TRUE(document);
    // The stages the scan runs one by one, on a copy.
    PixPtr copy(pixCopy(nullptr, page.get()));
    raiseContrast(copy.get());
    const ModeResult stages = evenBackground(copy.get());
    ASSERT_TRUE(stages);
    l_int32 same = 0;
    pixEqual(document.page.get(), stages.page.get(), &same);
    EXPECT_TRUE(same);
}

TEST(PageModes, ColourKeepsTheRedBlockThatDocumentWhitens)
{
    const PixPtr page = unevenPage();
    const ModeResult colour = colourPage(page.get());
    const ModeResult document = documentPage(page.get());
    ASSERT_TRUE(colour && document);
    l_int32 r, g, b;
    extractRGBValues(rgbAt(colour.page.get(), 50, 40), &r, &g, &b);
    EXPECT_EQ(r, 230);
    EXPECT_EQ(g, 20);
    extractRGBValues(rgbAt(document.page.get(), 50, 40), &r, &g, &b);
    // Evening out the background takes the block for paper.
    EXPECT_GT(g, 150) << "red " << r << " green " << g << " blue " << b;
}

TEST(PageModes, BlackAndWhiteKeepsThinLinesAndFaintPrintUnderUnevenLight)
{
    const PixPtr page = unevenPage();
    const ModeResult bw = blackWhitePage(page.get());
    ASSERT_TRUE(bw);
    Pix* pix = bw.page.get();
    auto blackShare = [pix](int x0, int y0, int x1, int y1) { // in the page's pixels, doubled here
        int black = 0, all = 0;
        for (int y = 2 * y0; y < 2 * y1; ++y)
            for (int x = 2 * x0; x < 2 * x1; ++x) {
                l_uint32 v = 0;
                pixGetPixel(pix, x, y, &v);
                black += int(v);
                ++all;
            }
        return double(black) / all;
    };
    struct Region {
        const char* what;
        int x0, y0, x1, y1;
        double least, most;
    } regions[] = {
        {"paper in full light", 100, 20, 180, 80, 0, 0.001},
        {"paper in dim light", 200, 20, 300, 80, 0, 0.001},
        {"paper between the marks", 20, 110, 300, 140, 0, 0.001},
        {"the thin line, bright side", 24, 99, 150, 102, 0.25, 1},
        {"the thin line, dim side", 150, 99, 296, 102, 0.25, 1},
        {"faint print on the dim side", 204, 152, 296, 168, 0.25, 0.6},
    };
    for (const Region& r : regions) {
        const double share = blackShare(r.x0, r.y0, r.x1, r.y1);
        EXPECT_GE(share, r.least) << r.what;
        EXPECT_LE(share, r.most) << r.what;
    }
}

TEST(PageModes, APageWithAChannelMissingEverywhereHasNoBackground)
{
    QImage red(64, 64, QImage::Format_RGB32);
    red.fill(qRgb(200, 0, 0));
    const PixPtr page = ProcessImage::convertUIImageToPix(platform::Image(red));
    for (const PageMode mode : {PageMode::Document, PageMode::Grey, PageMode::BlackWhite}) {
        const ModeResult result = pageInMode(page.get(), mode);
        EXPECT_FALSE(result);
        EXPECT_EQ(result.failure, PageModeFailure::NoBackground);
        EXPECT_EQ(result.missingChannels, "green, blue");
    }
    EXPECT_TRUE(colourPage(page.get()));
}

} // namespace
