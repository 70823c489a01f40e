#include "Platform/Image.h"
#include "Platform/Orientation.h"

#include <gtest/gtest.h>

namespace {

using platform::ImageOrientation;
using platform::Point;

// Every tag once: its EXIF value, whether it swaps width and height, and
// where the stored corners of a 4 x 3 raster are shown, worked out from the
// tags' meanings (a quarter turn clockwise takes the top-left corner to the
// top-right, and so on), not from the table.
TEST(OrientationSteps, EachTagTurnsTheStoredCornersAsItsNameSays)
{
    const struct {
        ImageOrientation tag;
        int exif;
        bool swaps;
        Point topLeft, topRight; // where the stored (0, 0) and (4, 0) are shown
    } cases[] = {
        {ImageOrientation::Up, 1, false, {0, 0}, {4, 0}},
        {ImageOrientation::Down, 3, false, {4, 3}, {0, 3}},
        {ImageOrientation::Left, 8, true, {0, 4}, {0, 0}},
        {ImageOrientation::Right, 6, true, {3, 0}, {3, 4}},
        {ImageOrientation::UpMirrored, 2, false, {4, 0}, {0, 0}},
        {ImageOrientation::DownMirrored, 4, false, {0, 3}, {4, 3}},
        {ImageOrientation::LeftMirrored, 5, true, {0, 0}, {0, 4}},
        {ImageOrientation::RightMirrored, 7, true, {3, 4}, {3, 0}},
    };
    const platform::Size stored{4, 3};
    for (const auto& c : cases) {
        SCOPED_TRACE(int(c.tag));
        EXPECT_EQ(platform::orientationSteps(c.tag).exif, c.exif);
        EXPECT_EQ(platform::orientationFromExif(c.exif), c.tag);
        EXPECT_EQ(platform::isQuarterTurn(c.tag), c.swaps);
        const Point topLeft = platform::displayedPoint(c.tag, stored, {0, 0});
        const Point topRight = platform::displayedPoint(c.tag, stored, {4, 0});
        EXPECT_EQ(topLeft.x, c.topLeft.x);
        EXPECT_EQ(topLeft.y, c.topLeft.y);
        EXPECT_EQ(topRight.x, c.topRight.x);
        EXPECT_EQ(topRight.y, c.topRight.y);

        // The display copy puts each stored corner pixel where the table
        // says: a 4 x 3 raster with its top-left pixel red and top-right green.
        QImage pixels(4, 3, QImage::Format_RGB32);
        pixels.fill(Qt::white);
        pixels.setPixel(0, 0, qRgb(255, 0, 0));
        pixels.setPixel(3, 0, qRgb(0, 255, 0));
        const platform::Image image(pixels, c.tag);
        const QImage shown = image.displayCopy(c.swaps ? QSize(3, 4) : QSize(4, 3));
        ASSERT_EQ(shown.size(), c.swaps ? QSize(3, 4) : QSize(4, 3));
        // The pixel whose corner lies at the shown point: step inside.
        auto pixelAt = [&](Point corner) {
            const int x = corner.x > 0 ? int(corner.x) - 1 : 0;
            const int y = corner.y > 0 ? int(corner.y) - 1 : 0;
            return shown.pixel(x, y) & 0xffffffu;
        };
        EXPECT_EQ(pixelAt(c.topLeft), 0xff0000u);
        EXPECT_EQ(pixelAt(c.topRight), 0x00ff00u);
    }
    EXPECT_EQ(platform::orientationFromExif(0), ImageOrientation::Up);
    EXPECT_EQ(platform::orientationFromExif(9), ImageOrientation::Up);
}

} // namespace
