#include "Classes/PageText.h"

#include "Classes/PageSearchTuning.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>

namespace pagesearch {

std::vector<Vec> findTextBlock(const cv::Mat& ink)
{
    // Marks a few pixels apart join into blocks: words into lines, lines
    // into paragraphs.
    cv::Mat closed;
    cv::morphologyEx(ink, closed, cv::MORPH_CLOSE, cv::getStructuringElement(cv::MORPH_RECT, {kTextJoin, kTextJoin}));
    cv::Mat blocks, stats, centres;
    const int blockCount = cv::connectedComponentsWithStats(closed, blocks, stats, centres, 8, CV_32S);
    cv::Mat marks;
    const int markCount = cv::connectedComponents(ink, marks, 8, CV_32S);
    // Text is many small marks; a notebook's rules or a busy desk's lines are
    // a few long ones. The block with the most marks is the text.
    std::vector<int> perBlock(std::size_t(blockCount), 0);
    std::vector<bool> counted(std::size_t(markCount), false);
    for (int y = 0; y < ink.rows; ++y) {
        const int* mark = marks.ptr<int>(y);
        const int* block = blocks.ptr<int>(y);
        for (int x = 0; x < ink.cols; ++x) {
            if (mark[x] > 0 && !counted[std::size_t(mark[x])]) {
                counted[std::size_t(mark[x])] = true;
                ++perBlock[std::size_t(block[x])];
            }
        }
    }
    int best = 0;
    for (int i = 1; i < blockCount; ++i) {
        if (perBlock[std::size_t(i)] > perBlock[std::size_t(best)])
            best = i;
    }
    if (best == 0 || perBlock[std::size_t(best)] < kMinTextMarks)
        return {};
    // Paragraphs further apart than the joining closes are one text: blocks
    // of a few marks or more near the text's box join it.
    auto boxOf = [&](int i) {
        return cv::Rect(stats.at<int>(i, cv::CC_STAT_LEFT), stats.at<int>(i, cv::CC_STAT_TOP),
                        stats.at<int>(i, cv::CC_STAT_WIDTH), stats.at<int>(i, cv::CC_STAT_HEIGHT));
    };
    std::vector<int> text{best};
    std::vector<bool> inText(std::size_t(blockCount), false);
    inText[std::size_t(best)] = true;
    cv::Rect textBox = boxOf(best);
    for (bool grew = true; grew;) {
        grew = false;
        const int gap = std::max(textBox.width, textBox.height) / kParagraphReachDivisor;
        const cv::Rect reach(textBox.x - gap, textBox.y - gap, textBox.width + 2 * gap, textBox.height + 2 * gap);
        for (int i = 1; i < blockCount; ++i) {
            if (perBlock[std::size_t(i)] < kMinParagraphMarks || inText[std::size_t(i)] || (boxOf(i) & reach).empty())
                continue;
            inText[std::size_t(i)] = true;
            text.push_back(i);
            textBox |= boxOf(i);
            grew = true;
        }
    }
    // The hull of the blocks' outlines, not of all their pixels: the same,
    // and far quicker where a fine pattern joins into one large block.
    std::vector<cv::Point> points;
    for (int i : text) {
        const cv::Rect box = boxOf(i);
        std::vector<std::vector<cv::Point>> outlines;
        cv::findContours(blocks(box) == i, outlines, cv::RETR_EXTERNAL, cv::CHAIN_APPROX_SIMPLE, box.tl());
        for (const auto& outline : outlines)
            points.insert(points.end(), outline.begin(), outline.end());
    }
    std::vector<cv::Point> hull;
    cv::convexHull(points, hull);
    return {hull.begin(), hull.end()};
}

} // namespace pagesearch
