#include "Classes/ProcessImage.h"
#include "Classes/ProcessImageOperation.h"
#include "Classes/ProgressIndicator.h"
#include "Platform/ProgressView.h"
#include "Platform/RunLoop.h"
#include "TestSupport.h"

#include <QCoreApplication>
#include <QPainter>
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>

using platform::Image;
using platform::Point;

namespace {

// A white page photo with a small black mark inset from each corner (at 10%
// and 90% of each side) and one in the middle: small enough that evening out
// the background keeps them black.
std::shared_ptr<const Image> markedPhoto(int width, int height)
{
    QImage pixels(width, height, QImage::Format_RGB32);
    pixels.fill(Qt::white);
    QPainter painter(&pixels);
    for (float fx : {0.1f, 0.5f, 0.9f})
        for (float fy : {0.1f, 0.5f, 0.9f})
            if ((fx == 0.5f) == (fy == 0.5f))
                painter.fillRect(QRectF(fx * width - 5, fy * height - 5, 10, 10), Qt::black);
    painter.end();
    return std::make_shared<const Image>(pixels);
}

bool isDark(const Image& image, float x, float y)
{
    return qGray(image.pixels().pixel(int(x), int(y))) < 80;
}

bool isWhite(const Image& image, float x, float y)
{
    return qGray(image.pixels().pixel(int(x), int(y))) > 230;
}

// Answers isCancelled() with yes from its n-th question on (0: never).
class CancelAtCheck : public platform::Operation {
public:
    explicit CancelAtCheck(int check = 0) : m_check(check) {}
    void main() override {}
    bool isCancelled() const override { return m_check > 0 && ++m_asked >= m_check; }
    int asked() const { return m_asked; }

private:
    int m_check;
    mutable std::atomic<int> m_asked{0};
};

std::vector<Point> wholePhoto(float w, float h) { return {{0, 0}, {w, 0}, {w, h}, {0, h}}; }

TEST(ScanPipeline, WholePhotoCornerCases)
{
    const struct {
        const char* name;
        int photoWidth, photoHeight;
        int pageWidth, pageHeight;
    } cases[] = {
        {"kept at its own size", 1600, 1200, 1600, 1200},
        {"scaled down to 1600", 2048, 1536, 1600, 1200},
        // The page estimate enlarges it 1.6 times; the page comes out whole.
        {"small photo enlarged", 300, 200, 480, 320},
    };
    auto progress = ProgressIndicator::create();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        testsupport::LogCapture quiet;
        const auto photo = markedPhoto(c.photoWidth, c.photoHeight);
        const auto corners = wholePhoto(float(c.photoWidth), float(c.photoHeight));
        const auto page = ProcessImage::process(*photo, corners.data(), CancelAtCheck(), progress.get());
        ASSERT_TRUE(page);
        ASSERT_EQ(page->storedWidth(), c.pageWidth);
        ASSERT_EQ(page->storedHeight(), c.pageHeight);
        // Every mark is where the whole photo, scaled, puts it.
        for (float fx : {0.1f, 0.9f})
            for (float fy : {0.1f, 0.9f})
                EXPECT_TRUE(isDark(*page, fx * c.pageWidth, fy * c.pageHeight)) << fx << ", " << fy;
        EXPECT_TRUE(isDark(*page, 0.5f * c.pageWidth, 0.5f * c.pageHeight));
        EXPECT_TRUE(isWhite(*page, 0.3f * c.pageWidth, 0.3f * c.pageHeight));
    }
}

