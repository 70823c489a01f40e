#pragma once

#include "Platform/Geometry.h"

namespace platform {

// How the stored pixels must be turned for display.
enum class ImageOrientation : int {
    Up = 0,            // as stored
    Down = 1,          // half turn
    Left = 2,          // quarter turn counter-clockwise
    Right = 3,         // quarter turn clockwise
    UpMirrored = 4,    // mirrored left to right
    DownMirrored = 5,  // mirrored top to bottom
    LeftMirrored = 6,  // mirrored across the top-left to bottom-right diagonal
    RightMirrored = 7, // mirrored across the top-right to bottom-left diagonal
};

// What a tag does to the stored pixels, in two steps: a mirror left to
// right first (when `mirrored`), then `quarterTurns` quarter turns
// clockwise. Everything that turns pixels for display (display copies, the
// scan's raster, the page search's copy) is built from these two steps, so
// the eight tags are written down once, here.
struct OrientationSteps {
    int exif; // the EXIF orientation value a file gives for the tag, 1 to 8
    bool mirrored;
    int quarterTurns; // clockwise, 0 to 3
    // Whether the displayed width is the stored height.
    bool swapsSize() const { return quarterTurns % 2 == 1; }
};

// The steps of `orientation`; those of Up for a value outside the eight.
const OrientationSteps& orientationSteps(ImageOrientation orientation);

// True for the four tags whose displayed size exchanges width and height.
bool isQuarterTurn(ImageOrientation orientation);

// The tag for a file's EXIF orientation value (1 to 8); Up for anything else.
ImageOrientation orientationFromExif(int exifOrientation);

// Where the point `stored` of pixels stored `storedSize` large lies once
// they are displayed (positions as lengths from the top-left corner, so the
// corner (W, H) of the stored pixels is a corner of the displayed ones too).
Point displayedPoint(ImageOrientation orientation, Size storedSize, Point stored);

} // namespace platform
