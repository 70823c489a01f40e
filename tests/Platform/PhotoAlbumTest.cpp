/*
 * Tests PhotoAlbum's asynchronous saving of images into a pictures folder that lives under a
 * temporary home. The fixture points HOME at that folder and unsets the two XDG variables, then
 * restores all three when it is destroyed. Each test starts PhotoAlbum::writeImage through
 * write(), which records the completion into a Result, and spins the run loop until done. It then
 * inspects the album through albumEntries(), QImageReader or stat. The cases cover naming,
 * baked-in orientation, format, collisions, permissions, cleanup after failure, sweeping of stale
 * temporaries and refused input.
 */
#include "Platform/PhotoAlbum.h"

#include "Platform/RunLoop.h"

#include "TestSupport.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QImageReader>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <utime.h>

#include <sys/stat.h>


namespace {

using platform::Image;
using platform::ImageOrientation;
using platform::PhotoAlbum;

// Points the pictures folder into a temporary home for the test, and puts
// the environment back afterwards.
class PhotoAlbumTest : public ::testing::Test {
protected:
    // The earlier state of one environment variable; set tells an unset variable from one set to
    // empty, which qgetenv alone cannot.
    struct Saved {
        const char* name;
        bool set;
        QByteArray value;
    };

    PhotoAlbumTest()
    {
        // Each variable is recorded before anything is overwritten, so the destructor can restore
        // it even if it was never set.
        for (const char* name : {"HOME", "XDG_CONFIG_HOME", "XDG_PICTURES_DIR"})
            m_saved.push_back({name, qEnvironmentVariableIsSet(name), qgetenv(name)});
        qputenv("HOME", home.path().toUtf8());
        // With both XDG variables unset, HOME is the only input the test controls, so the album is
        // expected at HOME/Pictures/Quillo.
        qunsetenv("XDG_CONFIG_HOME");
        qunsetenv("XDG_PICTURES_DIR");
    }

    ~PhotoAlbumTest() override
    {
        // Each variable goes back to exactly its earlier state: removed if it was unset, otherwise
        // given its old value.
        for (const Saved& saved : m_saved) {
            if (saved.set)
                qputenv(saved.name, saved.value);
            else
                qunsetenv(saved.name);
        }
    }

    // Filled by the completion; onMainThread records which thread the completion ran on, and error
    // stays empty on success.
    struct Result {
        bool done = false;
        bool onMainThread = false;
        std::shared_ptr<const Image> image;
        std::optional<std::string> error;
    };

    // Starts a write whose completion fills `result`.
    static void write(std::shared_ptr<const Image> image, PhotoAlbum::Format format, Result& result)
    {
        // The completion holds result by reference, so every test keeps its Result alive until
        // done turns true.
        PhotoAlbum::writeImage(std::move(image), format,
                               [&result](std::shared_ptr<const Image> written, std::optional<std::string> error) {
                                   // A second call to the completion fails the test here, because
                                   // done is already true.
                                   EXPECT_FALSE(result.done) << "the completion runs once";
                                   result.done = true;
                                   result.onMainThread = platform::isMainThread();
                                   result.image = std::move(written);
                                   result.error = std::move(error);
                               });
    }

    // Every entry of the album folder, hidden ones included.
    QStringList albumEntries() const
    {
        // Sorted by name so tests can index it; hidden entries are listed so that dot-prefixed
        // temporaries left behind show up.
        return QDir(QString::fromStdString(PhotoAlbum::directory()))
            .entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
    }

