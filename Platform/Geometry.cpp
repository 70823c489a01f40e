#include "Platform/Geometry.h"

#include <QTransform>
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
    return {a * t.a + b * t.c,
            a * t.b + b * t.d,
            c * t.a + d * t.c,
            c * t.b + d * t.d,
            tx * t.a + ty * t.c + t.tx,
            tx * t.b + ty * t.d + t.ty};
}

AffineTransform AffineTransform::inverted() const
{
    const float determinant = a * d - b * c;
    if (determinant == 0 || !std::isfinite(determinant))
        return *this;
    const float inv = 1.0f / determinant;
    return {d * inv, -b * inv, -c * inv, a * inv, (c * ty - d * tx) * inv, (b * tx - a * ty) * inv};
}

QTransform AffineTransform::toQTransform() const
{
    return QTransform(a, b, c, d, tx, ty);
}

} // namespace platform
