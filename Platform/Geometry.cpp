/*
 * Affine transforms use the six values a, b, c, d, tx and ty in the order QTransform takes them.
 * This file builds rotations, composes two transforms, inverts a transform with checks for
 * singular or non-finite results, and finds the box a transformed rectangle covers.
 */
#include "Platform/Geometry.h"

#include <QTransform>
#include <algorithm>
#include <cmath>

namespace platform {

AffineTransform AffineTransform::rotation(float angle)
{
    const float cosine = std::cos(angle);
    const float sine = std::sin(angle);
    return {cosine, sine, -sine, cosine, 0, 0};
}

AffineTransform AffineTransform::concatenating(const AffineTransform& t) const
{
    // The result applies this transform first, then t: for example, scaling by 2 and then
    // translating by 10 moves x = 1 to 12.
    return {a * t.a + b * t.c,
            a * t.b + b * t.d,
            c * t.a + d * t.c,
            c * t.b + d * t.d,
            tx * t.a + ty * t.c + t.tx,
            tx * t.b + ty * t.d + t.ty};
}

AffineTransform AffineTransform::inverted() const
{
    // A transform that cannot be inverted is returned unchanged instead of failing.
    return inverse().value_or(*this);
}

std::optional<AffineTransform> AffineTransform::inverse() const
{
    const float determinant = a * d - b * c;
    // A zero or non-finite determinant means there is no inverse.
    if (determinant == 0 || !std::isfinite(determinant))
        return std::nullopt;
    const float inv = 1.0f / determinant;
    const AffineTransform result{d * inv, -b * inv, -c * inv, a * inv, (c * ty - d * tx) * inv, (b * tx - a * ty) * inv};
    // A very small determinant can still make these entries overflow, so they are checked too.
    if (!std::isfinite(result.a) || !std::isfinite(result.d) || !std::isfinite(result.tx) || !std::isfinite(result.ty))
        return std::nullopt;
    return result;
}

Rect AffineTransform::boundingBox(const Rect& r) const
{
    // All four corners are taken, because a rotation can carry any one of them to the edge of the
    // box.
    const Point corners[4] = {apply(r.origin), apply(Point{r.maxX(), r.minY()}),
                              apply(Point{r.maxX(), r.maxY()}), apply(Point{r.minX(), r.maxY()})};
    float left = corners[0].x, right = left, top = corners[0].y, bottom = top;
    for (const Point& p : corners) {
        left = std::min(left, p.x);
        right = std::max(right, p.x);
        top = std::min(top, p.y);
        bottom = std::max(bottom, p.y);
    }
    return {{left, top}, {right - left, bottom - top}};
}

QTransform AffineTransform::toQTransform() const
{
    return QTransform(a, b, c, d, tx, ty);
}

} // namespace platform
