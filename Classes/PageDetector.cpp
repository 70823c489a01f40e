#include "Classes/PageDetector.h"

#include "Classes/PageGeometry.h"
#include "Classes/PageLines.h"
#include "Classes/PageModel.h"
#include "Classes/PageModelShape.h"
#include "Classes/PageRefine.h"
#include "Classes/PageScore.h"
#include "Classes/PageSearchTuning.h"
#include "Classes/PageShapes.h"
#include "Classes/PageText.h"

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <mutex>
#include <cmath>
#include <utility>
#include <vector>

// The search's steps, in the order they run, and the copies they run on. The
// steps live in files of their own (PageLines, PageText, PageShapes,
// PageScore, PageRefine), their tuned numbers in PageSearchTuning.h.

namespace {

using pagesearch::Corners;
using pagesearch::Vec;

// Handle order: clockwise as seen, starting at the corner nearest the top left.
platform::Quad handleOrder(const Corners& q, float sx, float sy)
{
    int first = 0;
    for (int i = 1; i < 4; ++i) {
        if (q[i].x + q[i].y < q[first].x + q[first].y)
            first = i;
    }
    platform::Quad out;
    for (int i = 0; i < 4; ++i) {
        const Vec p = q[(first + i) % 4];
        // Pixel centres of the copy to the photo's pixel edges.
        out[std::size_t(i)] = {(p.x + 0.5f) * sx, (p.y + 0.5f) * sy};
    }
    return out;
}

// `source` reduced to `target` pixels. An area reduction by a whole factor
// costs a few milliseconds for a 12-megapixel photo, one by any other factor
// ten times as much, so the whole factor is taken first (a block cut by the
// photo's edge moves the result by less than a pixel) and the rest, less than
// a factor of two, is a bilinear one.
cv::Mat reduce(const cv::Mat& source, cv::Size target)
{
    cv::Mat reduced = source;
    const int factor = std::min(source.cols / target.width, source.rows / target.height);
    if (factor >= 2) {
        cv::Mat boxed;
        cv::resize(source, boxed, cv::Size(), 1.0 / factor, 1.0 / factor, cv::INTER_AREA);
        reduced = boxed;
    }
    if (reduced.size() != target) {
        cv::Mat scaled;
        cv::resize(reduced, scaled, target, 0, 0, reduced.cols > target.width ? cv::INTER_LINEAR : cv::INTER_AREA);
        reduced = scaled;
    }
    return reduced;
}

// An upright copy of `photo` of `upright` pixels (width x height as
// displayed), BGRA. The stored pixels are reduced first, so that only the
// small copy is turned.
cv::Mat uprightCopy(const platform::Image& photo, cv::Size upright)
{
    using platform::ImageOrientation;
    const QImage& pixels = photo.pixels();
    const cv::Mat stored(pixels.height(), pixels.width(), CV_8UC4, const_cast<uchar*>(pixels.constBits()),
                         std::size_t(pixels.bytesPerLine()));
    const ImageOrientation orientation = photo.orientation();
    const cv::Size target = platform::isQuarterTurn(orientation) ? cv::Size(upright.height, upright.width) : upright;
    const cv::Mat reduced = reduce(stored, target);
    const platform::OrientationSteps& steps = platform::orientationSteps(orientation);
    if (!steps.mirrored && steps.quarterTurns == 0)
        return reduced;
    cv::Mat mirrored;
    if (steps.mirrored)
        cv::flip(reduced, mirrored, 1);
    const cv::Mat& before = steps.mirrored ? mirrored : reduced;
    if (steps.quarterTurns == 0)
        return before;
    // By clockwise quarter turns; none is never asked for here.
    constexpr cv::RotateFlags kTurns[4] = {cv::ROTATE_90_CLOCKWISE, cv::ROTATE_90_CLOCKWISE, cv::ROTATE_180,
                                           cv::ROTATE_90_COUNTERCLOCKWISE};
    cv::Mat turned;
    cv::rotate(before, turned, kTurns[steps.quarterTurns]);
    return turned;
}

// A shape and how sure the search is of it.
struct Choice {
    pagesearch::Candidate shape;
    float sure = 0;
};

// The learned model's page, asked where the edges alone leave the page
// unsure: the shape found from the edges that agrees with the model best, or
// else the outline the model draws itself, when either agrees with it
// closely; sure as far as it agrees. `weak`, a shape the edges chose though
// not surely (or nothing), stays unless the model's page agrees with the
// model clearly better. Nothing when the model changes nothing.
std::optional<Choice> askModel(const cv::Mat& small, const std::vector<pagesearch::Line>& lines,
                               const std::vector<pagesearch::Candidate>& shapes, const pagesearch::Candidate* weak)
{
    using namespace pagesearch;
    const cv::Mat likely = pageLikelihood(small);
    if (likely.empty())
        return std::nullopt;
    // Where the model holds page more likely than not: a shape is measured
    // against that, so a small page is not marked down for the model's soft
    // border.
    cv::Mat region;
    cv::threshold(likely, region, 0.5, 1.0, cv::THRESH_BINARY);
    std::optional<Choice> best;
    for (const Candidate& shape : shapes) {
        const float agrees = agreement(shape.corners, small.size(), region);
        if (agrees >= kModelTrust && (!best || agrees > best->sure))
            best = Choice{shape, agrees};
    }
    if (!best) {
        std::optional<Candidate> drawn = modelShape(likely, small.size(), lines);
        if (!drawn || drawn->score < kModelTrust)
            return std::nullopt;
        best = Choice{*drawn, drawn->score};
    }
    if (weak && best->sure < agreement(weak->corners, small.size(), region) + kModelClearlyBetter)
        return std::nullopt;
    return best;
}

// The search on `large`, an upright BGRA copy of a photo of `photoSize`
// pixels; `large` is only read.
std::optional<DetectedPage> detectIn(cv::Mat large, platform::Size photoSize, platform::WorkerPool& cores)
{
    // The image library's own threads would run beside the pool's and
    // oversubscribe the cores; the search shares its work out on the pool.
    static std::once_flag ownThreadsOff;
    std::call_once(ownThreadsOff, [] { cv::setNumThreads(0); });
    using namespace pagesearch;
    const int longest = std::max(large.cols, large.rows);
    if (longest > PageDetector::kRefineSize) {
        const double s = double(PageDetector::kRefineSize) / longest;
        large = reduce(large, cv::Size(std::max(1, int(std::lround(large.cols * s))), std::max(1, int(std::lround(large.rows * s)))));
    }

    const double toAnalysis = std::min(1.0, double(PageDetector::kAnalysisSize) / std::max(large.cols, large.rows));
    // Area reductions all the way, since the shapes' scores were tuned on
    // them (a bilinear step moves which shape wins on some photos); halving
    // first takes half the time of one reduction by the odd factor.
    cv::Mat small;
    const cv::Size analysisSize(int(std::lround(large.cols * toAnalysis)), int(std::lround(large.rows * toAnalysis)));
    if (large.cols >= 2 * analysisSize.width && large.rows >= 2 * analysisSize.height) {
        cv::Mat half;
        cv::resize(large, half, cv::Size(), 0.5, 0.5, cv::INTER_AREA);
        cv::resize(half, small, analysisSize, 0, 0, cv::INTER_AREA);
    } else {
        cv::resize(large, small, analysisSize, 0, 0, cv::INTER_AREA);
    }
    Analysis analysis;
    cv::Mat bgr;
    cv::cvtColor(small, bgr, cv::COLOR_BGRA2BGR);
    cv::cvtColor(bgr, analysis.lab, cv::COLOR_BGR2Lab);
    std::vector<cv::Mat> channels;
    cv::split(analysis.lab, channels);
    // Small dark marks: print to the scoring, and the clearest of them the
    // block of text.
    cv::Mat blackhat;
    cv::morphologyEx(channels[0], blackhat, cv::MORPH_BLACKHAT,
                     cv::getStructuringElement(cv::MORPH_RECT, {kMarkSize, kMarkSize}));
    cv::threshold(blackhat, analysis.print, kPrintLevel, 255, cv::THRESH_BINARY);

    const std::vector<Line> lines = findLines(channels[0], channels[1], channels[2], cores);

    cv::Mat ink;
    cv::threshold(blackhat, ink, kInkLevel, 255, cv::THRESH_BINARY);
    analysis.text = findTextBlock(ink);
    std::vector<Candidate> shapes = proposeShapes(lines, small.size(), analysis.text, cores);
    float sure = 0;
    if (!shapes.empty()) {
        rankShapes(shapes, analysis, cores);
        sure = confidence(shapes);
    }
    std::optional<Choice> chosen;
    if (sure >= PageDetector::kMinConfidence)
        chosen = Choice{shapes.front(), sure};
    if (sure < kModelSecondOpinion) {
        if (std::optional<Choice> model = askModel(small, lines, shapes, chosen ? &chosen->shape : nullptr))
            chosen = model;
    }
    if (!chosen)
        return std::nullopt;

    // To the larger copy, and the sides placed precisely there.
    const Candidate& shape = chosen->shape;
    const Corners corners = refine(shape.corners, shape.photoEdge, large, float(large.cols) / float(small.cols));

    DetectedPage page;
    page.corners = handleOrder(corners, photoSize.width / float(large.cols), photoSize.height / float(large.rows));
    page.confidence = chosen->sure;
    return page;
}

} // namespace

