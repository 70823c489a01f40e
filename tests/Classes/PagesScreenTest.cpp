// The pages screen: what each key and button does to the selection and the
// order of the pages, as a table of presses.
#include "Classes/DocumentStore.h"
#include "Classes/PagesViewController.h"
#include "Platform/ActionSheet.h"
#include "Platform/AlertView.h"
#include "Platform/Button.h"
#include "Platform/OperationQueue.h"
#include "Platform/WorkerPool.h"
#include "TestSupport.h"

#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

using platform::Key;

// A 30 x 40 JPEG of one colour, built in memory; each page gets its own shade of red.
QByteArray jpeg(QRgb colour)
{
    QImage image(30, 40, QImage::Format_RGB32);
    image.fill(colour);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPG");
    return bytes;
}

// Each test starts from a store of eleven pages and a controller over it whose view has been asked
// for once.
class PagesScreen : public ::testing::Test {
protected:
    PagesScreen()
    {
        // Eleven pages, a to k: more than the nine a screen shows.
        for (int i = 0; i < 11; ++i)
            EXPECT_EQ(m_store.addPage(jpeg(qRgb(i * 20, 0, 0)), jpeg(qRgb(i * 20, 0, 0)),
                                      platform::Quad{{{0, 0}, {30, 0}, {30, 40}, {0, 40}}}, PageMode::Document),
                      std::nullopt);
        m_screen = std::make_shared<PagesViewController>(ScanServices{m_scans, m_searches, m_cores, m_store});
        m_screen->view();
    }

    // The pages as letters in their order ("page-1.jpg" is a), the turned ones followed by their turn.
    std::string order() const
    {
        // The number after the photo's last dash is read with stoi, which stops at the first
        // non-digit: "page-3.jpg" gives 3, so 'c'; a page turned twice reads as "c180".
        std::string letters;
        for (const DocumentPage& page : m_store.document().pages()) {
            const auto dash = page.photo.rfind('-');
            letters += char('a' + std::stoi(page.photo.substr(dash + 1)) - 1);
            if (page.turn)
                letters += std::to_string(page.turn);
        }
        return letters;
    }

    // Members are built in declaration order: the pool comes before the queues that take its
    // address, and the folder before the store placed inside it.
    platform::WorkerPool m_cores{2};
    platform::OperationQueue m_scans{1, &m_cores};
    platform::OperationQueue m_searches{1, &m_cores};
    QTemporaryDir m_folder;
    DocumentStore m_store{m_folder.filePath("document").toStdString()};
    std::shared_ptr<PagesViewController> m_screen;
};

TEST_F(PagesScreen, KeysAndButtonsMoveTheSelectionAndThePages)
{
    // With nine thumbnails per screen, indices 0 to 8 fill the first screenful and 9 and 10 (j and
    // k) the second.
    EXPECT_EQ(m_screen->selectedPage(), 10); // the page added last
    EXPECT_EQ(m_screen->cells().size(), 2u); // the second screenful: j and k

    // The selection, the page order and the number of shown cells expected after one press.
    struct Step {
        const char* what;
        std::function<void(PagesViewController&)> press;
        int selected;
        const char* order;
        size_t cells;
    } steps[] = {
        {"Later on the last page", [](auto& s) { s.userClickedLater(); }, 10,
         "abcdefghijk", 2},
        {"Earlier", [](auto& s) { s.userClickedEarlier(); }, 9, "abcdefghikj", 2},
        {"left arrow to the previous screenful", [](auto& s) { s.keyPressed(Key::Left); }, 8, "abcdefghikj", 9},
        {"up arrow, a row up", [](auto& s) { s.keyPressed(Key::Up); }, 5, "abcdefghikj", 9},
        {"Rotate", [](auto& s) { s.userClickedRotate(); }, 5, "abcdef90ghikj", 9},
        {"Rotate again", [](auto& s) { s.userClickedRotate(); }, 5, "abcdef180ghikj", 9},
        {"Later", [](auto& s) { s.userClickedLater(); }, 6, "abcdegf180hikj", 9},
        {"down arrow past the end stops at the last", [](auto& s) { s.keyPressed(Key::Down), s.keyPressed(Key::Down), s.keyPressed(Key::Down); }, 10,
         "abcdegf180hikj", 2},
        {"right arrow past the end", [](auto& s) { s.keyPressed(Key::Right); }, 10, "abcdegf180hikj", 2},
        {"a click on the first thumbnail of the screenful", [](auto& s) { s.selectPage(9); }, 9, "abcdegf180hikj", 2},
        {"left arrows back to the first page", [](auto& s) { for (int i = 0; i < 12; ++i) s.keyPressed(Key::Left); }, 0,
         "abcdegf180hikj", 9},
        {"Earlier on the first page", [](auto& s) { s.userClickedEarlier(); }, 0, "abcdegf180hikj", 9},
    };
    // Steps run in order, each from the state the previous one left; SCOPED_TRACE names the step
    // that fails. In this table Up moves three places (8 to 5), and Later carries the turned page
    // f with its turn.
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        step.press(*m_screen);
        EXPECT_EQ(m_screen->selectedPage(), step.selected);
        EXPECT_EQ(order(), step.order);
        EXPECT_EQ(m_screen->cells().size(), step.cells);
    }
    // The store was written as it went.
    EXPECT_EQ(DocumentStore(m_store.folder()).document().pages(), m_store.document().pages());
}

