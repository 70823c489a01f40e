#include "Platform/Geometry.h"

#include <gtest/gtest.h>

using platform::AffineTransform;
using platform::Point;
using platform::Rect;

namespace {

void expectNear(Point actual, Point expected)
{
    EXPECT_NEAR(actual.x, expected.x, 1e-4);
    EXPECT_NEAR(actual.y, expected.y, 1e-4);
}

TEST(AffineTransform, LaterStepsActOnAPointFirst)
{
    // Translation made first, rotation added later: the point turns, then moves.
    const AffineTransform t = AffineTransform::translation(10, 0).rotatedBy(1.57079637f);
    expectNear(t.apply({1, 0}), {10, 1});
    // Scale added to a translation: scaled, then moved.
    expectNear(AffineTransform::translation(5, 5).scaledBy(2, 3).apply({1, 1}), {7, 8});
    expectNear(AffineTransform::scale(2, 3).translatedBy(1, 1).apply({0, 0}), {2, 3});
    // concatenating: the receiver first, then the argument.
    const AffineTransform first = AffineTransform::scale(2, 2);
    const AffineTransform then = AffineTransform::translation(1, 0);
    expectNear(first.concatenating(then).apply({1, 1}), {3, 2});
    expectNear(then.concatenating(first).apply({1, 1}), {4, 2});
}

TEST(AffineTransform, InverseUndoesTheTransform)
{
    const AffineTransform t = AffineTransform::translation(30, -4).rotatedBy(0.7f).scaledBy(1.5f, -0.5f);
    for (Point p : {Point{0, 0}, Point{12.5f, -3}, Point{-100, 250}})
        expectNear(t.inverted().apply(t.apply(p)), p);
    // A singular transform has no inverse and is handed back unchanged.
    const AffineTransform flat = AffineTransform::scale(0, 1);
    EXPECT_EQ(flat.inverted(), flat);
}

TEST(Rect, ContainsItsLeftAndTopEdgesOnly)
{
    const Rect r{{10, 20}, {30, 40}};
    EXPECT_TRUE(r.contains({10, 20}));
    EXPECT_TRUE(r.contains({39.99f, 59.99f}));
    EXPECT_FALSE(r.contains({40, 30}));
    EXPECT_FALSE(r.contains({20, 60}));
    EXPECT_FALSE(r.contains({9.99f, 30}));
}

} // namespace
