/*
 * Shows the document's pages as a grid of three by three thumbnails, one sheet at a time, and lets
 * the user select, move, turn and delete a page or export the whole document as a PDF. m_selected
 * decides which sheet is shown, and showPages rebuilds every cell from the document store, so each
 * edit changes the store and m_selected first and then calls it. An export runs as a
 * DocumentExport on the scan queue. While m_export is set, edits and most keys are ignored, and
 * didExport on the main thread clears it and reports the result. Every callback holds the screen
 * weakly, so a closed screen is never called.
 */
#include "Classes/PagesViewController.h"

#include "Classes/DetailView.h"
#include "Classes/DocumentStore.h"
#include "Classes/ProcessImage.h"
#include "Classes/ProgressIndicator.h"
#include "Platform/ActionSheet.h"
#include "Platform/AlertView.h"
#include "Platform/Button.h"
#include "Platform/ImageView.h"
#include "Platform/Label.h"
#include "Platform/Log.h"
#include "Platform/NavigationController.h"
#include "Platform/OperationQueue.h"
#include "Platform/PngWriter.h"
#include "Platform/RunLoop.h"
#include "Platform/SaveDialog.h"

#include <QDateTime>

#include <atomic>
#include <cmath>

namespace {

// The grid takes the top 368 points and the button bar runs from y 376 to 414, inside this
// 420-point-high area.
constexpr platform::Rect kContentArea{{0, 0}, {320, 420}};
constexpr int kColumns = 3, kRows = 3, kPerSheet = kColumns * kRows;
constexpr platform::Color kChosen{0.16f, 0.47f, 0.96f, 1};
constexpr platform::Color kNotChosen{0.22f, 0.24f, 0.28f, 1};
// In the same order as the actions in loadView; the fourth (Delete) gets a red tint there.
constexpr const char* kBarTitles[] = {"Earlier", "Later", "Rotate", "Delete"};

} // namespace

// The document written as a PDF on the scan queue: its progress goes to the
// shared progress window, its end to the pages screen, on the main thread.
class DocumentExport final : public platform::Operation, public ScanCancellation, public DocumentPdfProgress {
public:
    // Takes the document by value, so the export writes the pages as they stood when it began.
    DocumentExport(Document document, std::string path, std::weak_ptr<PagesViewController> screen,
                   platform::WorkerPool& cores)
        : m_document(std::move(document)), m_path(std::move(path)), m_screen(std::move(screen)), m_cores(cores)
    {
    }

    void main() override
    {
        DocumentPdfOptions options;
        // The name after the last '/', or the whole path when there is none, since npos + 1 wraps
        // to 0. For example "/docs/Scan.pdf" gives "Scan.pdf", and then the title "Scan".
        const std::string name = m_path.substr(m_path.rfind('/') + 1);
        options.title = name.size() > 4 ? name.substr(0, name.size() - 4) : name;
        const DocumentPdfResult result = m_document.writePdf(m_path, options, *this, *this, m_cores);
        // The lambda takes copies of what it needs, because this operation may be gone when the
        // main thread runs it; the screen is reached only if it still exists.
        platform::runOnMainThread([screen = m_screen, result, path = m_path, pages = m_document.pageCount()] {
            if (auto alive = screen.lock())
                alive->didExport(result, path, pages);
        });
    }
    // writePdf gets this object twice, once as its cancellation check and once as its progress
    // sink.
    bool isCancelled() const override { return platform::Operation::isCancelled(); }
    // After page 2 of 5 is ready, the bar stands at 0.4 and heads for 0.6, the end of the next
    // page.
    void pageReady(int ready, int total) override
    {
        platform::runOnMainThread([ready, total] {
            ProgressIndicator* progress = ProgressIndicator::sharedProgressIndicator();
            progress->updateProgress(float(ready) / float(total));
            progress->setDestination(float(ready + 1) / float(total));
        });
    }

private:
    const Document m_document;
    const std::string m_path;
    std::weak_ptr<PagesViewController> m_screen;
    platform::WorkerPool& m_cores;
};

PagesViewController::~PagesViewController()
{
    // The cancelled export's result finds no screen, because its weak pointer has expired by then.
    if (m_export)
        m_export->cancel();
}

