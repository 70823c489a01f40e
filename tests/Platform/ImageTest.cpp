#include "Platform/Image.h"
#include "TestSupport.h"

#include <QTemporaryDir>
#include <QBuffer>
#include <QFile>
#include <QImageWriter>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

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

namespace {

QByteArray fixtureBytes(const char* name)
{
    QFile file(QString::fromStdString(testsupport::fixturePath(name)));
    EXPECT_TRUE(file.open(QIODevice::ReadOnly));
    return file.readAll();
}

// A small JPEG whose start-of-frame header is rewritten to claim
// `width` x `height` pixels: a few hundred bytes promising gigabytes.
QByteArray headerBomb(int width, int height)
{
    QImage tiny(16, 16, QImage::Format_RGB32);
    tiny.fill(Qt::gray);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    tiny.save(&buffer, "JPEG");
    for (int i = 0; i + 8 < bytes.size(); ++i) {
        if (uchar(bytes[i]) == 0xFF && uchar(bytes[i + 1]) == 0xC0) { // baseline start of frame
            bytes[i + 5] = char(height >> 8);
            bytes[i + 6] = char(height & 0xFF);
            bytes[i + 7] = char(width >> 8);
            bytes[i + 8] = char(width & 0xFF);
            break;
        }
    }
    return bytes;
}

QByteArray progressiveJpeg()
{
    std::string error;
    const auto photo = Image::load(testsupport::fixturePath("c00_A4.jpg"), &error);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "JPEG");
    writer.setProgressiveScanWrite(true);
    EXPECT_TRUE(writer.write(photo->pixels()));
    return bytes;
}

// Damaged data refuses the photo instead of becoming a blank part of a page.
TEST(ImageLoad, DamagedOrLyingFilesAreRefused)
{
    QTemporaryDir dir;
    const QByteArray baseline = fixtureBytes("c00_A4.jpg");
    const QByteArray progressive = progressiveJpeg();
    const struct Case {
        std::string name;
        QByteArray bytes;
        const char* says;
    } cases[] = {
        {"cut at 10%.jpg", baseline.left(baseline.size() / 10), "damaged or incomplete"},
        {"cut at 50%.jpg", baseline.left(baseline.size() / 2), "damaged or incomplete"},
        {"cut at 99%.jpg", baseline.left(baseline.size() * 99 / 100), "damaged or incomplete"},
        {"progressive cut at 50%.jpg", progressive.left(progressive.size() / 2), "damaged or incomplete"},
        {"progressive cut at 99%.jpg", progressive.left(progressive.size() * 99 / 100), "damaged or incomplete"},
        {"bomb.jpg", headerBomb(14142, 14142), "its header promises 14142 x 14142 pixels"},
    };
    testsupport::LogCapture quiet;
    for (const Case& c : cases) {
        const std::string path = dir.filePath(QString::fromStdString(c.name)).toStdString();
        QFile out(QString::fromStdString(path));
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(c.bytes);
        out.close();
        std::string error;
        EXPECT_EQ(Image::load(path, &error), nullptr) << c.name;
        EXPECT_NE(error.find(c.says), std::string::npos) << c.name << ": " << error;
        EXPECT_EQ(error.rfind(path + ": ", 0), 0u) << error;
        error.clear();
        EXPECT_EQ(Image::loadData(c.bytes, "-", &error), nullptr) << c.name << " from standard input";
        EXPECT_NE(error.find(c.says), std::string::npos) << c.name << ": " << error;
    }
    // The whole files still open.
    std::string error;
    EXPECT_NE(Image::loadData(baseline, "-", &error), nullptr) << error;
    EXPECT_NE(Image::loadData(progressive, "-", &error), nullptr) << error;
}

// Only regular files are photos: a pipe or a device is refused at once
// rather than read forever or waited on.
TEST(ImageLoad, PipesAndDevicesAreRefusedAtOnce)
{
    QTemporaryDir dir;
    const std::string fifo = dir.filePath("x.jpg").toStdString();
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    for (const std::string& path : {fifo, std::string("/dev/null"), std::string("/dev/zero")}) {
        std::string error;
        EXPECT_EQ(Image::load(path, &error), nullptr) << path;
        EXPECT_NE(error.find("is not a regular file"), std::string::npos) << error;
    }
}

// File names are bytes: one that is not UTF-8 opens under its own bytes.
TEST(ImageLoad, ANameThatIsNotUtf8Opens)
{
    QTemporaryDir dir;
    const std::string latin1 = dir.path().toStdString() + "/caf\xe9.jpg";
    const QByteArray bytes = fixtureBytes("c00_A4.jpg");
    const int fd = ::open(latin1.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, bytes.constData(), size_t(bytes.size())), bytes.size());
    ::close(fd);
    std::string error;
    const auto image = Image::load(latin1, &error);
    ASSERT_NE(image, nullptr) << error;
    EXPECT_EQ(image->size(), (platform::Size{1600, 1200}));
    EXPECT_EQ(Image::load(dir.path().toStdString() + "/caf\xc3\xa9.jpg", &error), nullptr)
        << "the UTF-8 spelling is another name";
    ::unlink(latin1.c_str()); // a name the temporary folder's cleaning cannot spell
}

} // namespace
