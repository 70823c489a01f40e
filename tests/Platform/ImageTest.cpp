#include "Platform/Image.h"
#include "TestSupport.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

using platform::Image;
using platform::ImageOrientation;

namespace {

TEST(ImageLoad, PhotoWithItsOrientationTag)
{
    std::string error;
    const auto upright = Image::load(testsupport::fixturePath("c00_A4.jpg"), &error);
    ASSERT_TRUE(upright) << error;
    EXPECT_EQ(upright->orientation(), ImageOrientation::Up);
    EXPECT_EQ(upright->size(), (platform::Size{1600, 1200}));

    // Stored turned, tagged 6: the pixels stay as stored, the size is as displayed.
    const auto turned = Image::load(testsupport::fixturePath("v00_o6_c00_A4.jpg"), &error);
    ASSERT_TRUE(turned) << error;
    EXPECT_EQ(turned->orientation(), ImageOrientation::Right);
    EXPECT_EQ(turned->storedWidth(), 1200);
    EXPECT_EQ(turned->storedHeight(), 1600);
    EXPECT_EQ(turned->size(), (platform::Size{1600, 1200}));
    EXPECT_EQ(turned->pixels().format(), QImage::Format_RGB32);
}

TEST(ImageLoad, BadFilesGiveOneClearLine)
{
    QTemporaryDir dir;
    const std::string unreadable = dir.filePath("unreadable.jpg").toStdString();
    std::filesystem::copy_file(testsupport::fixturePath("c00_A4.jpg"), unreadable);
    std::filesystem::permissions(unreadable, std::filesystem::perms::none);
    const bool runningAsRoot = std::ifstream(unreadable).good();

    const struct {
        std::string path;
        const char* says;
    } cases[] = {
        {dir.filePath("missing.jpg").toStdString(), "no such file"},
        {dir.path().toStdString(), "is a folder"},
        {testsupport::fixturePath("not-an-image.jpg"), "not an image"},
        {testsupport::fixturePath("huge-30000x30000.png"), "30000 x 30000 pixels, more than the 200-megapixel limit"},
        {testsupport::fixturePath("truncated.jpg"), "damaged or incomplete"},
        {unreadable, "permission denied"},
    };
    for (const auto& c : cases) {
        if (c.path == unreadable && runningAsRoot)
            continue; // root reads every file
        std::string error;
        EXPECT_FALSE(Image::load(c.path, &error)) << c.path;
        EXPECT_NE(error.find(c.says), std::string::npos) << error;
        EXPECT_EQ(error.find('\n'), std::string::npos) << error;
    }
}

TEST(ImageLoad, TransparentPixelsBecomeWhitePaper)
{
    QImage withAlpha(2, 1, QImage::Format_ARGB32);
    withAlpha.setPixel(0, 0, qRgba(0, 0, 0, 0));
    withAlpha.setPixel(1, 0, qRgba(10, 20, 30, 255));
    const Image image(withAlpha);
    EXPECT_EQ(image.pixels().format(), QImage::Format_RGB32);
    EXPECT_EQ(image.pixels().pixel(0, 0), qRgb(255, 255, 255));
    EXPECT_EQ(image.pixels().pixel(1, 0), qRgb(10, 20, 30));
}

TEST(ImageSave, WritesWholeFilesOrNothing)
{
    QTemporaryDir dir;
    QImage pixels(3, 2, QImage::Format_RGB32);
    pixels.fill(qRgb(1, 2, 3));
    const Image image(pixels);
    std::string error;
    const std::string path = dir.filePath("page.png").toStdString();
    ASSERT_TRUE(image.save(path, &error)) << error;
    const auto back = Image::load(path, &error);
    ASSERT_TRUE(back) << error;
    EXPECT_EQ(back->pixels(), pixels);

    const std::string nowhere = dir.filePath("no/such/folder/page.png").toStdString();
    EXPECT_FALSE(image.save(nowhere, &error));
    EXPECT_FALSE(std::filesystem::exists(nowhere));
    EXPECT_FALSE(error.empty());
}

} // namespace