void PagesViewController::loadView()
{
    setTitle("Document");
    // Held weakly so that the bar buttons do not keep the screen alive.
    std::weak_ptr<PagesViewController> self = std::static_pointer_cast<PagesViewController>(shared_from_this());
    navigationItem().setRightBarButtonItem(platform::BarButtonItem::withTitle("Export PDF", [self] {
        if (auto alive = self.lock())
            alive->userClickedExport();
    }));
    auto root = std::make_shared<platform::View>(kContentArea);
    root->setBackgroundColor(platform::Color::black());
    m_grid = std::make_shared<platform::View>(platform::Rect{{0, 0}, {320, 368}});
    root->addSubview(m_grid);
    using Action = void (PagesViewController::*)();
    const Action actions[] = {&PagesViewController::userClickedEarlier, &PagesViewController::userClickedLater,
                              &PagesViewController::userClickedRotate, &PagesViewController::userClickedDelete};
    for (int i = 0; i < 4; ++i) {
        // Buttons 75 wide, every 79 points from x 4: the fourth spans 241 to 316.
        auto button = std::make_shared<platform::Button>(platform::Rect{{4 + 79.0f * float(i), 376}, {75, 38}});
        button->setTitle(kBarTitles[i]);
        button->setFont(platform::Font::boldSystemFont(14));
        button->setTint(i == 3 ? platform::Color{0.75f, 0.2f, 0.2f, 1} : kNotChosen);
        const Action action = actions[i];
        button->setAction([self, action] {
            if (auto alive = self.lock())
                ((*alive).*action)();
        });
        root->addSubview(button);
        m_bar.push_back(std::move(button));
    }
    // The page added last is the one the user came for.
    m_selected = m_services.document.pageCount() - 1;
    // With an empty document m_selected is -1, and showPages puts up its placeholder.
    setView(root);
    showPages();
}

void PagesViewController::viewWillAppear(bool)
{
    if (platform::NavigationController* navigation = navigationController())
        navigation->setNavigationBarHidden(false, false);
    // Rebuilt on each return, so the grid reflects changes made to the store while the screen was
    // hidden.
    if (isViewLoaded())
        showPages();
}

void PagesViewController::showPages()
{
    for (const auto& cell : m_cells)
        cell->removeFromSuperview();
    m_cells.clear();
    const DocumentStore& store = m_services.document;
    const int count = store.pageCount();
    // Clamped in case pages were removed elsewhere; no pages gives -1.
    if (m_selected >= count)
        m_selected = count - 1;
    if (count == 0) {
        auto empty = std::make_shared<platform::Label>(platform::Rect{{0, 160}, {320, 30}});
        empty->setText("No pages");
        empty->setTextColor(platform::Color::white());
        empty->setTextAlignment(platform::TextAlignment::Center);
        auto cell = std::make_shared<platform::Button>(platform::Rect{{0, 0}, {320, 368}});
        cell->setTint(platform::Color::black());
        cell->addSubview(empty);
        m_grid->addSubview(cell);
        m_cells.push_back(cell); // a placeholder, so the grid is never left showing old pages
        return;
    }
    // The first index of the sheet that holds the selection: selected 10 gives 9, and -1 is taken
    // as 0.
    const int first = std::max(0, m_selected) / kPerSheet * kPerSheet;
    std::weak_ptr<PagesViewController> self = std::static_pointer_cast<PagesViewController>(shared_from_this());
    for (int index = first; index < std::min(count, first + kPerSheet); ++index) {
        const int slot = index - first;
        // Slot 4 lies in column 1, row 1, so its origin is (112, 128).
        auto cell = std::make_shared<platform::Button>(
            platform::Rect{{8 + 104.0f * float(slot % kColumns), 8 + 120.0f * float(slot / kColumns)}, {100, 116}});
        cell->setTint(index == m_selected ? kChosen : kNotChosen);
        cell->setAction([self, index] {
            if (auto alive = self.lock())
                alive->selectPage(index);
        });
        std::string error;
        // When the thumbnail does not load, the cell shows only its number.
        if (auto thumbnail = platform::Image::load(store.thumbnailPath(index), &error)) {
            const int turn = store.document().pages()[size_t(index)].turn;
            const bool across = turn == 90 || turn == 270;
            platform::Size size = thumbnail->size();
            if (across)
                size = {size.height, size.width};
            // A blank image with the page's size as turned is fitted, so the frame follows the
            // page as it is shown.
            const platform::Rect fitted =
                DetailView::findOptimalFrameForImage(platform::Image(QImage(int(size.width), int(size.height),
                                                                            QImage::Format_RGB32)),
                                                     platform::Rect{{6, 6}, {88, 86}});
            auto picture = std::make_shared<platform::ImageView>(thumbnail);
            // The picture is laid out unturned about the fitted centre, then turned.
            const platform::Point centre{fitted.origin.x + fitted.size.width / 2,
                                         fitted.origin.y + fitted.size.height / 2};
            // A turn of 90 or 270 swaps the axes, so the view is laid out with the fitted size
            // swapped and fills the fitted frame once turned.
            const platform::Size unturned = across ? platform::Size{fitted.size.height, fitted.size.width} : fitted.size;
            picture->setFrame({{centre.x - unturned.width / 2, centre.y - unturned.height / 2}, unturned});
            picture->setTransform(platform::AffineTransform::rotation(float(turn) * float(M_PI) / 180.0f));
            picture->setUserInteractionEnabled(false);
            cell->addSubview(picture);
        }
        auto number = std::make_shared<platform::Label>(platform::Rect{{0, 94}, {100, 20}});
        number->setText(std::to_string(index + 1));
        number->setTextColor(platform::Color::white());
        number->setFont(platform::Font::boldSystemFont(14));
        number->setTextAlignment(platform::TextAlignment::Center);
        number->setUserInteractionEnabled(false);
        cell->addSubview(number);
        m_grid->addSubview(cell);
        m_cells.push_back(std::move(cell));
    }
}

