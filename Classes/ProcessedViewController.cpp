/*
 * Drives the last screen of a scan: it shows the enhanced page and lets the user save it to the
 * photo album, discard it, scan it again in another mode, or add it to the open document. Rescans
 * and page encoding run on the `scans` queue of `m_services`, and their results come back on the
 * main thread through didRescanResult() and didEncodePage(). `m_busy` is set when either starts
 * and cleared when it reports back, so only one runs at a time and Save is refused meanwhile.
 * Button and sheet callbacks hold only a weak pointer, so they do nothing once the controller is
 * gone, while a rescan holds the controller until its result arrives. The shared activity
 * indicator is shown when each long step starts and hidden on every path that ends it.
 */
#include "Classes/ProcessedViewController.h"

#include "Classes/DetailView.h"
#include "Classes/DocumentStore.h"
#include "Classes/ProcessImageOperation.h"
#include "Classes/WPActivityIndicator.h"
#include "Platform/ActionSheet.h"
#include "Platform/AlertView.h"
#include "Platform/Button.h"
#include "Platform/Image.h"
#include "Platform/ImageView.h"
#include "Platform/Log.h"
#include "Platform/NavigationController.h"
#include "Platform/OperationQueue.h"
#include "Platform/PhotoAlbum.h"
#include "Platform/RunLoop.h"



namespace {

// The page area is the content area minus its lower 94 points, which hold the mode buttons at y
// 334 and "Add Page" at y 376; that button ends at 414, inside the 420-point height.
constexpr platform::Rect kContentArea{{0, 0}, {320, 420}};
constexpr platform::Rect kPageArea{{0, 0}, {320, 326}};
// Parallel to kModes: button i shows kModeTitles[i] and rescans in kModes[i].
constexpr const char* kModeTitles[] = {"Document", "Colour", "Grey", "B&W"};
constexpr PageMode kModes[] = {PageMode::Document, PageMode::Colour, PageMode::Grey, PageMode::BlackWhite};
constexpr platform::Color kChosen{0.16f, 0.47f, 0.96f, 1};
constexpr platform::Color kNotChosen{0.3f, 0.33f, 0.38f, 1};
// The longer side of a page's thumbnail on the pages screen, in pixels.
constexpr int kThumbnailSide = 240;

// Drops the pipeline's milestones, so a rescan does not move the shared progress bar; this screen
// shows the activity indicator instead.
struct NoProgress final : ScanProgress {
    void reached(float, float) override {}
};

} // namespace

void ProcessedViewController::setOutput(std::shared_ptr<const platform::Image> output)
{
    // Before loadView() has run, `m_page` is null and the image is only stored; loadView() picks
    // it up later.
    m_output = std::move(output);
    if (m_page && m_output) {
        m_page->setImage(m_output);
        m_page->setFrame(DetailView::findOptimalFrameForImage(*m_output, kPageArea));
    }
}

void ProcessedViewController::loadView()
{
    setTitle("Enhanced Image");
    // The view owns the buttons and the buttons own these closures, so a strong pointer here would
    // keep the controller alive through its own view.
    std::weak_ptr<ProcessedViewController> self =
        std::static_pointer_cast<ProcessedViewController>(shared_from_this());
    navigationItem().setRightBarButtonItem(platform::BarButtonItem::systemItem(platform::SystemItem::Save, [self] {
        if (auto alive = self.lock())
            alive->userClickedSave();
    }));
    navigationItem().setLeftBarButtonItem(platform::BarButtonItem::systemItem(platform::SystemItem::Trash, [self] {
        if (auto alive = self.lock())
            alive->userClickedCancel();
    }));

    auto root = std::make_shared<platform::View>(kContentArea);
    root->setBackgroundColor(platform::Color::black());
    m_page = std::make_shared<platform::ImageView>(m_output);
    if (m_output)
        m_page->setFrame(DetailView::findOptimalFrameForImage(*m_output, m_photo ? kPageArea : kContentArea));
    root->addSubview(m_page);
    // The modes and the document need what the page came from.
    if (m_photo && m_services) {
        for (size_t i = 0; i < m_modeButtons.size(); ++i) {
            // Four 75-point buttons 79 points apart from x 4: the last starts at 241 and ends at
            // 316, inside the 320-point width.
            auto button = std::make_shared<platform::Button>(platform::Rect{{4 + 79.0f * float(i), 334}, {75, 32}});
            button->setTitle(kModeTitles[i]);
            button->setFont(platform::Font::boldSystemFont(13));
            const PageMode mode = kModes[i];
            button->setAction([self, mode] {
                if (auto alive = self.lock())
                    alive->userChoseMode(mode);
            });
            root->addSubview(button);
            m_modeButtons[i] = std::move(button);
        }
        m_addPage = std::make_shared<platform::Button>(platform::Rect{{80, 376}, {160, 38}});
        m_addPage->setTitle("Add Page");
        m_addPage->setTint({0.2f, 0.62f, 0.38f, 1});
        m_addPage->setAction([self] {
            if (auto alive = self.lock())
                alive->userClickedAddPage();
        });
        root->addSubview(m_addPage);
        showModes();
    }
    setView(root);
}