TEST(ScanPipeline, PageLargerThanThePhotoComesOutWhole)
{
    // A tall page on a wide, low photo: 200 x 290 pixels of page, enlarged
    // to 320 x 464, taller than the 300-pixel photo.
    testsupport::LogCapture quiet;
    auto progress = ProgressIndicator::create();
    QImage pixels(1600, 300, QImage::Format_RGB32);
    pixels.fill(Qt::white);
    QPainter painter(&pixels);
    painter.fillRect(QRectF(700 + 20 - 4, 5 + 29 - 4, 8, 8), Qt::black);   // 10% into the page
    painter.fillRect(QRectF(700 + 180 - 4, 5 + 261 - 4, 8, 8), Qt::black); // 90% into the page
    painter.end();
    const Image photo(pixels);
    const Point corners[4] = {{700, 5}, {900, 5}, {900, 295}, {700, 295}};
    const auto page = ProcessImage::process(photo, corners, CancelAtCheck(), progress.get());
    ASSERT_TRUE(page);
    EXPECT_EQ(page->storedWidth(), 320);
    EXPECT_EQ(page->storedHeight(), 464);
    EXPECT_TRUE(isDark(*page, 32, 46.4f));
    EXPECT_TRUE(isDark(*page, 288, 417.6f)) << "the bottom of the page beyond the photo's height is kept";
    EXPECT_TRUE(isWhite(*page, 160, 232));
}

TEST(ScanPipeline, CornersOutsideThePhotoBringInWhite)
{
    testsupport::LogCapture quiet;
    auto progress = ProgressIndicator::create();
    // A photo covered with small dots: wherever the page maps onto the photo
    // there are dots, and beyond its left edge only white.
    QImage pixels(800, 600, QImage::Format_RGB32);
    pixels.fill(Qt::white);
    QPainter painter(&pixels);
    for (int y = 10; y < 600; y += 20)
        for (int x = 10; x < 800; x += 20)
            painter.fillRect(x - 4, y - 4, 8, 8, Qt::black);
    painter.end();
    const Image photo(pixels);
    const Point corners[4] = {{-800, 0}, {800, 0}, {800, 600}, {-800, 600}};
    const auto page = ProcessImage::process(photo, corners, CancelAtCheck(), progress.get());
    ASSERT_TRUE(page);
    const int width = page->storedWidth(), height = page->storedHeight();
    auto darkIn = [&](int x0, int x1) {
        int dark = 0;
        for (int y = 0; y < height; ++y)
            for (int x = x0; x < x1; ++x)
                dark += isDark(*page, float(x), float(y));
        return dark;
    };
    EXPECT_EQ(darkIn(0, width / 2 - 4), 0) << "the half beyond the photo is white";
    EXPECT_GT(darkIn(width / 2 + 4, width), width * height / 40) << "the half on the photo has its dots";
}

TEST(ScanPipeline, FractionalPageSizeIsTruncated)
{
    testsupport::LogCapture quiet;
    auto progress = ProgressIndicator::create();
    const auto photo = markedPhoto(1200, 1600);
    const Point corners[4] = {{399.9, 484.2}, {848.7, 514.4}, {748.1, 1034.3}, {376.6, 1054.5}};
    const auto page = ProcessImage::process(*photo, corners, CancelAtCheck(), progress.get());
    ASSERT_TRUE(page);
    EXPECT_EQ(page->storedWidth(), 403);
    EXPECT_EQ(page->storedHeight(), 570);
}

TEST(ScanPipeline, DegenerateCornersGiveNoPage)
{
    testsupport::LogCapture quiet;
    auto progress = ProgressIndicator::create();
    const auto photo = markedPhoto(400, 300);
    const Point collinear[4] = {{10, 10}, {200, 10}, {390, 10}, {10, 290}};
    EXPECT_FALSE(ProcessImage::process(*photo, collinear, CancelAtCheck(), progress.get()));
    const Point sliver[4] = {{10, 10}, {390, 10}, {390, 10.5f}, {10, 10.5f}}; // 0 pixels high once truncated
    EXPECT_FALSE(ProcessImage::process(*photo, sliver, CancelAtCheck(), progress.get()));
}

