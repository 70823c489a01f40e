#pragma once

#include <array>
#include <optional>

class QTransform;

namespace platform {

// Geometry in single precision, screen style: origin at the top-left, y down.

struct Point {
    float x = 0;
    float y = 0;
    friend bool operator==(const Point&, const Point&) = default;
};

struct Size {
    float width = 0;
    float height = 0;
    friend bool operator==(const Size&, const Size&) = default;
};

struct Rect {
    Point origin;
    Size size;

    float minX() const { return origin.x; }
    float minY() const { return origin.y; }
    float maxX() const { return origin.x + size.width; }
    float maxY() const { return origin.y + size.height; }
    float midX() const { return origin.x + size.width * 0.5f; }
    float midY() const { return origin.y + size.height * 0.5f; }

    // Left and top edges are inside, right and bottom edges outside, so
    // rectangles that tile a plane never both contain a point.
    bool contains(Point p) const { return p.x >= minX() && p.x < maxX() && p.y >= minY() && p.y < maxY(); }

    friend bool operator==(const Rect&, const Rect&) = default;
};

// A 2-D affine map, x' = a*x + c*y + tx, y' = b*x + d*y + ty.
//
// Composition follows the phone platform's order: translatedBy, scaledBy and
// rotatedBy add a step that acts on a point *before* the transform built so
// far, and t1.concatenating(t2) applies t1 first, then t2.
struct AffineTransform {
    float a = 1, b = 0, c = 0, d = 1, tx = 0, ty = 0;

    static AffineTransform identity() { return {}; }
    static AffineTransform translation(float tx, float ty) { return {1, 0, 0, 1, tx, ty}; }
    static AffineTransform scale(float sx, float sy) { return {sx, 0, 0, sy, 0, 0}; }
    // Rotation by `angle` radians; positive angles turn +x towards +y.
    static AffineTransform rotation(float angle);

    AffineTransform concatenating(const AffineTransform& then) const;
    AffineTransform translatedBy(float tx, float ty) const { return translation(tx, ty).concatenating(*this); }
    AffineTransform scaledBy(float sx, float sy) const { return scale(sx, sy).concatenating(*this); }
    AffineTransform rotatedBy(float angle) const { return rotation(angle).concatenating(*this); }

    // The inverse; a singular transform yields itself unchanged, as the phone
    // platform does.
    AffineTransform inverted() const;
    // The inverse, or nothing when the transform is singular or not finite.
    std::optional<AffineTransform> inverse() const;
    bool isIdentity() const { return *this == AffineTransform{}; }

    Point apply(Point p) const { return {a * p.x + c * p.y + tx, b * p.x + d * p.y + ty}; }
    // The smallest upright rectangle holding `r` mapped through the transform.
    Rect boundingBox(const Rect& r) const;
    QTransform toQTransform() const;

    friend bool operator==(const AffineTransform&, const AffineTransform&) = default;
};

// Four corners of a page or a quadrilateral, in handle order: 0 top-left,
// 1 top-right, 2 bottom-right, 3 bottom-left as first placed.
using Quad = std::array<Point, 4>;

} // namespace platform
