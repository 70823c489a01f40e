// The open document on disk: every change kept at once, and whatever a
// crash or a damaged disk leaves loads what was whole, never crashes.
#include "Classes/DocumentStore.h"
#include "TestSupport.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Encodes a solid colour as JPEG at quality 90 in memory, since addPage takes the bytes of the
// photo and its thumbnail.
QByteArray jpeg(int width, int height, QRgb colour)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(colour);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPG", 90);
    return bytes;
}

// Stored with each page and compared after a reload.
const platform::Quad kCorners{{{1, 2}, {30, 2}, {30, 40}, {1, 40}}};

// Each page as "photo mode turn", the photo by its name.
std::vector<std::string> pagesOf(const DocumentStore& store)
{
    std::vector<std::string> pages;
    for (const DocumentPage& page : store.document().pages()) {
        // rfind from position 0 tests that the photo path starts with the store's folder; the
        // folder is then cut off so expected strings do not depend on the temporary path.
        EXPECT_EQ(page.photo.rfind(store.folder() + "/", 0), 0u) << page.photo;
        pages.push_back(page.photo.substr(store.folder().size() + 1) + " " + pageModeName(page.mode) + " " +
                        std::to_string(page.turn));
    }
    return pages;
}

QStringList filesIn(const std::string& folder)
{
    // Hidden and system files are listed too, so any stray file breaks the exact comparisons;
    // sorted by name.
    return QDir(QString::fromStdString(folder)).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
}

class DocumentStoreTest : public ::testing::Test {
protected:
    // Not made here: the store creates this folder with its first page.
    std::string folder() const { return m_root.filePath("document").toStdString(); }

    // A store of three pages: red document, green bw, blue grey.
    void addThree(DocumentStore& store)
    {
        ASSERT_EQ(store.addPage(jpeg(40, 50, qRgb(200, 0, 0)), jpeg(8, 10, qRgb(200, 0, 0)), kCorners,
                                PageMode::Document),
                  std::nullopt);
        ASSERT_EQ(store.addPage(jpeg(40, 50, qRgb(0, 200, 0)), jpeg(8, 10, qRgb(0, 200, 0)), kCorners,
                                PageMode::BlackWhite),
                  std::nullopt);
        ASSERT_EQ(store.addPage(jpeg(40, 50, qRgb(0, 0, 200)), jpeg(8, 10, qRgb(0, 0, 200)), kCorners,
                                PageMode::Grey),
                  std::nullopt);
    }

    QTemporaryDir m_root;
};

TEST_F(DocumentStoreTest, EveryChangeIsThereAtTheNextStart)
{
    {
        DocumentStore store(folder());
        EXPECT_EQ(store.pageCount(), 0);
        EXPECT_FALSE(QFileInfo::exists(QString::fromStdString(folder()))); // made with the first page
        addThree(store);
        // Pages 1, 2, 3 become 3, 1, 2; page 1 turns to 90; removing index 2 drops page 2, leaving
        // page 3 grey and page 1 turned, as the reload must show.
        ASSERT_EQ(store.movePage(2, 0), std::nullopt);
        ASSERT_EQ(store.turnPage(1), std::nullopt);
        ASSERT_EQ(store.removePage(2), std::nullopt);
        // Out of range for two pages, so each returns an error.
        EXPECT_NE(store.turnPage(5), std::nullopt);
        EXPECT_NE(store.movePage(0, 2), std::nullopt);
        EXPECT_NE(store.removePage(-1), std::nullopt);
    }
    DocumentStore again(folder());
    EXPECT_EQ(pagesOf(again), (std::vector<std::string>{"page-3.jpg grey 0", "page-1.jpg document 90"}));
    EXPECT_EQ(again.document().pages()[0].corners, kCorners);
    EXPECT_EQ(QImage(QString::fromStdString(again.thumbnailPath(1))).pixel(4, 5) & 0xff0000, 0xc80000u & 0xff0000);
    // The removed page's files are gone; the next page takes a new number.
    EXPECT_EQ(filesIn(folder()), (QStringList{"document.json", "page-1.jpg", "page-1.thumb.jpg", "page-3.jpg",
                                              "page-3.thumb.jpg"}));
    // The highest number used is 3, so the new photo is page-4 with only two pages present.
    ASSERT_EQ(again.addPage(jpeg(10, 10, 0), jpeg(4, 4, 0), kCorners, PageMode::Colour), std::nullopt);
    EXPECT_EQ(pagesOf(again).back(), "page-4.jpg colour 0");

    // Only the order file stays, naming no pages.
    ASSERT_EQ(again.clear(), std::nullopt);
    EXPECT_EQ(filesIn(folder()), QStringList{"document.json"});
    EXPECT_EQ(DocumentStore(folder()).pageCount(), 0);
}

