#pragma once

#include "Classes/ScanServices.h"
#include "Platform/ImagePickerController.h"
#include "Platform/ViewController.h"

#include <functional>
#include <memory>

namespace platform {
class Button;
}

class DetailViewController;
class PagesViewController;

// The start of every scan: the main page's capture and import buttons open
// the image picker (the camera for capture where there is one, else the photo
// library), and a photo taken or chosen goes to a new corner selection screen,
// pushed with the navigation bar shown on the navigation stack of the screen
// that holds this page as its child. Main thread only.
class MainViewController : public platform::ViewController, public platform::ImagePickerController::Delegate {
public:
    // Each corner selection screen gets `services`.
    explicit MainViewController(ScanServices services)
        : m_services(services)
    {
    }

    void loadView() override;
    void viewWillAppear(bool animated) override;

    const std::shared_ptr<platform::View>& mainView() { return view(); }
    // Told true as the picker opens and false once it has closed, however it
    // closed; the screen holding this page hides what must not be pressed
    // meanwhile.
    void setPickerVisibilityHandler(std::function<void(bool visible)> handler)
    {
        m_pickerVisibilityHandler = std::move(handler);
    }
    // The corner selection screen of the latest photo.
    const std::shared_ptr<DetailViewController>& dvc() const { return m_dvc; }
    void setDvc(std::shared_ptr<DetailViewController> dvc) { m_dvc = std::move(dvc); }
    bool importFromPhotoLibrary() const { return m_importFromPhotoLibrary; }

    void captureImage();
    void importImage();
    bool startCameraPickerFromViewController(platform::ViewController* presenting, int selection);

    // A photo the user opened some other way (named on the command line,
    // dropped on the window): an import, straight to the corner screen.
    void openImportedPhoto(std::shared_ptr<const platform::Image> photo);

    void imagePickerDidFinishPickingImage(platform::ImagePickerController& picker,
                                          std::shared_ptr<const platform::Image> image) override;
    void imagePickerDidCancel(platform::ImagePickerController& picker) override;

    // How the photo library's file is chosen; the file dialog unless set.
    void setFileChooser(platform::ImagePickerController::FileChooser chooser) { m_fileChooser = std::move(chooser); }
    // The open picker, if any.
    const std::shared_ptr<platform::ImagePickerController>& picker() const { return m_picker; }

    const std::shared_ptr<platform::Button>& captureButton() const { return m_captureButton; }
    const std::shared_ptr<platform::Button>& importButton() const { return m_importButton; }
    // "Document: N pages", shown while the open document has pages.
    const std::shared_ptr<platform::Button>& documentButton() const { return m_documentButton; }
    void showDocumentButton();
    // Opens the pages screen.
    void openDocument();

private:
    void pickerVisibilityChanged(bool visible);
    void showPhoto(std::shared_ptr<const platform::Image> photo);

    const ScanServices m_services;
    std::function<void(bool visible)> m_pickerVisibilityHandler;
    std::shared_ptr<DetailViewController> m_dvc;
    bool m_importFromPhotoLibrary = false;
    std::shared_ptr<platform::ImagePickerController> m_picker;
    platform::ImagePickerController::FileChooser m_fileChooser;
    std::shared_ptr<platform::Button> m_captureButton;
    std::shared_ptr<platform::Button> m_importButton;
    std::shared_ptr<platform::Button> m_documentButton;
};
