#include "Classes/ProcessImage.h"
#include "Platform/Exception.h"
#include "TestSupport.h"

#include <QImageReader>
#include <gtest/gtest.h>
#include <leptonica/allheaders.h>

#include <cmath>
#include <functional>

using platform::Image;
using platform::ImageOrientation;
using platform::Point;

namespace {

// A stored raster whose every pixel is distinct: the pixel at (i, j) holds i in
// red and j in green.
QImage numberedPixels(int width, int height)
{
    QImage pixels(width, height, QImage::Format_RGB32);
    for (int j = 0; j < height; ++j)
        for (int i = 0; i < width; ++i)
            pixels.setPixel(i, j, qRgb(i, j, 7));
    return pixels;
}

// Pixels where the scan's upright raster of `image` differs from `upright`
// (-1 when it has another size or none was made).
int uprightRasterMismatches(const Image& image, const Image& upright)
{
    const PixPtr pix = ProcessImage::convertUprightToPix(image, testsupport::cores());
    if (!pix || int(pixGetWidth(pix.get())) != upright.storedWidth() ||
        int(pixGetHeight(pix.get())) != upright.storedHeight())
        return -1;
    int mismatches = 0;
    const l_uint32* words = pixGetData(pix.get());
    const int wpl = int(pixGetWpl(pix.get()));
    for (int y = 0; y < upright.storedHeight(); ++y) {
        const auto* row = reinterpret_cast<const QRgb*>(upright.pixels().constScanLine(y));
        for (int x = 0; x < upright.storedWidth(); ++x)
            mismatches += (words[ptrdiff_t(y) * wpl + x] >> 8) != (row[x] & 0xffffffu);
    }
    return mismatches;
}

struct TagCase {
    ImageOrientation tag;
    bool exchangesSides;
    // Where a stored position (i, j) of a W x H raster lands, unscaled.
    std::function<Point(float i, float j, float W, float H)> lands;
};

const TagCase kTags[] = {
    {ImageOrientation::Up, false, [](float i, float j, float, float) { return Point{i, j}; }},
    {ImageOrientation::Down, false, [](float i, float j, float W, float H) { return Point{W - i, H - j}; }},
    {ImageOrientation::Left, true, [](float i, float j, float W, float) { return Point{j, W - i}; }},
    {ImageOrientation::Right, true, [](float i, float j, float, float H) { return Point{H - j, i}; }},
    {ImageOrientation::UpMirrored, false, [](float i, float j, float W, float) { return Point{W - i, j}; }},
    {ImageOrientation::DownMirrored, false, [](float i, float j, float, float H) { return Point{i, H - j}; }},
    {ImageOrientation::LeftMirrored, true, [](float i, float j, float, float) { return Point{j, i}; }},
    {ImageOrientation::RightMirrored, true, [](float i, float j, float W, float H) { return Point{H - j, W - i}; }},
};

TEST(Orientation, EveryStoredPixelLandsWhereItsTagSays)
{
    // A tiny raster, and one large enough for the block copies, with odd
    // sides so that partial blocks and unaligned rows occur.
    for (const auto& [W, H] : {std::pair{7, 4}, std::pair{253, 131}})
    for (const TagCase& c : kTags) {
        SCOPED_TRACE(testing::Message() << W << "x" << H << " tag " << int(c.tag));
        const Image image(numberedPixels(W, H), c.tag);
        const auto upright = ProcessImage::scaleAndRotateUIImage(image, -1);
        ASSERT_TRUE(upright);
        EXPECT_EQ(upright->orientation(), ImageOrientation::Up);
        ASSERT_EQ(upright->storedWidth(), c.exchangesSides ? H : W);
        ASSERT_EQ(upright->storedHeight(), c.exchangesSides ? W : H);
        for (int j = 0; j < H; ++j)
            for (int i = 0; i < W; ++i) {
                // The pixel's centre lands in the centre of exactly one pixel.
                const Point p = c.lands(i + 0.5f, j + 0.5f, W, H);
                ASSERT_EQ(upright->pixels().pixel(int(std::floor(p.x)), int(std::floor(p.y))), qRgb(i, j, 7))
                    << "stored (" << i << ", " << j << ")";
            }
        // The scan's raster, made in one copy, holds the same upright pixels.
        EXPECT_EQ(uprightRasterMismatches(image, *upright), 0);
    }
}

// A photo as a camera writes it: quadrants red, green, blue and yellow
// (top-left, top-right, bottom-right, bottom-left) stored 64 x 48, with the
// EXIF orientation 1 to 8 written by exiftool. The expected corners of the
// displayed photo follow the EXIF standard's meaning of each value.
TEST(Orientation, CameraPhotosDisplayAsTheirExifOrientationSays)
{
    const QRgb R = qRgb(255, 0, 0), G = qRgb(0, 255, 0), B = qRgb(0, 0, 255), Y = qRgb(255, 255, 0);
    const struct {
        int exif;
        ImageOrientation tag;
        QRgb topLeft, topRight, bottomRight, bottomLeft;
    } cases[] = {
        {1, ImageOrientation::Up, R, G, B, Y},
        {2, ImageOrientation::UpMirrored, G, R, Y, B},
        {3, ImageOrientation::Down, B, Y, R, G},
        {4, ImageOrientation::DownMirrored, Y, B, G, R},
        {5, ImageOrientation::LeftMirrored, R, Y, B, G},
        {6, ImageOrientation::Right, Y, R, G, B},
        {7, ImageOrientation::RightMirrored, B, G, R, Y},
        {8, ImageOrientation::Left, G, B, Y, R},
    };
    auto near = [](QRgb a, QRgb b) {
        return std::abs(qRed(a) - qRed(b)) < 40 && std::abs(qGreen(a) - qGreen(b)) < 40 &&
               std::abs(qBlue(a) - qBlue(b)) < 40;
    };
    for (const auto& c : cases) {
        const std::string path = testsupport::fixturePath("quadrants-exif" + std::to_string(c.exif) + ".jpg");
        SCOPED_TRACE(path);
        std::string error;
        const auto image = Image::load(path, &error);
        ASSERT_TRUE(image) << error;
        EXPECT_EQ(image->orientation(), c.tag);
        EXPECT_EQ(image->storedWidth(), 64);
        const bool portrait = c.exif >= 5;
        EXPECT_EQ(image->size().width, portrait ? 48 : 64);

        const auto upright = ProcessImage::scaleAndRotateUIImage(*image, -1);
        ASSERT_TRUE(upright);
        const QImage& shown = upright->pixels();
        const int w = shown.width(), h = shown.height();
        EXPECT_TRUE(near(shown.pixel(w / 4, h / 4), c.topLeft));
        EXPECT_TRUE(near(shown.pixel(3 * w / 4, h / 4), c.topRight));
        EXPECT_TRUE(near(shown.pixel(3 * w / 4, 3 * h / 4), c.bottomRight));
        EXPECT_TRUE(near(shown.pixel(w / 4, 3 * h / 4), c.bottomLeft));

        // Qt's own display of the file agrees pixel for pixel.
        QImageReader reader(QString::fromStdString(path));
        reader.setAutoTransform(true);
        EXPECT_EQ(reader.read().convertToFormat(QImage::Format_RGB32), shown);
    }
}

TEST(Orientation, ResolutionLimit)
{
    const struct {
        int storedWidth, storedHeight;
        ImageOrientation tag;
        int limit;
        int width, height;
    } cases[] = {
        {1600, 1200, ImageOrientation::Up, -1, 1600, 1200},
        {1600, 1200, ImageOrientation::Right, -1, 1200, 1600},
        {1600, 1200, ImageOrientation::Up, 800, 800, 600},
        {1200, 1600, ImageOrientation::Up, 800, 600, 800},
        {1600, 1200, ImageOrientation::Right, 800, 600, 800},
        {1000, 1000, ImageOrientation::Up, 1000, 1000, 1000}, // the test is strict: no scaling
        {1000, 1000, ImageOrientation::Up, 500, 500, 500},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.storedWidth << "x" << c.storedHeight << " tag " << int(c.tag)
                                        << " limit " << c.limit);
        QImage pixels(c.storedWidth, c.storedHeight, QImage::Format_RGB32);
        pixels.fill(qRgb(10, 200, 30));
        const auto upright = ProcessImage::scaleAndRotateUIImage(Image(pixels, c.tag), c.limit);
        ASSERT_TRUE(upright);
        EXPECT_EQ(upright->storedWidth(), c.width);
        EXPECT_EQ(upright->storedHeight(), c.height);
        // A scaled copy of a flat colour stays that colour everywhere.
        EXPECT_EQ(upright->pixels().pixel(c.width / 2, c.height / 2), qRgb(10, 200, 30));
        EXPECT_EQ(upright->pixels().pixel(c.width - 1, c.height - 1), qRgb(10, 200, 30));
    }
}

