#pragma once

#include "Classes/PageDetector.h"
#include "Classes/ScanServices.h"
#include "Platform/Geometry.h"
#include "Platform/Image.h"
#include "Platform/ViewController.h"

#include <memory>
#include <optional>
#include <string>

class DetailView;
class ProcessedViewController;

// The screen on which the user places the four corners ("Select Document").
// "Process" turns the corners into the photo's own pixels, shows the progress
// window, writes a camera photo to the photo album, and queues the scan on
// the scan queue it was given; when the scan reports back, the result screen
// follows, or without a page the way back to the root screen.
//
// When its view loads, the screen looks for the page on the page-search queue
// it was given and, if it is found with confidence before the user touches
// the photo, moves the corners onto it; otherwise they stay 5% in from each
// side.
// QUILLO_DETECT=off in the environment turns the search off. Main thread only.
class DetailViewController : public platform::ViewController {
public:
    // The queues and cores the screen's work runs on; they outlive it.
    explicit DetailViewController(ScanServices services)
        : m_services(services)
    {
    }

    const ScanServices& services() const { return m_services; }

    // The photo as acquired, its orientation tag not yet applied.
    const std::shared_ptr<const platform::Image>& anImage() const { return m_anImage; }
    void setAnImage(std::shared_ptr<const platform::Image> image) { m_anImage = std::move(image); }
    // The result screen made for the latest page, or none.
    const std::shared_ptr<ProcessedViewController>& pvc() const { return m_pvc; }
    void setPvc(std::shared_ptr<ProcessedViewController> pvc) { m_pvc = std::move(pvc); }
    // True when the user started from the import button: such a photo is
    // already the user's and is never copied into the album.
    bool importFromPhotoLibrary() const { return m_importFromPhotoLibrary; }
    void setImportFromPhotoLibrary(bool value) { m_importFromPhotoLibrary = value; }

    void loadView() override;

    // The content view, once loaded.
    DetailView* detailView() const;

    // Photo pixels per screen point.
    float getScaleFactorForPoints() const;
    // The four corners in the upright photo's pixels, in handle order.
    platform::Quad cropPoints() const;

    // False when QUILLO_DETECT is "off".
    static bool pageDetectionEnabled();
    // True from loading the view until the page search has reported.
    bool isDetectingPage() const { return m_detectingPage; }
    // The page search's report: moves the corners onto `page` unless it is
    // empty or the user has touched the photo.
    void didDetectPage(const std::optional<DetectedPage>& page);

    void userClickedProcess();
    void didFinishProcessingWithResult(std::shared_ptr<const platform::Image> result);
    void imageDidFinishSavingWithError(std::shared_ptr<const platform::Image> image,
                                       std::optional<std::string> error);

private:
    const ScanServices m_services;
    std::shared_ptr<const platform::Image> m_anImage;
    std::shared_ptr<ProcessedViewController> m_pvc;
    // The corners the scan under way was given, for its result screen.
    platform::Quad m_crop{};
    bool m_importFromPhotoLibrary = false;
    bool m_detectingPage = false;
};
