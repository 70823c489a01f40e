#pragma once

#include "Platform/Geometry.h"

// The vector arithmetic and the corner rule of the page size estimate
// (ProcessImage::calculateBounds, in PageSize.cpp).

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

namespace pagesize {

// True when two corners coincide or three lie on one line (a coordinate that
// is not a number or infinite included): such corners enclose no page,
// whatever size the arithmetic happens to give, and no projective transform
// takes a rectangle onto them.
bool cornersAreDegenerate(const platform::Point points[4]);

} // namespace pagesize