    QTemporaryDir home;

private:
    std::vector<Saved> m_saved;
};

// A 3 x 2 raster with a colour per corner pixel, tagged to be turned.
std::shared_ptr<const Image> cornersImage(ImageOrientation orientation)
{
    QImage pixels(3, 2, QImage::Format_RGB32);
    pixels.fill(Qt::white);
    pixels.setPixel(0, 0, qRgb(255, 0, 0));     // top-left red
    pixels.setPixel(2, 0, qRgb(0, 255, 0));     // top-right green
    pixels.setPixel(2, 1, qRgb(0, 0, 255));     // bottom-right blue
    pixels.setPixel(0, 1, qRgb(255, 255, 0));   // bottom-left yellow
    // The orientation is only stored next to the pixels; the raster itself stays 3 x 2.
    return std::make_shared<const Image>(pixels, orientation);
}

TEST_F(PhotoAlbumTest, AlbumIsQuilloInThePicturesFolderOfHome)
{
    ASSERT_TRUE(home.isValid());
    EXPECT_EQ(PhotoAlbum::directory(), (home.path() + "/Pictures/Quillo").toStdString());
}

TEST_F(PhotoAlbumTest, WritesThePageUprightAsPngOnTheMainThreadsTurn)
{
    Result result;
    auto image = cornersImage(ImageOrientation::Right);
    write(image, PhotoAlbum::Format::Png, result);
    // Checked right after the call: the completion must not have run yet.
    EXPECT_FALSE(result.done) << "the write happens elsewhere; the completion comes later";
    ASSERT_TRUE(testsupport::runLoopUntil([&] { return result.done; }));
    EXPECT_EQ(result.error, std::nullopt) << *result.error;
    EXPECT_TRUE(result.onMainThread);
    // Compares the shared pointers, so the completion must hand back the very object that was
    // passed in.
    EXPECT_EQ(result.image, image) << "the image as given";

    const QStringList entries = albumEntries();
    ASSERT_EQ(entries.size(), 1) << entries.join(", ").toStdString();
    // The expected name is "Quillo" followed by the local date and a time using dots, for example
    // "Quillo <date> 14.05.09.png".
    EXPECT_TRUE(QRegularExpression(R"(^Quillo \d{4}-\d\d-\d\d \d\d\.\d\d\.\d\d\.png$)").match(entries[0]).hasMatch())
        << entries[0].toStdString();

    QImageReader reader(QString::fromStdString(PhotoAlbum::directory()) + "/" + entries[0]);
    EXPECT_EQ(reader.format(), "png");
    // With auto-transform off, the reader returns the pixels as stored, which proves the turn was
    // written into the pixels themselves.
    reader.setAutoTransform(false);
    const QImage page = reader.read();
    // A quarter turn clockwise: the stored left column becomes the top row.
    ASSERT_EQ(page.size(), QSize(2, 3));
    // Traced for Right: the 3 x 2 raster becomes 2 x 3. The left column (red above yellow) becomes
    // the top row, read yellow then red. The right column (green above blue) becomes the bottom
    // row, read blue then green.
    EXPECT_EQ(page.pixel(0, 0), qRgb(255, 255, 0));
    EXPECT_EQ(page.pixel(1, 0), qRgb(255, 0, 0));
    EXPECT_EQ(page.pixel(1, 2), qRgb(0, 255, 0));
    EXPECT_EQ(page.pixel(0, 2), qRgb(0, 0, 255));
}

TEST_F(PhotoAlbumTest, PhotosAreJpegOfTheirDisplayedSize)
{
    Result result;
    QImage pixels(40, 30, QImage::Format_RGB32);
    pixels.fill(qRgb(200, 120, 40));
    // LeftMirrored swaps width and height, so the stored 40 x 30 pixels display as 30 x 40.
    write(std::make_shared<const Image>(pixels, ImageOrientation::LeftMirrored), PhotoAlbum::Format::Jpeg, result);
    ASSERT_TRUE(testsupport::runLoopUntil([&] { return result.done; }));
    ASSERT_EQ(result.error, std::nullopt) << *result.error;
    const QStringList entries = albumEntries();
    ASSERT_EQ(entries.size(), 1);
    EXPECT_TRUE(entries[0].endsWith(".jpg")) << entries[0].toStdString();
    QImageReader reader(QString::fromStdString(PhotoAlbum::directory()) + "/" + entries[0]);
    EXPECT_EQ(reader.format(), "jpeg");
    // Reads the size from the file header, so this is the size the JPEG was saved at.
    EXPECT_EQ(reader.size(), QSize(30, 40));
}

TEST_F(PhotoAlbumTest, SavesInTheSameSecondGetNamesOfTheirOwn)
{
    Result first, second, third;
    auto image = cornersImage(ImageOrientation::Up);
    // All three writes start before any completion can run, so they will most likely share a
    // timestamp and need distinct names.
    write(image, PhotoAlbum::Format::Png, first);
    write(image, PhotoAlbum::Format::Png, second);
    write(image, PhotoAlbum::Format::Png, third);
    ASSERT_TRUE(testsupport::runLoopUntil([&] { return first.done && second.done && third.done; }));
    EXPECT_EQ(first.error, std::nullopt);
    EXPECT_EQ(second.error, std::nullopt);
    EXPECT_EQ(third.error, std::nullopt);
    const QStringList entries = albumEntries();
    EXPECT_EQ(entries.size(), 3) << entries.join(", ").toStdString();
    for (const QString& entry : entries)
        EXPECT_FALSE(entry.startsWith('.')) << "a temporary was left: " << entry.toStdString();

    // The user's photos are readable as any new file of theirs is, not
    // private as the temporary was.
    const mode_t mask = ::umask(022);
    ::umask(mask);
    struct stat info {};
    ASSERT_EQ(::stat((QString::fromStdString(PhotoAlbum::directory()) + "/" + entries.front()).toLocal8Bit().constData(),
                     &info),
              0);
    EXPECT_EQ(info.st_mode & 0777, 0666 & ~mask);
}

TEST_F(PhotoAlbumTest, NeverOverwritesAFileThatHasTheName)
{
    // The user's own files under the names the next few seconds would give.
    const QString folder = QString::fromStdString(PhotoAlbum::directory());
    ASSERT_TRUE(QDir().mkpath(folder));
    const QDateTime now = QDateTime::currentDateTime();
    QStringList taken;
    // The names for now, now+1 and now+2 seconds are all taken in advance, so the new save meets a
    // taken name even if it lands up to two seconds later.
    for (int second = 0; second < 3; ++second) {
        const QString name = "Quillo " + now.addSecs(second).toString("yyyy-MM-dd hh.mm.ss") + ".png";
        QFile file(folder + "/" + name);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("the user's own file");
        taken << name;
    }

    Result result;
    write(cornersImage(ImageOrientation::Up), PhotoAlbum::Format::Png, result);
    ASSERT_TRUE(testsupport::runLoopUntil([&] { return result.done; }));
    ASSERT_EQ(result.error, std::nullopt) << *result.error;
    for (const QString& name : taken) {
        QFile file(folder + "/" + name);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        // The unchanged contents prove that none of the taken names was written over.
        EXPECT_EQ(file.readAll(), "the user's own file");
    }
    const QStringList entries = albumEntries();
    ASSERT_EQ(entries.size(), 4);
    QStringList added = entries;
    for (const QString& name : taken)
        added.removeAll(name);
    ASSERT_EQ(added.size(), 1);
    // When the plain name is taken, the save falls back to a numbered variant ending in " 2.png".
    EXPECT_TRUE(added[0].endsWith(" 2.png")) << added[0].toStdString();
}

TEST_F(PhotoAlbumTest, AFolderThatCannotBeMadeIsAnError)
{
    // A file sits where the album folder should be.
    const QString folder = QString::fromStdString(PhotoAlbum::directory());
    // Only Pictures is created; a plain file then takes the path where the Quillo folder would go.
    ASSERT_TRUE(QDir().mkpath(home.path() + "/Pictures"));
    QFile blocker(folder);
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();

    Result result;
    write(cornersImage(ImageOrientation::Up), PhotoAlbum::Format::Png, result);
    ASSERT_TRUE(testsupport::runLoopUntil([&] { return result.done; }));
    ASSERT_TRUE(result.error.has_value());
    // The message carries the folder path and the system's text for the failed directory creation.
    EXPECT_EQ(*result.error, "cannot create the folder " + folder.toStdString() + ": Not a directory");
    EXPECT_TRUE(result.onMainThread);
    // Only the blocking file remains, so the failed save created nothing in Pictures.
    EXPECT_EQ(QDir(home.path() + "/Pictures").entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList{"Quillo"});
}

TEST_F(PhotoAlbumTest, AWriteCutShortLeavesNoTemporary)
{
    // The process may write no file larger than 16 bytes: as a full disk, the
    // write fails once the temporary exists.
    Result result;
    bool done = false;
    {
        // The limit lasts until the end of this block, and the run loop runs inside it, so the
        // write meets the limit. A 64 x 64 PNG needs more than 16 bytes.
        const testsupport::FileSizeLimit limit(16);
        ASSERT_TRUE(limit.active());
        QImage pixels(64, 64, QImage::Format_RGB32);
        pixels.fill(Qt::darkCyan);
        write(std::make_shared<const Image>(pixels), PhotoAlbum::Format::Png, result);
        // The outcome is stored rather than asserted, so all checks run after the limit has been
        // lifted.
        done = testsupport::runLoopUntil([&] { return result.done; });
    }

    ASSERT_TRUE(done);
    ASSERT_TRUE(result.error.has_value());
    // The message names the folder, not the temporary file that failed.
    EXPECT_EQ(*result.error, "cannot write to " + PhotoAlbum::directory() + ": File too large");
    EXPECT_EQ(albumEntries(), QStringList{}) << "neither the temporary nor a partial photo";
}

// A hidden file a save killed outright left behind is gone after the next
// save once it is an hour old; a fresh one may be another save under way.
TEST_F(PhotoAlbumTest, StaleHiddenFilesOfKilledSavesAreSwept)
{
    const QString album = QString::fromStdString(PhotoAlbum::directory());
    ASSERT_TRUE(QDir().mkpath(album));
    for (const char* name : {".Quillo-Ab12Cd", ".Quillo-Ef34Gh"}) {
        QFile file(album + "/" + name);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("half a page");
    }
    // 7200 seconds is two hours, well past the one-hour age, so only .Quillo-Ab12Cd counts as
    // stale; the other file keeps its fresh time.
    const time_t hoursAgo = ::time(nullptr) - 7200;
    const struct utimbuf old = {hoursAgo, hoursAgo};
    ASSERT_EQ(::utime((album + "/.Quillo-Ab12Cd").toLocal8Bit().constData(), &old), 0);

    Result result;
    write(cornersImage(ImageOrientation::Up), PhotoAlbum::Format::Png, result);
    ASSERT_TRUE(testsupport::runLoopUntil([&] { return result.done; }));
    ASSERT_FALSE(result.error.has_value()) << *result.error;
    const QStringList entries = albumEntries();
    EXPECT_FALSE(entries.contains(".Quillo-Ab12Cd"));
    EXPECT_TRUE(entries.contains(".Quillo-Ef34Gh"));
    // Exactly one hidden entry is left, so the save's own temporary is gone as well.
    EXPECT_EQ(entries.filter(QRegularExpression("^\\.")).size(), 1) << entries.join(' ').toStdString();
}

TEST_F(PhotoAlbumTest, NoImageOrAnEmptyOneIsRefused)
{
    Result none, empty;
    // A null pointer and an empty QImage each still get a completion carrying an error, and no
    // file is written.
    write(nullptr, PhotoAlbum::Format::Jpeg, none);
    write(std::make_shared<const Image>(QImage()), PhotoAlbum::Format::Png, empty);
    ASSERT_TRUE(testsupport::runLoopUntil([&] { return none.done && empty.done; }));
    EXPECT_EQ(none.error, "there is no image to save");
    EXPECT_EQ(empty.error, "cannot save an empty image");
    EXPECT_EQ(albumEntries(), QStringList{});
}

} // namespace