TEST(ScanPipeline, LogLinesAndMilestonesInOrder)
{
    auto progress = ProgressIndicator::create();
    // Each line also records where the bar and its next milestone stand: the
    // posted bar values are delivered first (the scan runs on this thread).
    std::vector<std::pair<float, float>> state;
    testsupport::LogCapture log([&](const std::string&) {
        QCoreApplication::sendPostedEvents();
        state.emplace_back(progress->progressView()->progress(), progress->destination());
    });
    const auto photo = markedPhoto(640, 480);
    const auto corners = wholePhoto(640, 480);
    ASSERT_TRUE(ProcessImage::process(*photo, corners.data(), CancelAtCheck(), progress.get()));

    const std::vector<std::string> lines = log.lines();
    const std::vector<std::string> markers = {"Start.........", "0 ", "1 ", "2 ", "(k2, k3) => (", "Calculated bounds: (",
                                              "3 ", "4 ", "6 ", "7 ", "8 ", "9 "};
    ASSERT_EQ(lines.size(), markers.size());
    double previous = 0;
    for (size_t i = 0; i < lines.size(); ++i) {
        EXPECT_EQ(lines[i].rfind(markers[i], 0), 0u) << lines[i];
        if (markers[i].size() == 2) {
            // Elapsed time: seconds since the start, as a negative number with six decimals.
            double value = 1;
            ASSERT_EQ(std::sscanf(lines[i].c_str() + 2, "%lf", &value), 1) << lines[i];
            EXPECT_LE(value, previous);
            EXPECT_EQ(lines[i].size() - lines[i].find('.'), 7u) << lines[i];
            previous = value;
        }
    }
    // (bar, next milestone) as each line went out.
    const std::vector<std::pair<float, float>> expected = {
        {0, 0},        {0, 0},        {0, 0.05f},    {0, 0.05f},   {0, 0.05f},   {0, 0.05f},
        {0.05f, 0.8f}, {0.8f, 0.86f}, {0.86f, 1.0f}, {0.86f, 1.0f}, {1.0f, 1.0f}, {1.0f, 1.0f}};
    EXPECT_EQ(state, expected);
}

TEST(ScanPipeline, CancellationAtEachCheckReleasesEverything)
{
    // Lines logged before each check finds the flag.
    const size_t linesBefore[] = {0, 3, 6, 7, 8, 10};
    auto progress = ProgressIndicator::create();
    const auto photo = markedPhoto(640, 480);
    const auto corners = wholePhoto(640, 480);
    for (int check = 1; check <= 5; ++check) {
        SCOPED_TRACE(check);
        testsupport::LogCapture log;
        CancelAtCheck cancellation(check);
        EXPECT_FALSE(ProcessImage::process(*photo, corners.data(), cancellation, progress.get()));
        EXPECT_EQ(cancellation.asked(), check) << "the run stops at the check that finds the flag";
        EXPECT_EQ(log.lines().size(), linesBefore[check]);
    }
}

// Receives what a processing operation delivers.
struct Receiver {
    std::atomic<int> calls{0};
    bool onMainThread = false;
    ProcessImageOperation::Result result;
    const testsupport::LogCapture* log = nullptr;
    bool scanHadEndedAtDelivery = false;
    void finished(ProcessImageOperation::Result page)
    {
        onMainThread = platform::isMainThread();
        if (log)
            for (const std::string& line : log->lines())
                scanHadEndedAtDelivery |= line.rfind("9 ", 0) == 0;
        result = std::move(page);
        ++calls;
    }
};

TEST(ProcessImageOperation, KeepsItsOwnCopyOfTheCorners)
{
    auto receiver = std::make_shared<Receiver>();
    Point corners[4] = {{10, 20}, {300, 25}, {310, 400}, {5, 390}};
    auto operation = ProcessImageOperation::create(markedPhoto(4, 4), corners, receiver, &Receiver::finished);
    corners[0] = {99, 99};
    corners[2].x = 1;
    EXPECT_EQ(operation->points()[0], (Point{10, 20}));
    EXPECT_EQ(operation->points()[2], (Point{310, 400}));
    EXPECT_FALSE(operation->isCancelled());
    operation->cancel();
    operation->cancel();
    EXPECT_TRUE(operation->isCancelled());
}