// A store cut short, file by file, as a failing disk would leave it: the
// pages whose files are whole load, a damaged order moves the store aside.
TEST_F(DocumentStoreTest, AStoreCutShortLoadsWhatIsWhole)
{
    {
        DocumentStore store(folder());
        addThree(store);
    }
    const QStringList files = filesIn(folder());
    for (const QString& file : files) {
        SCOPED_TRACE(file.toStdString());
        const QTemporaryDir copyRoot;
        const QString copy = copyRoot.filePath("document");
        QDir().mkpath(copy);
        for (const QString& f : files)
            ASSERT_TRUE(QFile::copy(QString::fromStdString(folder()) + "/" + f, copy + "/" + f));
        QFile cut(copy + "/" + file);
        ASSERT_TRUE(cut.open(QIODevice::ReadWrite));
        // One halved file per pass: a halved order file sends the whole store aside to
        // document.corrupt-*, a halved photo drops its page and file, a halved thumbnail drops
        // nothing.
        ASSERT_TRUE(cut.resize(cut.size() / 2));
        cut.close();

        testsupport::LogCapture log;
        const DocumentStore store(copy.toStdString());
        std::vector<std::string> expected = {"page-1.jpg document 0", "page-2.jpg bw 0", "page-3.jpg grey 0"};
        if (file == "document.json") {
            expected.clear();
            EXPECT_FALSE(QFileInfo::exists(copy));
            const QStringList aside = QDir(copyRoot.path()).entryList({"document.corrupt-*"}, QDir::Dirs);
            EXPECT_EQ(aside.size(), 1);
        } else if (!file.contains("thumb")) {
            // The digit after "page-" is the page's number, and pages 1 to 3 sit at indexes 0 to 2
            // of the expected list.
            expected.erase(expected.begin() + (file.mid(5, 1).toInt() - 1));
            // The order no longer names it, and its files are gone.
            EXPECT_EQ(pagesOf(DocumentStore(copy.toStdString())), expected);
            EXPECT_FALSE(QFile::exists(copy + "/" + file));
        }
        EXPECT_EQ(pagesOf(store), expected);
        // Any page left out is logged.
        if (expected.size() < 3) {
            EXPECT_FALSE(log.lines().empty());
        }
    }
}

TEST_F(DocumentStoreTest, WhatNoPageNamesIsRemovedAndWhatIsNoPhotoLeftOut)
{
    {
        DocumentStore store(folder());
        addThree(store);
    }
    const QString dir = QString::fromStdString(folder());
    // An add killed before its order was written, and a photo replaced by a link.
    QFile::copy(dir + "/page-1.jpg", dir + "/page-9.jpg");
    QFile::remove(dir + "/page-2.jpg");
    QFile::link(dir + "/page-1.jpg", dir + "/page-2.jpg");
    testsupport::LogCapture log;
    const DocumentStore store(folder());
    EXPECT_EQ(pagesOf(store), (std::vector<std::string>{"page-1.jpg document 0", "page-3.jpg grey 0"}));
    EXPECT_FALSE(QFile::exists(dir + "/page-9.jpg"));
}

TEST_F(DocumentStoreTest, AFailedWriteKeepsTheDocumentAsItWas)
{
    DocumentStore store(folder());
    addThree(store);
    const std::vector<std::string> before = pagesOf(store);
    {
        // While `full` lives each change below fails, and both this store and a fresh load must
        // still show the three pages as before.
        const testsupport::FileSizeLimit full(64);
        if (!full.active())
            GTEST_SKIP() << "no file size limit here";
        EXPECT_NE(store.addPage(jpeg(400, 500, qRgb(1, 2, 3)), jpeg(8, 10, 0), kCorners, PageMode::Document),
                  std::nullopt);
        EXPECT_NE(store.movePage(0, 2), std::nullopt);
        EXPECT_NE(store.turnPage(1), std::nullopt);
    }
    EXPECT_EQ(pagesOf(store), before);
    EXPECT_EQ(pagesOf(DocumentStore(folder())), before);
}

} // namespace
