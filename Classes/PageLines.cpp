#include "Classes/PageLines.h"

#include "Classes/PageSearchTuning.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <utility>

namespace pagesearch {
namespace {

// Straight edges of one channel, as segments at least `minLength` long.
void findSegments(const cv::Mat& channel, float minLength, std::vector<cv::Vec4f>& out)
{
    // A detector per call: they keep scratch state, and threads share nothing.
    cv::Ptr<cv::LineSegmentDetector> lsd = cv::createLineSegmentDetector(cv::LSD_REFINE_NONE);
    std::vector<cv::Vec4f> found;
    lsd->detect(channel, found);
    for (const cv::Vec4f& s : found) {
        if (std::hypot(s[2] - s[0], s[3] - s[1]) >= minLength)
            out.push_back(s);
    }
}

// Joins segments that lie on one line, longest first.
std::vector<Line> joinIntoLines(std::vector<cv::Vec4f> segments)
{
    std::sort(segments.begin(), segments.end(), [](const cv::Vec4f& a, const cv::Vec4f& b) {
        return std::hypot(a[2] - a[0], a[3] - a[1]) > std::hypot(b[2] - b[0], b[3] - b[1]);
    });
    constexpr float kMaxAngle = radians(kJoinMaxDegrees);
    std::vector<Line> lines;
    for (const cv::Vec4f& s : segments) {
        const Vec a{s[0], s[1]};
        const Vec b{s[2], s[3]};
        const Line own = Line::through(a, b);
        bool joined = false;
        for (Line& line : lines) {
            if (angleBetween(line, own) < kMaxAngle && line.distance(a) < kJoinMaxOffset &&
                line.distance(b) < kJoinMaxOffset) {
                line.addSpan(a, b);
                joined = true;
                break;
            }
        }
        if (!joined) {
            lines.push_back(own);
            lines.back().addSpan(a, b);
        }
    }
    for (Line& line : lines)
        line.finish();
    return lines;
}

} // namespace

std::vector<Line> findLines(const cv::Mat& lightness, const cv::Mat& redGreen, const cv::Mat& blueYellow,
                            platform::WorkerPool& cores)
{
    const float minLength = kMinSegmentShare * float(std::max(lightness.cols, lightness.rows));
    // The searches take most of the time and share nothing, so a free core
    // runs the colour axes' beside the lightness's (which takes as long as
    // both, evened out first); a failure (out of memory) reaches the caller
    // once all have ended.
    std::vector<cv::Vec4f> segments;
    std::vector<cv::Vec4f> colourSegments;
    std::vector<cv::Vec4f> redSegments;
    cv::Mat stretched;
    blueYellow.convertTo(stretched, CV_8U, kColourStretch, -kColourStretch * 128 + 128);
    cv::Mat redStretched;
    redGreen.convertTo(redStretched, CV_8U, kColourStretch, -kColourStretch * 128 + 128);
    cores.run(2, [&](int search) {
        if (search == 1) {
            findSegments(stretched, minLength, colourSegments);
            findSegments(redStretched, minLength, redSegments);
            return;
        }
        cv::Mat evened;
        cv::createCLAHE(kEvenOutLimit, cv::Size(kEvenOutRegions, kEvenOutRegions))->apply(lightness, evened);
        findSegments(evened, minLength, segments);
    });
    segments.insert(segments.end(), colourSegments.begin(), colourSegments.end());
    segments.insert(segments.end(), redSegments.begin(), redSegments.end());
    return joinIntoLines(std::move(segments));
}

} // namespace pagesearch
