// Where the corner selection screen starts its corners: on the page found in
// the photo, or 5% in from each side when none is found, when the search is
// turned off, or when the user touched the photo first.
//
// The application's own tests (QuilloAppTest) drag a corner relative to where
// it is and never run the run loop between reading a corner and pressing on
// it, so a search finishing at any moment cannot move a corner under them:
// once pressed, the corners are the user's.
#include "Classes/DetailView.h"
#include "Classes/DetailViewController.h"
#include "Classes/DocumentStore.h"
#include "Classes/PageDetector.h"
#include "Classes/ScanServices.h"
#include "Platform/ImageView.h"
#include "Platform/OperationQueue.h"
#include "Platform/Touch.h"
#include "Platform/WorkerPool.h"

#include "PagePhotos.h"
#include "TestSupport.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <QByteArray>
#include <QImage>

namespace {

using platform::Quad;

class CornerStart : public testing::Test {
protected:
    CornerStart()
        : m_hadSetting(qEnvironmentVariableIsSet("QUILLO_DETECT"))
        , m_setting(qgetenv("QUILLO_DETECT"))
    {
        qunsetenv("QUILLO_DETECT");
    }
    ~CornerStart() override
    {
        if (m_hadSetting)
            qputenv("QUILLO_DETECT", m_setting);
        else
            qunsetenv("QUILLO_DETECT");
    }

    static std::shared_ptr<const platform::Image> photo(bool withPage)
    {
        pagephotos::Recipe r;
        r.seed = 13;
        r.desk = pagephotos::Desk::Wood;
        r.fill = 0.35f;
        r.turn = 12;
        r.page = withPage;
        return std::make_shared<const platform::Image>(pagephotos::make(r).pixels);
    }

    // A corner screen on `image` with its view loaded, after the page search
    // has reported.
    std::shared_ptr<DetailViewController> screen(std::shared_ptr<const platform::Image> image)
    {
        auto controller = std::make_shared<DetailViewController>(ScanServices{m_scans, m_pageSearches, m_cores, m_document});
        controller->setAnImage(std::move(image));
        controller->view();
        EXPECT_TRUE(testsupport::runLoopUntil([&] { return !controller->isDetectingPage(); }));
        return controller;
    }

    // The corners an untouched overlay starts with.
    static Quad fivePercent(const DetailViewController& controller)
    {
        const platform::Rect fitted = controller.detailView()->scanImageView()->frame();
        return DrawView(fitted).points();
    }

    static void expectCorners(const Quad& actual, const Quad& expected, float tolerance)
    {
        for (std::size_t i = 0; i < 4; ++i) {
            EXPECT_NEAR(actual[i].x, expected[i].x, tolerance) << "corner " << i;
            EXPECT_NEAR(actual[i].y, expected[i].y, tolerance) << "corner " << i;
        }
    }

private:
    bool m_hadSetting;
    QByteArray m_setting;
    // The screens' own queues, as the application hands them down.
    platform::WorkerPool m_cores;
    platform::OperationQueue m_scans{1, &m_cores};
    platform::OperationQueue m_pageSearches{1, &m_cores};
    QTemporaryDir m_documentFolder;
    DocumentStore m_document{m_documentFolder.filePath("document").toStdString()};
};

TEST_F(CornerStart, StartsOnThePageFound)
{
    const auto image = photo(true);
    const auto page = PageDetector::detect(*image, testsupport::cores());
    ASSERT_TRUE(page.has_value());
    const auto controller = screen(image);
    // Photo pixels to overlay points: divided by photo width / fitted width.
    const float scale = controller->getScaleFactorForPoints();
    Quad expected;
    for (std::size_t i = 0; i < 4; ++i)
        expected[i] = {page->corners[i].x / scale, page->corners[i].y / scale};
    expectCorners(controller->detailView()->dv()->points(), expected, 1e-3f);
    // And back: the scan gets the page's corners in photo pixels.
    expectCorners(controller->cropPoints(), page->corners, 0.05f);
}

TEST_F(CornerStart, StaysFivePercentInWithoutAPageOrWithTheSearchOff)
{
    const auto noPage = screen(photo(false));
    expectCorners(noPage->detailView()->dv()->points(), fivePercent(*noPage), 0);

    qputenv("QUILLO_DETECT", "off");
    const auto off = screen(photo(true));
    EXPECT_FALSE(off->isDetectingPage());
    expectCorners(off->detailView()->dv()->points(), fivePercent(*off), 0);
}

// The crop an untouched overlay hands the scan, in the upright photo's pixels,
// against numbers worked out by hand: a scale factor taken from the stored
// width (the sideways photo) or from the content area rather than the fitted
// photo lands pixels away from them.
TEST_F(CornerStart, AnUntouchedOverlayCropsFivePercentInFromEachSideOfTheUprightPhoto)
{
    qputenv("QUILLO_DETECT", "off");
    const struct Case {
        const char* what;
        int storedWidth, storedHeight;
        platform::ImageOrientation tag;
        Quad crop; // top-left, top-right, bottom-right, bottom-left
    } cases[] = {
        {"landscape 4032 x 3024", 4032, 3024, platform::ImageOrientation::Up,
         {{{201.6f, 151.2f}, {3830.4f, 151.2f}, {3830.4f, 2872.8f}, {201.6f, 2872.8f}}}},
        {"portrait 3024 x 4032", 3024, 4032, platform::ImageOrientation::Up,
         {{{151.2f, 201.6f}, {2872.8f, 201.6f}, {2872.8f, 3830.4f}, {151.2f, 3830.4f}}}},
        // EXIF orientation 6: stored on its side, shown upright 3024 x 4032.
        {"stored 4032 x 3024, EXIF orientation 6", 4032, 3024, platform::ImageOrientation::Right,
         {{{151.2f, 201.6f}, {2872.8f, 201.6f}, {2872.8f, 3830.4f}, {151.2f, 3830.4f}}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QImage pixels(c.storedWidth, c.storedHeight, QImage::Format_RGB32);
        pixels.fill(qRgb(200, 190, 170));
        const auto controller = screen(std::make_shared<const platform::Image>(pixels, c.tag));
        // Through the view's points in single precision: off by a float's last bit.
        expectCorners(controller->cropPoints(), c.crop, 0.01f);
    }
}

TEST_F(CornerStart, APageFoundAfterTheUserTouchedThePhotoMovesNothing)
{
    qputenv("QUILLO_DETECT", "off");
    const auto controller = screen(photo(true));
    DetailView& view = *controller->detailView();
    const Quad before = view.dv()->points();

    auto touch = std::make_shared<platform::Touch>(controller->view(), platform::Point{100, 100});
    view.touchesBegan({touch});
    EXPECT_TRUE(view.cornersTouched());

    DetectedPage late;
    late.corners = {{{10, 10}, {200, 10}, {200, 300}, {10, 300}}};
    late.confidence = 0.9f;
    controller->didDetectPage(late);
    EXPECT_EQ(view.dv()->points(), before);

    // Nothing found changes nothing either, touched or not.
    controller->didDetectPage(std::nullopt);
    EXPECT_EQ(view.dv()->points(), before);
}

} // namespace
