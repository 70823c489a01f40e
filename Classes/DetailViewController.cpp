/*
 * Runs the "Select Document" screen's work. loadView builds the content view and may queue a
 * PageDetection, whose report reaches didDetectPage on the main thread. userClickedProcess scales
 * the overlay's corners to photo pixels with getScaleFactorForPoints, starts the progress window,
 * may save the photo, and queues the scan, which reports through didFinishProcessingWithResult.
 * The button, the page search and the album save reach the screen only through weak pointers, so a
 * screen that is gone gets nothing. m_crop carries the corners from the click to the result
 * screen.
 */
#include "Classes/DetailViewController.h"

#include "Classes/DetailView.h"
#include "Classes/ProcessImageOperation.h"
#include "Classes/ProcessedViewController.h"
#include "Classes/ProgressIndicator.h"
#include "Platform/ImageView.h"
#include "Platform/Label.h"
#include "Platform/Log.h"
#include "Platform/NavigationController.h"
#include "Platform/OperationQueue.h"
#include "Platform/PhotoAlbum.h"
#include "Platform/RunLoop.h"

#include <QString>

namespace {

// The content view is made with this frame, so it is also the area the photo is fitted into.
constexpr platform::Rect kContentArea{{0, 0}, {320, 420}};
// The bar creeps towards each milestone as if a whole scan took this long.
constexpr float kAverageScanSeconds = 28.0f;

// Looks for the page in a photo and reports to its screen on the main thread,
// if the screen is still there; the report always goes out, found or not.
class PageDetection : public platform::Operation {
public:
    // The search shares its work out on `cores`, which outlive the queue.
    PageDetection(std::shared_ptr<const platform::Image> photo, std::weak_ptr<DetailViewController> screen,
                  platform::WorkerPool& cores)
        : m_photo(std::move(photo))
        , m_screen(std::move(screen))
        , m_cores(cores)
    {
    }

    void main() override
    {
        // The page stays empty when the search was cancelled or the screen is gone, and it is
        // reported anyway.
        std::optional<DetectedPage> page;
        // A screen already gone needs no page.
        if (!isCancelled() && !m_screen.expired())
            page = PageDetector::detect(*m_photo, m_cores);
        // The page is copied into the task, and the screen is locked only on the main thread.
        platform::runOnMainThread([screen = m_screen, page] {
            if (auto alive = screen.lock())
                alive->didDetectPage(page);
        });
    }

private:
    std::shared_ptr<const platform::Image> m_photo;
    std::weak_ptr<DetailViewController> m_screen;
    platform::WorkerPool& m_cores;
};

} // namespace

bool DetailViewController::pageDetectionEnabled()
{
    // Detection is on for any other value, including when the variable is not set at all.
    return qEnvironmentVariable("QUILLO_DETECT") != QLatin1String("off");
}

void DetailViewController::loadView()
{
    setTitle("Select Document");
    // The button and the page search keep only this weak pointer, so neither keeps the screen
    // alive.
    std::weak_ptr<DetailViewController> self = std::static_pointer_cast<DetailViewController>(shared_from_this());
    navigationItem().setRightBarButtonItem(platform::BarButtonItem::withTitle("Process", [self] {
        if (auto alive = self.lock())
            alive->userClickedProcess();
    }));
    setView(std::make_shared<DetailView>(m_anImage, kContentArea));
    if (m_anImage && pageDetectionEnabled()) {
        // The flag is set only when a search is really queued, so it stays false without a photo
        // or with detection off.
        m_detectingPage = true;
        m_services.pageSearches.addOperation(std::make_shared<PageDetection>(m_anImage, self, m_services.cores));
    }
}

void DetailViewController::didDetectPage(const std::optional<DetectedPage>& page)
{
    // The flag is cleared before any early return, so every report ends the detecting state.
    m_detectingPage = false;
    DetailView* content = detailView();
    const float scale = getScaleFactorForPoints();
    // The scale is 0 without a loaded view or a photo. The `!(scale > 0)` test also rejects NaN.
    if (!page || !content || !(scale > 0))
        return;
    platform::Quad points;
    for (std::size_t i = 0; i < points.size(); ++i)
        points[i] = {page->corners[i].x / scale, page->corners[i].y / scale};
    if (content->placeCorners(points))
        platform::log("Corners placed on the page found (confidence %.2f)", double(page->confidence));
}