void ProcessedViewController::showModes()
{
    // Buttons are null when the screen was built without a photo or services, and they are
    // skipped.
    for (size_t i = 0; i < m_modeButtons.size(); ++i)
        if (m_modeButtons[i])
            m_modeButtons[i]->setTint(kModes[i] == m_mode ? kChosen : kNotChosen);
}

void ProcessedViewController::userChoseMode(PageMode mode)
{
    // The same guards that decide whether the buttons exist, plus `m_busy`, so a second rescan
    // cannot start before the first has reported back.
    if (mode == m_mode || m_busy || !m_photo || !m_services)
        return;
    m_busy = true;
    // The mode is recorded and highlighted before the page exists, so the buttons answer at once.
    m_mode = mode;
    showModes();
    WPActivityIndicator::sharedActivityIndicator()->show();
    auto self = std::static_pointer_cast<ProcessedViewController>(shared_from_this());
    // The mode is the one chosen last: a page that comes back in another is
    // not shown.
    auto job = ProcessImageOperation::create(m_photo, m_corners, m_services->cores, self,
                                             &ProcessedViewController::didRescanResult,
                                             std::make_shared<NoProgress>(), mode);
    // The strong `self` passed as the target keeps the controller alive until didRescanResult()
    // has run, even if the screen is popped first.
    m_services->scans.addOperation(std::move(job));
}

void ProcessedViewController::didRescanResult(ScanResult result)
{
    m_busy = false;
    WPActivityIndicator::sharedActivityIndicator()->hide();
    // A failed or cancelled scan has no page; the old page stays on screen and the alert carries
    // the result's reason.
    if (!result.page) {
        fail("The page could not be made in this mode", result.reason());
        return;
    }
    setOutput(std::move(result.page));
}

void ProcessedViewController::userClickedAddPage()
{
    // Needs a finished page as well, since its thumbnail is made from `m_output`.
    if (m_busy || !m_photo || !m_output || !m_services)
        return;
    m_busy = true;
    WPActivityIndicator::sharedActivityIndicator()->show();
    // Only a weak pointer goes to the worker, while the photo and the page are captured strongly
    // so they outlive the controller if it is closed meanwhile.
    std::weak_ptr<ProcessedViewController> self =
        std::static_pointer_cast<ProcessedViewController>(shared_from_this());
    // The photo is kept upright, so the corners, in the upright photo's
    // pixels, fit it as they are; encoding it takes a moment, off the main thread.
    m_services->scans.addOperation(std::make_shared<platform::BlockOperation>([self, photo = m_photo,
                                                                               page = m_output] {
        std::optional<std::string> error;
        QByteArray photoBytes, thumbnail;
        const auto upright = ProcessImage::scaleAndRotateUIImage(*photo, -1);
        if (upright)
            photoBytes = platform::encodeJpeg(upright->pixels(), 92);
        // KeepAspectRatio fits the page inside 240 by 240; a 1000 by 1400 page, for example,
        // becomes about 171 by 240.
        thumbnail = platform::encodeJpeg(page->pixels().scaled(kThumbnailSide, kThumbnailSide, Qt::KeepAspectRatio,
                                                 Qt::SmoothTransformation),
                           85);
        // An empty buffer means the upright photo was not made or an encode failed; both are
        // reported as the same error.
        if (photoBytes.isEmpty() || thumbnail.isEmpty())
            error = "not enough memory to keep the photo";
        platform::runOnMainThread([self, error, photoBytes, thumbnail] {
            if (auto alive = self.lock())
                alive->didEncodePage(error, photoBytes, thumbnail);
            else
                WPActivityIndicator::sharedActivityIndicator()->hide();
        });
    }));
}