void PagesViewController::selectPage(int index)
{
    const int count = m_services.document.pageCount();
    // Out-of-range moves, such as Left on the first page, which asks for -1, are ignored here.
    if (count == 0 || index < 0 || index >= count || index == m_selected)
        return;
    m_selected = index;
    showPages();
}

bool PagesViewController::keyPressed(platform::Key key)
{
    if (m_export) {
        if (key == platform::Key::Escape)
            cancelExport();
        return true; // nothing else while the PDF is written
    }
    switch (key) {
    case platform::Key::Left:
        selectPage(m_selected - 1);
        return true;
    case platform::Key::Right:
        selectPage(m_selected + 1);
        return true;
    case platform::Key::Up:
        selectPage(m_selected - kColumns);
        return true;
    case platform::Key::Down:
        // Down is clamped to the last page: with 8 pages, page 6 goes to 7 rather than 9. Up is
        // not clamped, and a negative index is dropped by selectPage.
        selectPage(std::min(m_selected + kColumns, m_services.document.pageCount() - 1));
        return true;
    case platform::Key::Delete:
        userClickedDelete();
        return true;
    case platform::Key::Return:
        userClickedExport();
        return true;
    case platform::Key::Escape:
        break;
    }
    return false;
}

void PagesViewController::userClickedEarlier()
{
    if (m_export || m_selected <= 0)
        return;
    // The store returns an error or nothing, and m_selected follows only a move that succeeded.
    if (const auto error = m_services.document.movePage(m_selected, m_selected - 1))
        return fail("The page could not be moved", *error);
    --m_selected;
    showPages();
}

void PagesViewController::userClickedLater()
{
    if (m_export || m_selected < 0 || m_selected + 1 >= m_services.document.pageCount())
        return;
    if (const auto error = m_services.document.movePage(m_selected, m_selected + 1))
        return fail("The page could not be moved", *error);
    ++m_selected;
    showPages();
}

void PagesViewController::userClickedRotate()
{
    if (m_export || m_selected < 0)
        return;
    if (const auto error = m_services.document.turnPage(m_selected))
        return fail("The page could not be turned", *error);
    showPages();
}