DetailView* DetailViewController::detailView() const
{
    // This gives null before the view is loaded or if the view is not a DetailView. The const_cast
    // is there because view() is not const.
    return isViewLoaded() ? dynamic_cast<DetailView*>(const_cast<DetailViewController*>(this)->view().get())
                          : nullptr;
}

float DetailViewController::getScaleFactorForPoints() const
{
    DetailView* content = detailView();
    if (!content || !m_anImage)
        return 0;
    // The fitted rectangle's width, not the frame's: the frame of a view
    // still magnified would be twice as wide, and the corners are
    // unmagnified.
    return m_anImage->size().width / content->scanImageView()->bounds().size.width;
}

platform::Quad DetailViewController::cropPoints() const
{
    // A screen without its view gets all-zero corners.
    platform::Quad crop{};
    DetailView* content = detailView();
    if (!content)
        return crop;
    // Without a photo the scale is 0, and every corner becomes (0, 0).
    const float s = getScaleFactorForPoints();
    const platform::Quad& points = content->dv()->points();
    for (std::size_t i = 0; i < crop.size(); ++i)
        crop[i] = {s * points[i].x, s * points[i].y};
    return crop;
}

void DetailViewController::userClickedProcess()
{
    DetailView* content = detailView();
    if (!content || !m_anImage)
        return;
    content->fadeHeader();

    ProgressIndicator* progress = ProgressIndicator::sharedProgressIndicator();
    progress->updateProgress(0.0f);
    progress->setAverageTime(kAverageScanSeconds);
    progress->resetTimer();
    progress->startTimer();
    progress->show();

    const platform::Quad& points = content->dv()->points();
    // The corners are fixed and kept at the click, so the result screen gets the corners the scan
    // was given even if the user moves them during the scan.
    const platform::Quad crop = cropPoints();
    m_crop = crop;
    platform::log("New vs. OLD points...");
    for (int i = 0; i < 4; ++i)
        platform::log("%d) NEW - %f %f   OLD %f %f", i, crop[i].x, crop[i].y, points[i].x, points[i].y);

    auto self = std::static_pointer_cast<DetailViewController>(shared_from_this());
    // Only a photo that did not come from the library is written to the album, and the result of
    // that write is only logged.
    if (!m_importFromPhotoLibrary) {
        std::weak_ptr<DetailViewController> weak = self;
        platform::PhotoAlbum::writeImage(m_anImage, platform::PhotoAlbum::Format::Jpeg,
                                         [weak](std::shared_ptr<const platform::Image> image,
                                                std::optional<std::string> error) {
                                             if (auto alive = weak.lock())
                                                 alive->imageDidFinishSavingWithError(std::move(image),
                                                                                      std::move(error));
                                         });
    }

    auto job = ProcessImageOperation::create(m_anImage, crop, m_services.cores, self,
                                             &DetailViewController::didFinishProcessingWithResult);
    m_services.scans.addOperation(std::move(job));
}

void DetailViewController::didFinishProcessingWithResult(std::shared_ptr<const platform::Image> result)
{
    ProgressIndicator* progress = ProgressIndicator::sharedProgressIndicator();
    progress->stopTimer();
    progress->hide();
    platform::NavigationController* navigation = navigationController();
    // A null result means no page was produced, and the screen goes back to the root.
    if (result) {
        m_pvc = std::make_shared<ProcessedViewController>(m_services, m_anImage, m_crop);
        m_pvc->setOutput(std::move(result));
        // Without a navigation controller, the result screen is still made and kept in m_pvc but
        // not shown.
        if (navigation)
            navigation->pushViewController(m_pvc, true);
    } else if (navigation) {
        navigation->popToRootViewControllerAnimated(true);
    }
}

void DetailViewController::imageDidFinishSavingWithError(std::shared_ptr<const platform::Image>,
                                                         std::optional<std::string> error)
{
    platform::log("Save image complete");
    platform::log("Error %s", error ? error->c_str() : "(null)");
}