void ProcessedViewController::didEncodePage(std::optional<std::string> error, QByteArray photo, QByteArray thumbnail)
{
    m_busy = false;
    WPActivityIndicator::sharedActivityIndicator()->hide();
    // An encoding error skips the document entirely; otherwise addPage() supplies the error, if
    // any. `m_services` is set here, because userClickedAddPage() refused to start without it.
    if (!error)
        error = m_services->document.addPage(photo, thumbnail, m_corners, m_mode);
    if (error) {
        fail("The page could not be added", *error);
        return;
    }
    platform::log("Page added to the document: %d pages", m_services->document.pageCount());
    returnToRoot();
}

void ProcessedViewController::fail(const std::string& title, const std::string& reason)
{
    // Kept in `m_alert` so the alert stays alive while shown and alert() can return it.
    m_alert = platform::AlertView::failure(title, reason);
    m_alert->show();
}

void ProcessedViewController::userClickedSave()
{
    // Refused while a rescan or an add is under way, so the page saved is the one on screen.
    if (!m_output || m_busy)
        return;
    WPActivityIndicator::sharedActivityIndicator()->show();
    const platform::Size size = m_output->size();
    platform::log("Saving image:  Size w:%f f:%f", static_cast<double>(size.width), static_cast<double>(size.height));
    std::weak_ptr<ProcessedViewController> self =
        std::static_pointer_cast<ProcessedViewController>(shared_from_this());
    platform::PhotoAlbum::writeImage(m_output, platform::PhotoAlbum::Format::Png,
                                     [self](std::shared_ptr<const platform::Image> image,
                                            std::optional<std::string> error) {
                                         if (auto alive = self.lock())
                                             alive->imageDidFinishSavingWithError(std::move(image), std::move(error));
                                         else
                                             WPActivityIndicator::sharedActivityIndicator()->hide();
                                     });
}

void ProcessedViewController::imageDidFinishSavingWithError(std::shared_ptr<const platform::Image>,
                                                            std::optional<std::string> error)
{
    platform::log("Save image complete");
    platform::log("Error %s", error ? error->c_str() : "(null)");
    WPActivityIndicator::sharedActivityIndicator()->hide();
    if (error) {
        // The page exists nowhere else: say so and keep it on screen, so
        // the user can save again or delete it knowingly.
        fail("The page could not be saved", *error);
        return;
    }
    returnToRoot();
}

void ProcessedViewController::userClickedCancel()
{
    std::weak_ptr<ProcessedViewController> self =
        std::static_pointer_cast<ProcessedViewController>(shared_from_this());
    // Kept in `m_sheet` for as long as it is on screen; its answer comes back through the weak
    // pointer.
    m_sheet = std::make_shared<platform::ActionSheet>("Cancel", "Delete Image", [self](int index) {
        if (auto alive = self.lock())
            alive->actionSheetDidDismissWithButtonIndex(index);
    });
    m_sheet->showInView(view().get());
}

void ProcessedViewController::actionSheetDidDismissWithButtonIndex(int buttonIndex)
{
    // Only "Delete Image" (index 0) leaves the screen; "Cancel" and any other index keep the page.
    if (buttonIndex == 0)
        returnToRoot();
}

void ProcessedViewController::returnToRoot()
{
    // Without a navigation controller nothing happens and the screen stays. The bar is hidden
    // without animation before the animated pop to the root.
    if (platform::NavigationController* navigation = navigationController()) {
        navigation->setNavigationBarHidden(true, false);
        navigation->popToRootViewControllerAnimated(true);
    }
}
