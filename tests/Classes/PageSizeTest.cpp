/*
 * Checks ProcessImage::calculateBounds, which turns a photo's size and a page's four corners into
 * the page's size, against a table of worked values and against the log lines it writes on the
 * way. Each table row is run with its log captured. The row's width and height are compared within
 * a relative tolerance, and the number of captured lines shows which path the estimate took.
 * Further tests read the logged k2, k3 and focal numbers back, check that degenerate corners give
 * an empty size without failing, and exercise Point3D's vector arithmetic.
 */
#include "Classes/PageSize.h"
#include "Classes/ProcessImage.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

using platform::Point;
using platform::Size;

namespace {

// One row of the table: the photo's size, the page corners in photo pixels, the size the estimate
// must return, and how many log lines it must write.
struct BoundsCase {
    const char* name;
    Size photo;
    Point corners[4];
    Size expected;
    int logLines; // 2: parallel edges, 3: focal length estimated, 4: focal length rejected
};

// Expected sizes were worked out in single precision with the estimate's order
// of evaluation; they must match to four significant digits.
const BoundsCase kCases[] = {
    {"frontal page", {1200, 1600}, {{389.5, 502.5}, {809.5, 502.5}, {809.5, 1096.5}, {389.5, 1096.5}}, {420, 594}, 2},
    {"tilted A-series page", {1200, 1600}, {{399.9, 484.2}, {848.7, 514.4}, {748.1, 1034.3}, {376.6, 1054.5}},
     {403.54, 570.78}, 3},
    {"tilted page turned to landscape", {1200, 1600},
     {{294.2, 579.3}, {911.7, 607.8}, {831.9, 967.1}, {291.9, 988.4}}, {618.16, 437.03}, 3},
    {"negative focal square", {1200, 1600}, {{200, 100}, {1000, 100}, {1100, 1500}, {100, 1400}},
     {920.30, 1403.57}, 4},
    {"focal length too long", {1200, 1600}, {{100, 100}, {1100, 120}, {1080, 1500}, {120, 1480}},
     {979.78, 1380.14}, 4},
    {"symmetric trapezoid", {1200, 1600}, {{300, 200}, {900, 200}, {1100, 1400}, {100, 1400}}, {1067.90, 1216.55}, 2},
    {"whole 1600 x 1200 photo", {1600, 1200}, {{0, 0}, {1600, 0}, {1600, 1200}, {0, 1200}}, {1600, 1200}, 2},
    {"whole 2048 x 1536 photo is scaled down", {2048, 1536}, {{0, 0}, {2048, 0}, {2048, 1536}, {0, 1536}},
     {1600, 1200}, 2},
    {"whole 300 x 200 photo is enlarged", {300, 200}, {{0, 0}, {300, 0}, {300, 200}, {0, 200}}, {480, 320}, 2},
    {"no upper limit after enlarging", {1000, 1000}, {{0, 0}, {100, 0}, {100, 10}, {0, 10}}, {3200, 320}, 2},
    {"counter-clockwise corners exchange the sides", {1200, 1600},
     {{399.9, 484.2}, {376.6, 1054.5}, {748.1, 1034.3}, {848.7, 514.4}}, {570.78, 403.54}, 3},
    {"crossed corners give a meaningless size", {1200, 1600},
     {{399.9, 484.2}, {848.7, 514.4}, {376.6, 1054.5}, {748.1, 1034.3}}, {449.8, 18.4}, 3},
    // Phone-style photos of printed pages rendered with a known camera.
    {"A4 page photo", {1600, 1200},
     {{489.671875, 126.109375}, {1169.875, 162.015625}, {1215.125, 1162.703125}, {429.828125, 1163.265625}},
     {734.7017, 1038.8813}, 3},
    {"letter page photo", {3024, 4032},
     {{710.859375, 1279.890625}, {2370.03125, 1328.0}, {2345.75, 3760.34375}, {302.328125, 3551.265625}},
     {1236.3026, 1600}, 3},
    {"receipt photo", {1536, 2048},
     {{850.59375, 281.515625}, {1243.3125, 392.0625}, {1350.828125, 1736.71875}, {755.0, 1679.109375}},
     {467.0788, 1400.8591}, 3},
};

// Exists only so the table rows can be run as a parameterized suite.
class PageSize : public testing::TestWithParam<BoundsCase> {};

TEST_P(PageSize, MatchesTheWorkedValues)
{
    const BoundsCase& c = GetParam();
    testsupport::LogCapture capture;
    // Each row gets its own capture, so the line count and the first and last lines belong to this
    // call alone.
    const Size size = ProcessImage::calculateBounds(c.photo, c.corners);
    // The tolerance is 2e-4 of the expected value plus 0.05: for a height of 594 that is 0.1188 +
    // 0.05, about 0.17.
    EXPECT_NEAR(size.width, c.expected.width, std::fabs(c.expected.width) * 2e-4 + 0.05);
    EXPECT_NEAR(size.height, c.expected.height, std::fabs(c.expected.height) * 2e-4 + 0.05);
    // ASSERT rather than EXPECT: front() and back() below are undefined on an empty list, so a
    // wrong count must stop the test here.
    ASSERT_EQ(int(capture.lines().size()), c.logLines);
    // rfind with position 0 returning 0 means the line starts with the prefix.
    EXPECT_EQ(capture.lines().front().rfind("(k2, k3) => (", 0), 0u);
    // The last line must be exactly the returned size printed with %f (six decimals), so the
    // logged size and the returned size cannot disagree.
    char expectedLast[96];
    std::snprintf(expectedLast, sizeof expectedLast, "Calculated bounds: (%f, %f)", double(size.width),
                  double(size.height));
    EXPECT_EQ(capture.lines().back(), expectedLast);
}

// Test names may hold only letters, digits and underscores, so every other character becomes '_':
// "whole 1600 x 1200 photo" turns into "whole_1600_x_1200_photo".
INSTANTIATE_TEST_SUITE_P(Cases, PageSize, testing::ValuesIn(kCases), [](const auto& info) {
    std::string name;
    // isalnum is given an unsigned char because a negative char value is undefined behaviour for
    // it.
    for (const char* p = info.param.name; *p; ++p)
        name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
    return name;
});

// The "negative focal square" row, with its four lines checked in order: k2 and k3, the focal
// numbers, the error line, then the bounds.
TEST(PageSizeLog, RejectedFocalLengthLinesInOrder)
{
    testsupport::LogCapture capture;
    const Point corners[4] = {{200, 100}, {1000, 100}, {1100, 1500}, {100, 1400}};
    ProcessImage::calculateBounds({1200, 1600}, corners);
    ASSERT_EQ(capture.lines().size(), 4u);
    EXPECT_EQ(capture.lines()[0].rfind("(k2, k3) => (", 0), 0u);
    EXPECT_EQ(capture.lines()[1].rfind("(sqrt(|fsqr|), fsqr) => (", 0), 0u);
    // The rejected square is negative, about -4.05 million.
    double f = 0, fsqr = 0;
    // sscanf returns how many fields it converted; 2 means both numbers were read from the line.
    ASSERT_EQ(std::sscanf(capture.lines()[1].c_str(), "(sqrt(|fsqr|), fsqr) => (%lf, %lf)", &f, &fsqr), 2);
    EXPECT_NEAR(fsqr, -4054700, 2000);
    EXPECT_EQ(capture.lines()[2], "******Focal length error!");
    // Only the prefix is compared, matching the table's 920.30.
    EXPECT_EQ(capture.lines()[3].rfind("Calculated bounds: (920.3", 0), 0u);
}

// The tilted page takes the estimated path: three lines, with no error line between the focal
// numbers and the bounds.
TEST(PageSizeLog, EstimatedFocalLengthOfTheTiltedPage)
{
    testsupport::LogCapture capture;
    const Point corners[4] = {{399.9, 484.2}, {848.7, 514.4}, {748.1, 1034.3}, {376.6, 1054.5}};
    ProcessImage::calculateBounds({1200, 1600}, corners);
    ASSERT_EQ(capture.lines().size(), 3u);
    double k2 = 0, k3 = 0, f = 0, fsqr = 0;
    ASSERT_EQ(std::sscanf(capture.lines()[0].c_str(), "(k2, k3) => (%lf, %lf)", &k2, &k3), 2);
    ASSERT_EQ(std::sscanf(capture.lines()[1].c_str(), "(sqrt(|fsqr|), fsqr) => (%lf, %lf)", &f, &fsqr), 2);
    EXPECT_NEAR(k2, 1.1061, 1e-4);
    EXPECT_NEAR(k3, 1.2368, 1e-4);
    EXPECT_NEAR(fsqr, 1440090, 300);
    // f is the square root of fsqr: sqrt(1440090) is about 1200.04.
    EXPECT_NEAR(f, 1200, 0.5);
}

// Each degenerate shape must give a size of 0 by 0 and log that zero size as its last line.
TEST(PageSizeDegenerate, GivesAnEmptySizeWithoutFailing)
{
    const float nan = std::nanf("");
    const struct {
        const char* name;
        Point corners[4];
    } cases[] = {
        {"all corners at one place", {{10, 10}, {10, 10}, {10, 10}, {10, 10}}},
        {"two corners at one place", {{100, 100}, {100, 100}, {900, 1200}, {100, 1200}}},
        {"three corners on a line", {{100, 100}, {500, 100}, {900, 100}, {100, 1200}}},
        {"all corners on a line", {{0, 0}, {1, 1}, {2, 2}, {3, 3}}},
        {"a coordinate that is not a number", {{nan, 100}, {900, 100}, {900, 1200}, {100, 1200}}},
        {"infinite coordinates", {{-INFINITY, 0}, {INFINITY, 0}, {INFINITY, 1}, {-INFINITY, 1}}},
    };
    // A fresh capture per case, so back() is this case's own last line.
    for (const auto& c : cases) {
        testsupport::LogCapture capture;
        const Size size = ProcessImage::calculateBounds({1200, 1600}, c.corners);
        EXPECT_EQ(size.width, 0) << c.name;
        EXPECT_EQ(size.height, 0) << c.name;
        EXPECT_EQ(capture.lines().back(), "Calculated bounds: (0.000000, 0.000000)") << c.name;
    }
}

// Worked values: x cross y is z, |(3, 4, 0)| is 5, and (1, 2, 3) dot (4, 5, 6) is 4 + 10 + 18 =
// 32.
TEST(Point3D, VectorOperations)
{
    const Point3D cross = Point3D(1, 0, 0).crs(Point3D(0, 1, 0));
    EXPECT_EQ(cross.xval(), 0);
    EXPECT_EQ(cross.yval(), 0);
    EXPECT_EQ(cross.zval(), 1);
    EXPECT_EQ(Point3D(3, 4, 0).abs(), 5);
    const Point3D doubled = Point3D(1, 2, 3).mul(2);
    EXPECT_EQ(doubled.xval(), 2);
    EXPECT_EQ(doubled.yval(), 4);
    EXPECT_EQ(doubled.zval(), 6);
    const Point3D difference = Point3D(3, 4, 1).sub(Point3D(1, 1, 1));
    EXPECT_EQ(difference.xval(), 2);
    EXPECT_EQ(difference.yval(), 3);
    EXPECT_EQ(difference.zval(), 0);
    EXPECT_EQ(Point3D(1, 2, 3).dot(Point3D(4, 5, 6)), 32);
}

} // namespace
