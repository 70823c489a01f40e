#include "Classes/PageGeometry.h"

#include <gtest/gtest.h>

namespace {

using pagesearch::Line;
using pagesearch::Vec;

// A level line with edges found at x 10-30, 20-40 (one stretch with the
// first), 60-70 and 90-100.
Line brokenLine()
{
    Line line = Line::through({0, 5}, {100, 5});
    for (const auto& [from, to] : {std::pair{60.0f, 70.0f}, {10.0f, 30.0f}, {90.0f, 100.0f}, {20.0f, 40.0f}})
        line.addSpan({from, 5}, {to, 5});
    line.finish();
    return line;
}

TEST(PageGeometry, ALinesCoverageCountsEachStretchOnce)
{
    const Line line = brokenLine();
    EXPECT_FLOAT_EQ(line.support, 30 + 10 + 10);
    const struct Case {
        float from, to, covered;
    } cases[] = {
        {-50, 0, 0},     // before every stretch
        {0, 200, 50},    // over all of them
        {15, 25, 10},    // inside the joined stretch
        {35, 65, 5 + 5}, // from one stretch across a gap into the next
        {42, 58, 0},     // in a gap
        {65, 35, 10},    // the ends either way round
        {95, 150, 5},    // past the last
        {70, 90, 0},     // between two stretches, touching both
    };
    for (const Case& c : cases)
        EXPECT_NEAR(line.covered(c.from, c.to), c.covered, 1e-4f) << c.from << " to " << c.to;
}

} // namespace