TEST(ProcessImageOperationConcurrency, DeliversOnceOnTheMainThread)
{
    testsupport::LogCapture log;
    platform::OperationQueue queue(1);
    const auto corners = wholePhoto(640, 480);

    auto finished = std::make_shared<Receiver>();
    finished->log = &log;
    queue.addOperation(ProcessImageOperation::create(markedPhoto(640, 480), corners.data(), finished,
                                                     &Receiver::finished));
    // Cancelled before it starts: main still runs, stops at its first check,
    // and delivers no page.
    auto cancelled = std::make_shared<Receiver>();
    auto operation = ProcessImageOperation::create(markedPhoto(640, 480), corners.data(), cancelled,
                                                   &Receiver::finished);
    operation->cancel();
    queue.addOperation(operation);

    ASSERT_TRUE(testsupport::runLoopUntil([&] { return finished->calls == 1 && cancelled->calls == 1; }));
    EXPECT_TRUE(finished->onMainThread);
    ASSERT_TRUE(finished->result);
    EXPECT_EQ(finished->result->storedWidth(), 640);
    EXPECT_TRUE(cancelled->onMainThread);
    EXPECT_FALSE(cancelled->result);
    // The page arrives after the scan's last line.
    EXPECT_TRUE(finished->scanHadEndedAtDelivery);

    // No second delivery turns up later.
    queue.waitUntilAllOperationsAreFinished();
    testsupport::runLoopUntil([] { return false; }, std::chrono::milliseconds(50));
    EXPECT_EQ(finished->calls, 1);
    EXPECT_EQ(cancelled->calls, 1);
}

TEST(ProcessImageOperationConcurrency, CancelledBeforeEachCheckDeliversNothingOnce)
{
    // The line after which each check comes; the operation is cancelled from
    // the worker thread as that line is written.
    const char* lineBeforeCheck[] = {"1 ", "Calculated bounds", "3 ", "4 ", "7 "};
    platform::OperationQueue queue(1);
    const auto corners = wholePhoto(640, 480);
    for (const char* trigger : lineBeforeCheck) {
        SCOPED_TRACE(trigger);
        auto receiver = std::make_shared<Receiver>();
        auto operation = ProcessImageOperation::create(markedPhoto(640, 480), corners.data(), receiver,
                                                       &Receiver::finished);
        testsupport::LogCapture log([&](const std::string& line) {
            if (line.rfind(trigger, 0) == 0)
                operation->cancel();
        });
        queue.addOperation(operation);
        ASSERT_TRUE(testsupport::runLoopUntil([&] { return receiver->calls == 1; }));
        queue.waitUntilAllOperationsAreFinished();
        testsupport::runLoopUntil([] { return false; }, std::chrono::milliseconds(20));
        EXPECT_EQ(receiver->calls, 1);
        EXPECT_TRUE(receiver->onMainThread);
        EXPECT_FALSE(receiver->result);
        EXPECT_EQ(log.lines().back().rfind(trigger, 0), 0u) << "nothing is logged after the check";
    }
}

TEST(ProcessImageOperationConcurrency, CancelledWhileRunningDeliversNothingOnce)
{
    testsupport::LogCapture quiet;
    platform::OperationQueue queue(1);
    const auto corners = wholePhoto(1600, 1200);
    auto receiver = std::make_shared<Receiver>();
    auto operation = ProcessImageOperation::create(markedPhoto(1600, 1200), corners.data(), receiver,
                                                   &Receiver::finished);
    queue.addOperation(operation);
    // Cancel as soon as the warp has begun (the milestone 0.05 was sent).
    std::thread canceller([&] {
        while (ProgressIndicator::sharedProgressIndicator()->destination() < 0.8f && !operation->isFinished())
            std::this_thread::yield();
        queue.cancelAllOperations();
    });
    ASSERT_TRUE(testsupport::runLoopUntil([&] { return receiver->calls == 1; }, std::chrono::seconds(60)));
    canceller.join();
    EXPECT_TRUE(receiver->onMainThread);
    if (operation->isCancelled()) {
        EXPECT_FALSE(receiver->result);
    }
    testsupport::runLoopUntil([] { return false; }, std::chrono::milliseconds(50));
    EXPECT_EQ(receiver->calls, 1);
}

} // namespace