std::optional<DetectedPage> PageDetector::detect(const platform::Image& photo, platform::WorkerPool& cores)
{
    const platform::Size size = photo.size();
    const float longer = std::max(size.width, size.height);
    if (!(longer >= 64))
        return std::nullopt;
    const float scale = std::min(1.0f, float(kRefineSize) / longer);
    const cv::Size copy(std::max(1, int(std::lround(size.width * scale))), std::max(1, int(std::lround(size.height * scale))));
    if (copy.width < 64 || copy.height < 64)
        return std::nullopt;
    try {
        return detectIn(uprightCopy(photo, copy), size, cores);
    } catch (...) {
        // Out of memory, or the image library refusing: the search is only
        // a help, so the user starts from the usual corners.
        return std::nullopt;
    }
}

std::optional<DetectedPage> PageDetector::detect(const QImage& upright, platform::Size photoSize,
                                                 platform::WorkerPool& cores)
{
    if (upright.isNull() || upright.width() < 64 || upright.height() < 64 || !(photoSize.width > 0) ||
        !(photoSize.height > 0))
        return std::nullopt;
    const QImage pixels = upright.format() == QImage::Format_RGB32 || upright.format() == QImage::Format_ARGB32
                              ? upright
                              : upright.convertToFormat(QImage::Format_RGB32);
    // On a little-endian machine these words are B, G, R, A in memory.
    const cv::Mat large(pixels.height(), pixels.width(), CV_8UC4, const_cast<uchar*>(pixels.constBits()),
                        std::size_t(pixels.bytesPerLine()));
    try {
        return detectIn(large, photoSize, cores);
    } catch (...) {
        return std::nullopt;
    }
}
