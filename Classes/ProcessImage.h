#pragma once

#include "Platform/Geometry.h"
#include "Platform/Image.h"

#include <memory>

struct Pix;
class ProgressIndicator;

namespace platform {
class Operation;
}

// A three-component vector in single precision; every operation returns a new
// vector and leaves its operands alone.
class Point3D {
public:
    Point3D() = default;
    Point3D(float x, float y, float z) : m_x(x), m_y(y), m_z(z) {}
    static Point3D point3DWithValues(float x, float y, float z) { return {x, y, z}; }

    float xval() const { return m_x; }
    float yval() const { return m_y; }
    float zval() const { return m_z; }
    void setXval(float x) { m_x = x; }
    void setYval(float y) { m_y = y; }
    void setZval(float z) { m_z = z; }

    // (x·p.x + y·p.y) + z·p.z, added in this order.
    float dot(const Point3D& p) const;
    // The Euclidean length, sqrtf of the vector's dot product with itself.
    float abs() const;
    // The cross product self × p.
    Point3D crs(const Point3D& p) const;
    Point3D mul(float k) const;
    Point3D sub(const Point3D& p) const;

private:
    float m_x = 0;
    float m_y = 0;
    float m_z = 0;
};

// Owners of Leptonica objects: destroying the holder destroys the object, so
// every early return releases what a stage made.
struct PixDeleter {
    void operator()(Pix* pix) const;
};
using PixPtr = std::unique_ptr<Pix, PixDeleter>;

// The scan: from a photo and the four page corners to an upright, enhanced
// page. Class operations only.
class ProcessImage {
public:
    ProcessImage() = delete;

    // The whole scan, on the calling (worker) thread: an upright copy of the
    // photo, its raster, the page size, the projective warp of the corners
    // (0 top-left, 1 top-right, 2 bottom-right, 3 bottom-left, in the upright
    // photo's pixels, used in this order as given) onto a (int)w x (int)h
    // page, a stronger contrast, and the background evened out to white.
    // Corners outside the photo bring in white. A page larger than the photo
    // comes out whole: the photo's raster is extended with white on the right
    // and bottom for the warp.
    //
    // Logs a timing line after each stage, reports the milestones 0, 0.05,
    // 0.8, 0.86 and 1.0 to `progress` (the shared ProgressIndicator when
    // none is given), and asks `cancellation` between stages. Returns the
    // new page image; nullptr when cancelled, when the corners enclose no
    // page, when the page would exceed Image::kMaxPixels, or when a stage
    // yields nothing (such as memory running out). Each intermediate raster
    // is released as soon as its successor exists.
    static std::shared_ptr<const platform::Image> process(const platform::Image& input,
                                                          const platform::Point points[4],
                                                          const platform::Operation& cancellation,
                                                          ProgressIndicator* progress = nullptr);

    // The page's size in output pixels, estimated from the perspective of the
    // four corners (0 top-left, 1 top-right, 2 bottom-right, 3 bottom-left, in
    // the upright photo's pixels) on a photo of `size` pixels: first the
    // camera's focal length, then the page's width-to-height ratio, then a
    // size with that ratio from the longer measured edge, kept so that the
    // longer side is at most 1600 or, when both are below 320, the shorter
    // one becomes 320. Not rounded. Logs its intermediate values.
    //
    // Degenerate corners (two at one place, three on a line, a coordinate that
    // is not a number or infinite) enclose no page: the estimate then returns
    // (0, 0), after the same log lines, and the pipeline turns it into no page.
    // Crossed or counter-clockwise corners are used as they are.
    static platform::Size calculateBounds(platform::Size size, const platform::Point points[4]);

    // An upright copy of `image` whose stored pixels look as the image is
    // displayed, scaled down so neither stored side exceeds `maxResolution`
    // (-1: no limit, the displayed size's longer side). Exact when nothing is
    // scaled; an Up image kept at its size shares its pixels. Throws platform::Exception "Invalid image orientation" for a tag
    // outside 0 to 7. Returns a new image, or nullptr when the memory for it
    // is not there.
    static std::shared_ptr<const platform::Image> scaleAndRotateUIImage(const platform::Image& image,
                                                                        int maxResolution);
    // The same for an untagged raster, which is always upright.
    static std::shared_ptr<const platform::Image> scaleAndRotateCGImage(const platform::RasterImage& raster,
                                                                        int maxResolution);

    // A new 32-bpp raster (red in bits 31 to 24, words per line = width) of
    // the image's stored pixels, made in one pass straight into the buffer the
    // raster owns. nullptr when the memory is not there.
    static PixPtr convertUIImageToPix(const platform::Image& image);
    // A new upright image of a 32-bpp raster; the raster is only read (it is
    // borrowed, and may be destroyed as soon as this returns). nullptr for a
    // raster of another depth or when the memory is not there.
    static std::shared_ptr<const platform::Image> convertPixTUIImage(const Pix* pix);
};