TEST(Orientation, UpAtFullSizeIsAnExactCopy)
{
    const Image image(numberedPixels(255, 200));
    const auto upright = ProcessImage::scaleAndRotateUIImage(image, -1);
    ASSERT_TRUE(upright);
    EXPECT_EQ(upright->pixels(), image.pixels());
    EXPECT_EQ(upright->pixels().constBits(), image.pixels().constBits()) << "shared, not copied";
    const auto fromRaster = ProcessImage::scaleAndRotateCGImage(image.raster(), -1);
    ASSERT_TRUE(fromRaster);
    EXPECT_EQ(fromRaster->pixels(), image.pixels());
}

TEST(Orientation, TagOutsideTheEightIsRefused)
{
    for (int tag : {8, -1, 100}) {
        const Image image(numberedPixels(4, 3), static_cast<ImageOrientation>(tag));
        try {
            ProcessImage::scaleAndRotateUIImage(image, -1);
            ADD_FAILURE() << "tag " << tag << " was accepted";
        } catch (const platform::Exception& e) {
            EXPECT_EQ(e.reason(), "Invalid image orientation");
            EXPECT_EQ(e.name(), platform::kInternalInconsistencyException);
        }
        EXPECT_THROW(ProcessImage::convertUprightToPix(image, testsupport::cores()), platform::Exception) << "tag " << tag;
    }
}

} // namespace

