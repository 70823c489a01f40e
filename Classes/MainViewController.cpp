/*
 * Builds the main page's buttons and routes the start of each scan. Capture and import set which
 * source the picker opens with. The picker's answer, or a photo opened some other way, reaches
 * showPhoto, which pushes a new corner selection screen onto the navigation stack. The document
 * button shows the store's page count each time the page is built or reappears, and opens the
 * pages screen. Every open and close of the picker is reported to the visibility handler.
 */
#include "Classes/MainViewController.h"

#include "Classes/DetailViewController.h"
#include "Classes/DocumentStore.h"
#include "Classes/MainView.h"
#include "Classes/PagesViewController.h"
#include "Platform/Button.h"
#include "Platform/Log.h"
#include "Platform/NavigationController.h"
#include "Resources/ScreenLayouts.h"

void MainViewController::loadView()
{
    auto view = std::make_shared<MainView>();
    resources::MainViewLayout layout = resources::mainViewLayout(view);
    m_captureButton = layout.captureButton;
    m_importButton = layout.importButton;
    // The actions capture a weak pointer, so the buttons, owned by this controller, do not keep it
    // alive.
    std::weak_ptr<MainViewController> self = std::static_pointer_cast<MainViewController>(shared_from_this());
    m_captureButton->setAction([self] {
        if (auto alive = self.lock())
            alive->captureImage();
    });
    m_importButton->setAction([self] {
        if (auto alive = self.lock())
            alive->importImage();
    });
    m_documentButton = layout.documentButton;
    m_documentButton->setAction([self] {
        if (auto alive = self.lock())
            alive->openDocument();
    });
    setView(std::move(view));
    // Called here and on each appearance, so the count follows pages added or removed on other
    // screens.
    showDocumentButton();
}

void MainViewController::viewWillAppear(bool)
{
    if (platform::NavigationController* navigation = navigationController())
        navigation->setNavigationBarHidden(true, false);
    showDocumentButton();
}

void MainViewController::showDocumentButton()
{
    if (!m_documentButton)
        return;
    const int pages = m_services.document.pageCount();
    // One page reads "Document: 1 page" and three read "Document: 3 pages"; with none the button
    // is hidden.
    m_documentButton->setTitle("Document: " + std::to_string(pages) + (pages == 1 ? " page" : " pages"));
    m_documentButton->setHidden(pages == 0);
}

void MainViewController::openDocument()
{
    platform::NavigationController* navigation = navigationController();
    // Without a navigation stack, or with no page, there is nothing to open.
    if (!navigation || m_services.document.pageCount() == 0)
        return;
    navigation->setNavigationBarHidden(false, false);
    navigation->pushViewController(std::make_shared<PagesViewController>(m_services), true);
}

void MainViewController::captureImage()
{
    platform::log("CaptureImage");
    // Set before the picker starts, because startCameraPickerFromViewController reads it to choose
    // between the camera and the library.
    m_importFromPhotoLibrary = false;
    startCameraPickerFromViewController(this, 0);
}

void MainViewController::importImage()
{
    platform::log("ImportImage");
    m_importFromPhotoLibrary = true;
    startCameraPickerFromViewController(this, 0);
}

bool MainViewController::startCameraPickerFromViewController(platform::ViewController* presenting, int)
{
    pickerVisibilityChanged(true);
    if (presenting)
        presenting->view()->setFrame({{0, 0}, {320, 460}});
    auto picker = platform::ImagePickerController::create();
    picker->setSourceType(platform::ImagePickerSourceType::PhotoLibrary);
    picker->setDelegate(std::static_pointer_cast<MainViewController>(shared_from_this()));
    picker->setAllowsImageEditing(false);
    // The library is the default; the camera replaces it only for capture, and only where a camera
    // is available.
    if (!m_importFromPhotoLibrary &&
        platform::ImagePickerController::isSourceTypeAvailable(platform::ImagePickerSourceType::Camera))
        picker->setSourceType(platform::ImagePickerSourceType::Camera);
    if (m_fileChooser)
        picker->setFileChooser(m_fileChooser);
    // Kept so the open picker lives until it is dismissed, and so openImportedPhoto can close it.
    m_picker = picker;
    picker->present();
    return true;
}

void MainViewController::imagePickerDidFinishPickingImage(platform::ImagePickerController& picker,
                                                          std::shared_ptr<const platform::Image> image)
{
    // The picker is closed and the handler told false before the corner screen is pushed.
    picker.dismiss();
    m_picker.reset();
    pickerVisibilityChanged(false);
    showPhoto(std::move(image));
}

void MainViewController::imagePickerDidCancel(platform::ImagePickerController& picker)
{
    pickerVisibilityChanged(false);
    picker.dismiss();
    m_picker.reset();
}

void MainViewController::openImportedPhoto(std::shared_ptr<const platform::Image> photo)
{
    // A null photo is ignored, and any open picker stays open.
    if (!photo)
        return;
    if (m_picker) {
        m_picker->dismiss();
        m_picker.reset();
        pickerVisibilityChanged(false);
    }
    // Marked as an import whatever button opened the picker, so the corner screen handles it as
    // one.
    m_importFromPhotoLibrary = true;
    showPhoto(std::move(photo));
}

void MainViewController::showPhoto(std::shared_ptr<const platform::Image> photo)
{
    // The screen is made and kept as m_dvc even when there is no navigation stack to show it on.
    m_dvc = std::make_shared<DetailViewController>(m_services);
    m_dvc->setAnImage(std::move(photo));
    m_dvc->setImportFromPhotoLibrary(m_importFromPhotoLibrary);
    platform::NavigationController* navigation = navigationController();
    if (!navigation)
        return;
    // A photo opened while another scan's screens are up starts afresh.
    if (navigation->viewControllers().size() > 1)
        navigation->popToRootViewControllerAnimated(false);
    navigation->setNavigationBarHidden(false, false);
    navigation->pushViewController(m_dvc, true);
}

void MainViewController::pickerVisibilityChanged(bool visible)
{
    // A copy: the handler may replace itself.
    if (std::function<void(bool)> handler = m_pickerVisibilityHandler)
        handler(visible);
}
