/*
 * Tests ImageCanvas by drawing a small raster into a canvas and checking the resulting pixels.
 * Some canvases own their pixels, which they hand back through makeImage. Others write straight
 * into the caller's 32-bit words. Any scaleCTM or translateCTM calls come before drawImage, so the
 * raster is placed through them.
 */
#include "Platform/ImageCanvas.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using platform::AffineTransform;
using platform::Image;
using platform::ImageCanvas;
using platform::PixelLayout;
using platform::RasterImage;
using platform::Rect;

namespace {

// Each corner has its own colour (red top-left, green top-right, blue bottom-right, yellow
// bottom-left), so any flip or shift shows in the comparison.
QImage twoByTwo()
{
    QImage pixels(2, 2, QImage::Format_RGB32);
    pixels.setPixel(0, 0, qRgb(255, 0, 0));
    pixels.setPixel(1, 0, qRgb(0, 255, 0));
    pixels.setPixel(1, 1, qRgb(0, 0, 255));
    pixels.setPixel(0, 1, qRgb(255, 255, 0));
    return pixels;
}

TEST(ImageCanvas, RastersAreDrawnWithTheirTopRowAtTheHighYEdge)
{
    const Image image(twoByTwo());
    ImageCanvas canvas(platform::Size{2, 2});
    ASSERT_TRUE(canvas.isValid());
    // No flip in the transform: the y-down canvas shows the raster upside down.
    canvas.drawImage(image.raster(), Rect{{0, 0}, {2, 2}});
    const auto drawn = canvas.makeImage();
    ASSERT_TRUE(drawn);
    EXPECT_EQ(drawn->pixels(), twoByTwo().mirrored(false, true));
    EXPECT_FALSE(canvas.makeImage()) << "a canvas gives its image once";
}

TEST(ImageCanvas, MemoryCanvasIsYUpAndConvertsTheLayout)
{
    const Image image(twoByTwo());
    std::vector<uint32_t> memory(2 * 3, 0xdeadbeef); // one spare word per row
    ImageCanvas canvas(memory.data(), 2, 2, 3, PixelLayout::Rgbx32);
    canvas.drawImage(image.raster(), Rect{{0, 0}, {2, 2}});
    // Shifting right by 8 drops the low byte, so only the three colour bytes of each Rgbx32 word
    // are compared. Row 0 holds the raster's top row here, unlike the y-down canvas.
    EXPECT_EQ(memory[0] >> 8, 0xff0000u);
    EXPECT_EQ(memory[1] >> 8, 0x00ff00u);
    EXPECT_EQ(memory[2], 0xdeadbeef) << "words past the row's end are not touched";
    EXPECT_EQ(memory[3] >> 8, 0xffff00u);
    EXPECT_EQ(memory[4] >> 8, 0x0000ffu);
}

TEST(ImageCanvas, PartialCoverLeavesTheRestBlack)
{
    const Image image(twoByTwo());
    ImageCanvas canvas(platform::Size{4, 3});
    // The flip and the shift by 2 together put the rect's y range 0..2 back onto rows 0..2
    // upright. The rect starts at x 1, so column 0 and column 3 are never covered.
    canvas.scaleCTM(1, -1);
    canvas.translateCTM(0, -2);
    canvas.drawImage(image.raster(), Rect{{1, 0}, {2, 2}});
    const auto drawn = canvas.makeImage();
    ASSERT_TRUE(drawn);
    EXPECT_EQ(drawn->pixels().pixel(0, 0), qRgb(0, 0, 0));
    EXPECT_EQ(drawn->pixels().pixel(1, 0), qRgb(255, 0, 0));
    EXPECT_EQ(drawn->pixels().pixel(2, 1), qRgb(0, 0, 255));
    EXPECT_EQ(drawn->pixels().pixel(3, 2), qRgb(0, 0, 0));
}

TEST(ImageCanvas, ScaledDrawingResamples)
{
    QImage flat(40, 20, QImage::Format_RGB32);
    flat.fill(qRgb(90, 120, 150));
    const Image image(flat);
    ImageCanvas canvas(platform::Size{10, 5});
    // A scale of 0.25 maps the 40 x 20 rect onto the 10 x 5 canvas. The flat fill makes every
    // filtered pixel come out exactly the source colour.
    canvas.scaleCTM(0.25f, -0.25f);
    canvas.translateCTM(0, -20);
    canvas.drawImage(image.raster(), Rect{{0, 0}, {40, 20}});
    const auto drawn = canvas.makeImage();
    ASSERT_TRUE(drawn);
    EXPECT_EQ(drawn->storedWidth(), 10);
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 10; ++x)
            EXPECT_EQ(drawn->pixels().pixel(x, y), qRgb(90, 120, 150));
}

TEST(ImageCanvas, RefusesImpossibleSizes)
{
    EXPECT_FALSE(ImageCanvas(platform::Size{0, 10}).isValid());
    EXPECT_FALSE(ImageCanvas(platform::Size{-5, 10}).isValid());
    // A NaN width fails the positive-size check just as zero and negative widths do.
    EXPECT_FALSE(ImageCanvas(platform::Size{std::nanf(""), 10}).isValid());
    // Each side is positive, but 1e9 x 1e9 pixels cannot be allocated.
    EXPECT_FALSE(ImageCanvas(platform::Size{1e9f, 1e9f}).isValid());
}

} // namespace