// Delete only shows the action sheet; button 1 cancels and button 0 deletes. Deleting the last
// page moves the selection to the new last page, 8.
TEST_F(PagesScreen, DeleteAsksFirst)
{
    m_screen->selectPage(4);
    EXPECT_TRUE(m_screen->keyPressed(Key::Delete));
    ASSERT_NE(m_screen->actionSheet(), nullptr);
    EXPECT_EQ(order(), "abcdefghijk"); // nothing yet
    m_screen->actionSheetDidDismissWithButtonIndex(1);  // Cancel
    EXPECT_EQ(order(), "abcdefghijk");
    m_screen->userClickedDelete();
    m_screen->actionSheetDidDismissWithButtonIndex(0);  // Delete Page
    EXPECT_EQ(order(), "abcdfghijk");
    EXPECT_EQ(m_screen->selectedPage(), 4);
    m_screen->selectPage(9);
    m_screen->userClickedDelete();
    m_screen->actionSheetDidDismissWithButtonIndex(0);
    EXPECT_EQ(order(), "abcdfghij");
    EXPECT_EQ(m_screen->selectedPage(), 8); // the new last page
}

} // namespace

namespace {

// Escape during an export must stop it with no PDF left and no alert; runLoopUntil turns the main
// loop until the export reports done.
TEST_F(PagesScreen, ACancelledExportLeavesNoFileAndAFailedOneSaysWhy)
{
    const QString pdf = m_folder.filePath("cancelled.pdf");
    m_screen->setSaveChooser([&](const std::string&) { return std::optional<std::string>(pdf.toStdString()); });
    m_screen->userClickedExport();
    ASSERT_TRUE(m_screen->isExporting());
    EXPECT_TRUE(m_screen->keyPressed(Key::Escape));
    ASSERT_TRUE(testsupport::runLoopUntil([&] { return !m_screen->isExporting(); }));
    EXPECT_FALSE(QFile::exists(pdf));
    EXPECT_EQ(m_screen->alert(), nullptr);

    // Nowhere to write: the reason in an alert, the pages kept.
    const std::string nowhere = m_folder.filePath("no/such/folder/x.pdf").toStdString();
    m_screen->setSaveChooser([&](const std::string&) { return std::optional<std::string>(nowhere); });
    m_screen->userClickedExport();
    // A longer wait here, because this export has to fail rather than be cancelled.
    ASSERT_TRUE(testsupport::runLoopUntil([&] { return !m_screen->isExporting(); }, std::chrono::seconds(60)));
    ASSERT_NE(m_screen->alert(), nullptr);
    EXPECT_EQ(m_screen->alert()->title(), "The PDF could not be written");
    EXPECT_EQ(m_store.pageCount(), 11);
}

} // namespace