void PagesViewController::userClickedDelete()
{
    if (m_export || m_selected < 0)
        return;
    std::weak_ptr<PagesViewController> self = std::static_pointer_cast<PagesViewController>(shared_from_this());
    m_sheet = std::make_shared<platform::ActionSheet>("Cancel", "Delete Page", [self](int index) {
        if (auto alive = self.lock())
            alive->actionSheetDidDismissWithButtonIndex(index);
    });
    m_sheet->showInView(view().get());
}

void PagesViewController::actionSheetDidDismissWithButtonIndex(int buttonIndex)
{
    // Button 0 is taken as Delete Page; any other index leaves the document alone.
    if (buttonIndex != 0 || m_selected < 0)
        return;
    if (const auto error = m_services.document.removePage(m_selected))
        return fail("The page could not be deleted", *error);
    // After the last page is deleted, the new last page is selected, or -1 when none remain.
    if (m_selected >= m_services.document.pageCount())
        m_selected = m_services.document.pageCount() - 1;
    showPages();
}

void PagesViewController::userClickedExport()
{
    if (m_export || m_services.document.pageCount() == 0)
        return;
    // A dated file name in the documents folder, offered in the save dialog.
    const std::string suggested = platform::documentsFolder() + "/Quillo " +
                                  QDateTime::currentDateTime().toString("yyyy-MM-dd hh.mm.ss").toStdString() + ".pdf";
    std::optional<std::string> path =
        m_saveChooser ? m_saveChooser(suggested)
                      : platform::chooseSavePath("Export PDF", suggested, "PDF documents (*.pdf)");
    if (!path)
        return;
    // ".pdf" is appended unless the path already ends in it, in any case: "a.PDF" is kept and
    // "scan" becomes "scan.pdf". DocumentExport's title relies on this ending.
    if (path->size() < 4 || QString::fromStdString(path->substr(path->size() - 4)).toLower() != ".pdf")
        *path += ".pdf";
    // Said at once, not after every page has been read.
    if (std::string error; !platform::checkPageDestination(*path, &error))
        return fail("The PDF could not be written", error);

    ProgressIndicator* progress = ProgressIndicator::sharedProgressIndicator();
    progress->updateProgress(0.0f);
    // The bar starts at 0 and heads for the end of the first page's share.
    progress->setDestination(1.0f / float(m_services.document.pageCount()));
    progress->show();
    // The strong pointer to the screen becomes the operation's weak one.
    m_export = std::make_shared<DocumentExport>(m_services.document.document(), *path,
                                                std::static_pointer_cast<PagesViewController>(shared_from_this()),
                                                m_services.cores);
    m_services.scans.addOperation(m_export);
}

void PagesViewController::cancelExport()
{
    if (m_export)
        m_export->cancel();
}

void PagesViewController::didExport(const DocumentPdfResult& result, const std::string& path, int pages)
{
    // Cleared first, so editing works again whether the export succeeded, failed or was cancelled.
    m_export.reset();
    ProgressIndicator::sharedProgressIndicator()->hide();
    if (!result) {
        platform::log("The PDF was not written: %s", result.reason.c_str());
        // A cancelled export was the user's own choice, so only other failures are shown.
        if (result.reason.find("cancelled") == std::string::npos)
            fail("The PDF could not be written", result.reason);
        return;
    }
    platform::log("PDF written: %s", path.c_str());
    std::weak_ptr<PagesViewController> self = std::static_pointer_cast<PagesViewController>(shared_from_this());
    m_alert = std::make_shared<platform::AlertView>(
        std::string("Saved ") + std::to_string(pages) + (pages == 1 ? " page" : " pages"), path,
        std::vector<std::string>{"New Document", "Keep Pages"}, [self](int index) {
            // "New Document" (index 0) empties the store and returns to the root screen; "Keep
            // Pages" does nothing.
            auto alive = self.lock();
            if (!alive || index != 0)
                return;
            if (const auto error = alive->m_services.document.clear())
                return alive->fail("The document could not be emptied", *error);
            if (platform::NavigationController* navigation = alive->navigationController()) {
                navigation->setNavigationBarHidden(true, false);
                navigation->popToRootViewControllerAnimated(true);
            }
        });
    m_alert->show();
}

void PagesViewController::fail(const std::string& title, const std::string& reason)
{
    // Replaces any alert m_alert was holding.
    m_alert = platform::AlertView::failure(title, reason);
    m_alert->show();
}
