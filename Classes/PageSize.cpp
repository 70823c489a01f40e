#include "Classes/PageSize.h"

#include "Classes/ProcessImage.h"
#include "Platform/Log.h"

#include <algorithm>
#include <cmath>

using platform::Point;
using platform::Size;

// ---- Point3D

float Point3D::dot(const Point3D& p) const
{
    return (m_x * p.m_x + m_y * p.m_y) + m_z * p.m_z;
}

float Point3D::abs() const
{
    return sqrtf(dot(*this));
}

Point3D Point3D::crs(const Point3D& p) const
{
    return {m_y * p.m_z - m_z * p.m_y, m_z * p.m_x - m_x * p.m_z, m_x * p.m_y - m_y * p.m_x};
}

Point3D Point3D::mul(float k) const
{
    return {m_x * k, m_y * k, m_z * k};
}

Point3D Point3D::sub(const Point3D& p) const
{
    return {m_x - p.m_x, m_y - p.m_y, m_z - p.m_z};
}

// ---- Page size

bool pagesize::cornersAreDegenerate(const Point points[4])
{
    double extent = 0;
    for (int i = 0; i < 4; ++i)
        extent = std::max({extent, std::fabs(double(points[i].x)), std::fabs(double(points[i].y))});
    const double tolerance = 1e-9 * extent * extent;
    for (int skip = 0; skip < 4; ++skip) {
        const Point* p[3];
        for (int i = 0, n = 0; i < 4; ++i)
            if (i != skip)
                p[n++] = &points[i];
        const double cross = (double(p[1]->x) - p[0]->x) * (double(p[2]->y) - p[0]->y) -
                             (double(p[1]->y) - p[0]->y) * (double(p[2]->x) - p[0]->x);
        if (!(std::fabs(cross) > tolerance))
            return true;
    }
    return false;
}

Size ProcessImage::calculateBounds(Size size, const Point points[4])
{
    const Point3D P0 = Point3D::point3DWithValues(points[0].x, points[0].y, 1);
    const Point3D P1 = Point3D::point3DWithValues(points[1].x, points[1].y, 1);
    const Point3D P2 = Point3D::point3DWithValues(points[2].x, points[2].y, 1);
    const Point3D P3 = Point3D::point3DWithValues(points[3].x, points[3].y, 1);

    // The page's corners seen as the image of a rectangle: k2 and k3 scale the
    // top-right and bottom-left corners so that the differences below are the
    // camera's images of the page's top and left edge directions.
    const Point3D A = P0.crs(P2);
    const Point3D B = P1.crs(P2);
    const Point3D C = P3.crs(P2);
    const float k2 = P3.dot(A) / P3.dot(B);
    const float k3 = P1.dot(A) / P1.dot(C);
    platform::log("(k2, k3) => (%f, %f)", double(k2), double(k3));

    const Point3D d2 = P1.mul(k2).sub(P0);
    const Point3D d3 = P3.mul(k3).sub(P0);

    // The principal point is taken at the photo's centre.
    const float cx = (size.width - 1) * 0.5f;
    const float cy = (size.height - 1) * 0.5f;

    float S2;
    float S3;
    const float q = d2.zval() * d3.zval();
    if (std::fabs(double(q)) < 0.0000001) {
        // A pair of opposite edges is parallel in the photo: the focal length
        // cannot be estimated, and the edge directions measure the page as they are.
        S2 = d2.xval() * d2.xval() + d2.yval() * d2.yval();
        S3 = d3.xval() * d3.xval() + d3.yval() * d3.yval();
    } else {
        const float a = (d2.xval() * d3.xval() - cx * (d2.xval() * d3.zval() + d2.zval() * d3.xval())) + cx * (cx * q);
        const float b = (d2.yval() * d3.yval() - cy * (d2.yval() * d3.zval() + d2.zval() * d3.yval())) + cy * (cy * q);
        float fsqr = -(a + b) / q;
        const float f = sqrtf(std::fabs(fsqr));
        platform::log("(sqrt(|fsqr|), fsqr) => (%f, %f)", double(f), double(fsqr));
        if (fsqr < 0 || f > 10000.0) {
            platform::log("******Focal length error!");
            fsqr = 250000.0f;
        }
        // Lengths in camera space: the inverse camera matrix, transposed, times itself.
        const float g = 1 / fsqr;
        const Point3D r1 = Point3D::point3DWithValues(g, 0, -cx * g);
        const Point3D r2 = Point3D::point3DWithValues(0, g, -cy * g);
        const Point3D r3 = Point3D::point3DWithValues(-cx * g, -cy * g, (g * (cx * cx) + g * (cy * cy)) + 1);
        S2 = Point3D::point3DWithValues(r1.dot(d2), r2.dot(d2), r3.dot(d2)).dot(d2);
        S3 = Point3D::point3DWithValues(r1.dot(d3), r2.dot(d3), r3.dot(d3)).dot(d3);
    }

    const float ratio = sqrtf(std::fabs(S2 / S3));

    // The longer dimension keeps the longer of its two edges in the photo.
    float w;
    float h;
    if (ratio > 1.0f) {
        const float top = P0.sub(P1).abs();
        const float bottom = P3.sub(P2).abs();
        w = top > bottom ? top : bottom;
        h = w / ratio;
    } else {
        const float left = P0.sub(P3).abs();
        const float right = P1.sub(P2).abs();
        h = left > right ? left : right;
        w = h * ratio;
    }

    if (w > 1600 || h > 1600) {
        const float sw = 1600 / w;
        const float sh = 1600 / h;
        const float s = sw < sh ? sw : sh;
        w *= s;
        h *= s;
    } else if (w < 320 && h < 320) {
        const float sw = 320 / w;
        const float sh = 320 / h;
        const float s = sw > sh ? sw : sh;
        w *= s;
        h *= s;
    }

    if (!(std::isfinite(w) && std::isfinite(h) && w > 0 && h > 0) || pagesize::cornersAreDegenerate(points)) {
        w = 0;
        h = 0;
    }
    platform::log("Calculated bounds: (%f, %f)", double(w), double(h));
    return {w, h};
}
