/*
 * Checks the conversions between the platform's Image and Leptonica's Pix. It checks the raster
 * layout (one 32-bit word per pixel, red in the top byte, the top-left pixel first), round trips
 * that keep every pixel, and a hand-over without a copy when the Pix has no other holder. It also
 * checks that the low byte and the orientation tag are ignored, and that null, empty and 8-bit
 * inputs are refused.
 */
#include "Classes/ProcessImage.h"

#include <gtest/gtest.h>
#include <leptonica/allheaders.h>

#include <random>

using platform::Image;

namespace {

// Seeded, so each run gets the same pixels; the top byte is forced to 0xff so every pixel is
// opaque.
QImage randomPixels(int width, int height, unsigned seed)
{
    std::mt19937 random(seed);
    QImage pixels(width, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            pixels.setPixel(x, y, 0xff000000u | (random() & 0xffffffu));
    return pixels;
}

TEST(PixelBridge, RasterLayoutAndSize)
{
    QImage pixels(1600, 1200, QImage::Format_RGB32);
    pixels.fill(qRgb(1, 2, 3));
    pixels.setPixel(0, 0, qRgb(255, 0, 0));
    pixels.setPixel(1599, 1199, qRgb(0x12, 0x34, 0x56));
    const PixPtr pix = ProcessImage::convertUIImageToPix(Image(pixels));
    ASSERT_TRUE(pix);
    EXPECT_EQ(pixGetWidth(pix.get()), 1600);
    EXPECT_EQ(pixGetHeight(pix.get()), 1200);
    EXPECT_EQ(pixGetDepth(pix.get()), 32);
    // 1600 words per line for 1600 pixels: no padding at the end of a row.
    EXPECT_EQ(pixGetWpl(pix.get()), 1600);

    // The first word is the top-left pixel, red in bits 31 to 24.
    const l_uint32* words = pixGetData(pix.get());
    // Shifting right by 8 drops the low byte and leaves red, green and blue.
    EXPECT_EQ(words[0] >> 8, 0xff0000u);
    // The last word is the bottom-right pixel, (1599, 1199).
    EXPECT_EQ(words[1600 * 1200 - 1] >> 8, 0x123456u);
    l_int32 r = 0, g = 0, b = 0;
    pixGetRGBPixel(pix.get(), 0, 0, &r, &g, &b);
    EXPECT_EQ(r, 255);
    EXPECT_EQ(g, 0);
    EXPECT_EQ(b, 0);
    // Pixel (1, 0) keeps the fill colour (1, 2, 3).
    pixGetRGBPixel(pix.get(), 1, 0, &r, &g, &b);
    EXPECT_EQ(r, 1);
    EXPECT_EQ(g, 2);
    EXPECT_EQ(b, 3);
}

TEST(PixelBridge, RoundTripIsExact)
{
    const QImage pixels = randomPixels(333, 217, 42);
    const Image image(pixels);

    const PixPtr pix = ProcessImage::convertUIImageToPix(image);
    ASSERT_TRUE(pix);
    const auto back = ProcessImage::convertPixTUIImage(pix.get());
    ASSERT_TRUE(back);
    EXPECT_EQ(back->orientation(), platform::ImageOrientation::Up);
    EXPECT_EQ(back->pixels(), pixels);
}

// The page's raster becomes its image without a copy when the scan alone
// holds it, and with one when another holder still needs the raster.
TEST(PixelBridge, RasterHandedOverBecomesTheSameImage)
{
    const QImage pixels = randomPixels(97, 61, 5);

    // The Pix has one holder and is moved in, so the image may take its words; the pointer
    // comparison below shows that no copy was made.
    PixPtr alone = ProcessImage::convertUIImageToPix(Image(pixels));
    ASSERT_TRUE(alone);
    const void* words = pixGetData(alone.get());
    const auto image = ProcessImage::convertPixToImage(std::move(alone));
    ASSERT_TRUE(image);
    EXPECT_EQ(image->pixels(), pixels);
    EXPECT_EQ(static_cast<const void*>(image->pixels().constBits()), words) << "handed over, not copied";

    PixPtr shared = ProcessImage::convertUIImageToPix(Image(pixels));
    // pixClone adds a second holder to the same raster, so the conversion has to copy and leave
    // other's pixels readable.
    PixPtr other(pixClone(shared.get()));
    const auto copy = ProcessImage::convertPixToImage(std::move(shared));
    ASSERT_TRUE(copy);
    EXPECT_EQ(copy->pixels(), pixels);
    const auto still = ProcessImage::convertPixTUIImage(other.get());
    ASSERT_TRUE(still);
    EXPECT_EQ(still->pixels(), pixels) << "the other holder's raster is left as it was";

    // An 8-bit raster is refused.
    PixPtr gray(pixCreate(4, 4, 8));
    EXPECT_FALSE(ProcessImage::convertPixToImage(std::move(gray)));
}

TEST(PixelBridge, RasterToImageKeepsTopLeftAndIgnoresTheLowByte)
{
    Pix* raw = pixCreate(3, 2, 32);
    ASSERT_TRUE(raw);
    PixPtr pix(raw);
    pixSetRGBPixel(raw, 0, 0, 255, 0, 0);
    pixSetRGBPixel(raw, 2, 1, 0, 0, 255);
    // Whatever the low byte holds, the image is opaque.
    pixGetData(raw)[1] = 0x00ff00ab;
    const auto image = ProcessImage::convertPixTUIImage(raw);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->pixels().pixel(0, 0), qRgb(255, 0, 0));
    EXPECT_EQ(image->pixels().pixel(1, 0), qRgb(0, 255, 0));
    EXPECT_EQ(image->pixels().pixel(2, 1), qRgb(0, 0, 255));
}

TEST(PixelBridge, StoredPixelsIgnoreTheTag)
{
    QImage pixels(4, 2, QImage::Format_RGB32);
    pixels.fill(qRgb(0, 0, 0));
    pixels.setPixel(0, 0, qRgb(9, 8, 7));
    // Tagged as turned Right, yet the raster stays 4 wide with (9, 8, 7) first: the pixels are
    // stored as they lie, not rotated.
    const PixPtr pix = ProcessImage::convertUIImageToPix(Image(pixels, platform::ImageOrientation::Right));
    ASSERT_TRUE(pix);
    EXPECT_EQ(pixGetWidth(pix.get()), 4);
    EXPECT_EQ(pixGetData(pix.get())[0] >> 8, 0x090807u);
}

// An empty image, a null Pix and an 8-bit Pix are all refused.
TEST(PixelBridge, RefusesWhatItCannotConvert)
{
    EXPECT_FALSE(ProcessImage::convertUIImageToPix(Image(QImage())));
    EXPECT_FALSE(ProcessImage::convertPixTUIImage(nullptr));
    PixPtr gray(pixCreate(4, 4, 8));
    EXPECT_FALSE(ProcessImage::convertPixTUIImage(gray.get()));
}

} // namespace
