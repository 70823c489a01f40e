#include "Platform/ImageView.h"
#include "Platform/Render.h"
#include "Platform/ScreenHost.h"
#include "Platform/View.h"
#include "Platform/Window.h"
#include "TestSupport.h"

#include <QImageReader>
#include <QPainter>
#include <QWindow>
#include <gtest/gtest.h>

namespace {

using platform::AffineTransform;
using platform::Color;
using platform::Rect;
using platform::View;

std::shared_ptr<View> box(Rect frame, Color color)
{
    auto view = std::make_shared<View>(frame);
    view->setBackgroundColor(color);
    return view;
}

// One small tree shows alpha, clipping and a transform about the centre.
TEST(Render, SmallTreeWithAlphaClipAndTransform)
{
    auto root = box({{0, 0}, {20, 20}}, Color::white());
    auto translucent = box({{0, 0}, {10, 10}}, {1, 0, 0, 1});
    translucent->setAlpha(0.5f);
    auto clipping = box({{10, 10}, {5, 5}}, Color::clear());
    clipping->setClipsToBounds(true);
    clipping->addSubview(box({{0, 0}, {20, 20}}, {0, 1, 0, 1}));
    auto zoomed = box({{0, 12}, {4, 4}}, {0, 0, 1, 1});
    zoomed->setTransform(AffineTransform::scale(2, 2)); // covers (-2, 10) to (6, 18)
    for (const auto& v : {translucent, clipping, zoomed})
        root->addSubview(v);

    const QImage image = platform::renderToImage(*root, 1);
    ASSERT_EQ(image.size(), QSize(20, 20));
    const struct Case {
        int x, y;
        QRgb expected;
        const char* what;
    } cases[] = {
        {2, 2, qRgb(255, 128, 128), "half-transparent red over white"},
        {12, 12, qRgb(0, 255, 0), "inside the clip"},
        {17, 17, qRgb(255, 255, 255), "clipped away"},
        {5, 17, qRgb(0, 0, 255), "reached only through the 2x transform"},
        {7, 17, qRgb(255, 255, 255), "beyond the transformed view"},
    };
    for (const Case& c : cases) {
        const QColor got = image.pixelColor(c.x, c.y);
        EXPECT_NEAR(got.red(), qRed(c.expected), 2) << c.what;
        EXPECT_NEAR(got.green(), qGreen(c.expected), 2) << c.what;
        EXPECT_NEAR(got.blue(), qBlue(c.expected), 2) << c.what;
    }

    // The same tree at two pixels a point.
    const QImage sharp = platform::renderToImage(*root, 2);
    ASSERT_EQ(sharp.size(), QSize(40, 40));
    EXPECT_EQ(sharp.pixelColor(24, 24), QColor(0, 255, 0));
    EXPECT_EQ(sharp.pixelColor(34, 34), QColor(255, 255, 255));

    // Hidden and fully transparent views draw nothing, with their subviews.
    clipping->setHidden(true);
    zoomed->setAlpha(0);
    const QImage bare = platform::renderToImage(*root, 1);
    EXPECT_EQ(bare.pixelColor(12, 12), QColor(255, 255, 255));
    EXPECT_EQ(bare.pixelColor(5, 17), QColor(255, 255, 255));
}

// Changes ask the host for a frame; every change before it is drawn in it.
TEST(Render, RedrawRequestsMergeIntoOneFrame)
{
    platform::ScreenHost host;
    auto window = std::make_shared<platform::Window>(Rect{{0, 0}, platform::ScreenHost::kScreenSize});
    auto child = box({{10, 10}, {50, 50}}, {1, 0, 0, 1});
    window->addSubview(child);
    window->makeKeyAndVisible();
    host.qtWindow()->resize(320, 480);
    host.qtWindow()->show();
    ASSERT_TRUE(testsupport::runLoopUntil([&] { return host.frameCount() > 0 && !host.isFramePending(); }));
    const int before = host.frameCount();

    child->setAlpha(0.5f);
    child->setCenter({100, 100});
    window->setBackgroundColor({0, 0, 1, 1});
    EXPECT_TRUE(host.isFramePending());
    ASSERT_TRUE(testsupport::runLoopUntil([&] { return host.frameCount() > before; }));
    testsupport::runLoopUntil([] { return false; }, std::chrono::milliseconds(100));
    EXPECT_EQ(host.frameCount(), before + 1) << "three changes, one frame";

    // Setting what is already there asks for nothing.
    child->setAlpha(0.5f);
    child->setCenter({100, 100});
    window->setBackgroundColor({0, 0, 1, 1});
    EXPECT_FALSE(host.isFramePending());
}

// The host draws the 320 x 480 screen at the device pixel ratio it is given.
TEST(Render, HostRendersTheScreenAtTheDevicePixelRatio)
{
    platform::ScreenHost host;
    auto window = std::make_shared<platform::Window>(Rect{{0, 0}, platform::ScreenHost::kScreenSize});
    window->setBackgroundColor(Color::white());
    window->addSubview(box({{0, 0}, {1, 1}}, {1, 0, 0, 1}));
    auto alert = std::make_shared<platform::Window>(Rect{{100, 100}, {10, 10}});
    alert->setWindowLevel(platform::WindowLevel::Alert);
    alert->setBackgroundColor({0, 0, 1, 1});
    alert->makeKeyAndVisible();
    window->makeKeyAndVisible(); // later, but below: levels decide
    QImage frame;
    host.render(frame, 2);
    ASSERT_EQ(frame.size(), QSize(640, 960));
    EXPECT_EQ(frame.pixelColor(1, 1), QColor(255, 0, 0)) << "one point is two by two pixels";
    EXPECT_EQ(frame.pixelColor(2, 2), QColor(255, 255, 255));
    EXPECT_EQ(frame.pixelColor(210, 210), QColor(0, 0, 255)) << "the alert window is on top";
}

// The image view shows the photo as displayed, whatever its EXIF tag.
TEST(ImageView, DisplayCopyTurnsEachOrientationAsQtDoes)
{
    for (int exif = 1; exif <= 8; ++exif) {
        const std::string path = testsupport::fixturePath("quadrants-exif" + std::to_string(exif) + ".jpg");
        std::string error;
        auto image = platform::Image::load(path, &error);
        ASSERT_NE(image, nullptr) << error;
        QImageReader reader(QString::fromStdString(path));
        reader.setAutoTransform(true);
        const QImage expected = reader.read().convertToFormat(QImage::Format_RGB32);
        const QSize size(static_cast<int>(image->size().width), static_cast<int>(image->size().height));
        EXPECT_EQ(image->displayCopy(size), expected) << "EXIF orientation " << exif;
    }
}

// Frames draw from copies made for the device pixels covered, never from the
// whole photo; a zoom back and forth makes each copy once.
TEST(ImageView, DrawsFromCopiesMadeOncePerSize)
{
    QImage pixels(400, 300, QImage::Format_RGB32);
    pixels.fill(Qt::darkCyan);
    auto view = std::make_shared<platform::ImageView>(std::make_shared<const platform::Image>(pixels));
    view->setFrame({{0, 0}, {200, 150}});
    EXPECT_FALSE(view->isUserInteractionEnabled());

    auto frameAt = [&](float scale) { return platform::renderToImage(*view, scale); };
    frameAt(1);
    frameAt(1);
    EXPECT_EQ(view->copiesMade(), 1);
    view->didDisplay();
    frameAt(2); // the size changed: the old copy, scaled, and another frame asked for
    EXPECT_EQ(view->copiesMade(), 1);
    EXPECT_TRUE(view->needsDisplay());
    const QImage exact = frameAt(2); // the size held: an exact copy
    EXPECT_EQ(view->copiesMade(), 2);
    EXPECT_EQ(exact.pixelColor(399, 299), QColor(Qt::darkCyan));
    frameAt(1);
    frameAt(2);
    frameAt(4); // more pixels than the photo has: the photo's own size serves
    frameAt(4);
    EXPECT_EQ(view->copiesMade(), 2);
}

} // namespace
