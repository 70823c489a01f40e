#include "Platform/Orientation.h"

#include <array>

namespace platform {

namespace {

// Indexed by the tag's value.
constexpr std::array<OrientationSteps, 8> kSteps = {{
    {1, false, 0}, // Up
    {3, false, 2}, // Down
    {8, false, 3}, // Left
    {6, false, 1}, // Right
    {2, true, 0},  // UpMirrored
    {4, true, 2},  // DownMirrored: a mirror and a half turn flip top to bottom
    {5, true, 3},  // LeftMirrored: a mirror and a turn back are the main diagonal
    {7, true, 1},  // RightMirrored: a mirror and a turn are the other diagonal
}};

} // namespace

const OrientationSteps& orientationSteps(ImageOrientation orientation)
{
    const int index = int(orientation);
    return kSteps[index >= 0 && index < int(kSteps.size()) ? size_t(index) : 0];
}

bool isQuarterTurn(ImageOrientation orientation)
{
    return orientationSteps(orientation).swapsSize();
}

ImageOrientation orientationFromExif(int exifOrientation)
{
    for (size_t i = 0; i < kSteps.size(); ++i) {
        if (kSteps[i].exif == exifOrientation)
            return ImageOrientation(i);
    }
    return ImageOrientation::Up;
}

Point displayedPoint(ImageOrientation orientation, Size storedSize, Point stored)
{
    const OrientationSteps& steps = orientationSteps(orientation);
    Point p = stored;
    Size size = storedSize;
    if (steps.mirrored)
        p.x = size.width - p.x;
    for (int turn = 0; turn < steps.quarterTurns; ++turn) {
        // A quarter turn clockwise: the left side becomes the top.
        p = {size.height - p.y, p.x};
        size = {size.height, size.width};
    }
    return p;
}

} // namespace platform
