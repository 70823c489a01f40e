#include "Platform/PngWriter.h"

#include <QBuffer>
#include <QDir>
#include <QImageReader>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <random>
#include <sys/stat.h>

namespace {

QImage noisyPage(int width, int height)
{
    std::mt19937 random(7);
    QImage pixels(width, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            pixels.setPixel(x, y, 0xff000000u | (random() & 0xffffffu));
    return pixels;
}

// The zlib stream's own record of how hard it was compressed (FLEVEL, the
// top two bits of its second byte), from the first IDAT chunk of a PNG:
// 0 for levels 0 and 1, 1 for 2 to 5, 2 for 6, 3 for 7 to 9.
int zlibLevelClass(const QByteArray& png)
{
    const int idat = png.indexOf("IDAT");
    if (idat < 0 || idat + 6 > png.size())
        return -1;
    return (uchar(png[idat + 5]) >> 6) & 3;
}

TEST(PageWriter, PagesAreWrittenExactlyAtTheFastLevel)
{
    const QImage page = noisyPage(123, 77);
    const QByteArray fast = platform::encodePng(page);
    ASSERT_FALSE(fast.isEmpty());
    EXPECT_EQ(zlibLevelClass(fast), 0) << "level 1";
    EXPECT_EQ(zlibLevelClass(platform::encodePng(page, 6)), 2) << "Qt's default level, for contrast";

    QBuffer buffer(const_cast<QByteArray*>(&fast));
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, "png");
    EXPECT_EQ(reader.read().convertToFormat(QImage::Format_RGB32), page);
}

TEST(PageWriter, FileAppearsWholeOrNotAtAll)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QImage page = noisyPage(40, 30);
    std::string error;
    const std::string path = QDir(folder.path()).filePath("page.png").toStdString();
    ASSERT_TRUE(platform::savePng(page, path, &error)) << error;
    EXPECT_EQ(QImage(QString::fromStdString(path)).convertToFormat(QImage::Format_RGB32), page);

    const std::string nowhere = QDir(folder.path()).filePath("missing/page.png").toStdString();
    EXPECT_FALSE(platform::savePng(page, nowhere, &error));
    EXPECT_EQ(error.rfind(nowhere, 0), 0u) << error;
    EXPECT_FALSE(QDir(folder.path()).exists("missing"));

    EXPECT_FALSE(platform::savePng(QImage(), QDir(folder.path()).filePath("empty.png").toStdString(), &error));
    EXPECT_EQ(QDir(folder.path()).entryList(QDir::Files), QStringList{"page.png"}) << "nothing left behind";
}

// Where a page may go: a device is written into, not replaced; a folder,
// a missing folder and the like are refused, before any work with
// checkPageDestination and at the write with savePng.
TEST(PageWriter, DestinationsAreCheckedAndDevicesNeverReplaced)
{
    QTemporaryDir folder;
    const std::string root = folder.path().toStdString();
    const QImage page = noisyPage(8, 8);
    const struct Case {
        std::string path;
        bool accepted;
        const char* says;
    } cases[] = {
        {root + "/page.png", true, ""},
        {root + "/caf\xe9.png", true, ""}, // a name that is not UTF-8
        {"/dev/null", true, ""},
        {root, false, "is a folder"},
        {root + "/no/such/page.png", false, "does not exist"},
    };
    for (const Case& c : cases) {
        std::string error;
        EXPECT_EQ(platform::checkPageDestination(c.path, &error), c.accepted) << c.path << ": " << error;
        error.clear();
        EXPECT_EQ(platform::savePng(page, c.path, &error), c.accepted) << c.path << ": " << error;
        if (!c.accepted) {
            EXPECT_NE(error.find(c.says), std::string::npos) << error;
        }
    }
    struct stat info {};
    ASSERT_EQ(::stat("/dev/null", &info), 0);
    EXPECT_TRUE(S_ISCHR(info.st_mode)) << "the device is still a device";
    ASSERT_EQ(::stat((root + "/caf\xe9.png").c_str(), &info), 0) << "written under its own bytes";
    ::unlink((root + "/caf\xe9.png").c_str()); // a name the temporary folder's cleaning cannot spell
    EXPECT_TRUE(platform::checkPageDestination("-", nullptr));
}

} // namespace