namespace {

// Photo-sized copies are shared between two threads, each writing half of the
// rows: every pixel must still land where it belongs.
TEST(OrientationConcurrency, LargeCopiesSharedBetweenThreadsAreExact)
{
    const int W = 1031, H = 1029; // over a million pixels, odd sides
    QImage pixels(W, H, QImage::Format_RGB32);
    for (int j = 0; j < H; ++j) {
        auto* row = reinterpret_cast<QRgb*>(pixels.scanLine(j));
        for (int i = 0; i < W; ++i)
            row[i] = 0xff000000u | uint32_t(j) << 12 | uint32_t(i);
    }
    for (const TagCase& c : kTags) {
        SCOPED_TRACE(int(c.tag));
        const auto upright = ProcessImage::scaleAndRotateUIImage(Image(pixels, c.tag), -1);
        ASSERT_TRUE(upright);
        const QImage& shown = upright->pixels();
        for (int j = 0; j < H; ++j) {
            const auto* row = reinterpret_cast<const QRgb*>(pixels.constScanLine(j));
            for (int i = 0; i < W; ++i) {
                const Point p = c.lands(i + 0.5f, j + 0.5f, W, H);
                const auto* shownRow = reinterpret_cast<const QRgb*>(shown.constScanLine(int(p.y)));
                ASSERT_EQ(shownRow[int(p.x)], row[i]) << "stored (" << i << ", " << j << ")";
            }
        }
        EXPECT_EQ(uprightRasterMismatches(Image(pixels, c.tag), *upright), 0);
    }
    // Both directions of the pixel bridge take the same shared path.
    const PixPtr pix = ProcessImage::convertUIImageToPix(Image(pixels));
    ASSERT_TRUE(pix);
    const auto back = ProcessImage::convertPixTUIImage(pix.get());
    ASSERT_TRUE(back);
    EXPECT_TRUE(back->pixels() == pixels);
}

} // namespace
