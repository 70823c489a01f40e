#pragma once

#include "Platform/Image.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace platform {

enum class ImagePickerSourceType { PhotoLibrary = 0, Camera = 1 };

struct PickerSession;

// Asks the user for a photo: the photo library is a file dialog over the
// user's pictures folder that offers the image formats Quillo opens; the
// camera is a capture window with the camera's live picture and a capture
// button, where a camera exists.
//
// A chosen file that cannot be opened (damaged, not an image, over the pixel
// limit) is refused with an alert that says why, and the dialog comes back;
// nothing reaches the delegate. Cancelling calls didCancel. Both callbacks
// arrive on the main thread, after the picker has closed. Main thread only.
class ImagePickerController : public std::enable_shared_from_this<ImagePickerController> {
public:
    struct Delegate {
        virtual ~Delegate() = default;
        virtual void imagePickerDidFinishPickingImage(ImagePickerController& picker,
                                                      std::shared_ptr<const Image> image) = 0;
        virtual void imagePickerDidCancel(ImagePickerController& picker) = 0;
    };

    // Chooses a file for the photo library: calls `done` with a path, or
    // with nothing when the user cancels. The application uses the file
    // dialog; tests put their own choice here.
    using FileChooser = std::function<void(std::function<void(std::optional<std::string> path)> done)>;

    static std::shared_ptr<ImagePickerController> create();

    // The library always; the camera when the machine has one.
    static bool isSourceTypeAvailable(ImagePickerSourceType type);

    ImagePickerSourceType sourceType() const { return m_sourceType; }
    void setSourceType(ImagePickerSourceType type) { m_sourceType = type; }
    // Editing is never offered; kept for callers that switch it off.
    void setAllowsImageEditing(bool) {}
    void setDelegate(std::weak_ptr<Delegate> delegate) { m_delegate = std::move(delegate); }
    void setFileChooser(FileChooser chooser) { m_fileChooser = std::move(chooser); }

    // Opens the dialog or the capture window; returns at once.
    void present();
    // Closes whatever is open without calling the delegate.
    void dismiss();
    bool isPresented() const { return m_presented; }

private:
    ImagePickerController() = default;

    bool isCurrent(const std::shared_ptr<PickerSession>& session) const;
    void chooseFile(const std::shared_ptr<PickerSession>& session);
    void openFileDialog(const std::shared_ptr<PickerSession>& session,
                        std::function<void(std::optional<std::string>)> done);
    void fileChosen(const std::shared_ptr<PickerSession>& session, const std::string& path);
    void startCamera(const std::shared_ptr<PickerSession>& session);
    void cameraFailed(const std::shared_ptr<PickerSession>& session, const std::string& reason);
    // Shows an alert for `session`; once it is dismissed, `next` runs if the
    // picker and the session are still current.
    using AfterAlert = void (*)(ImagePickerController&, const std::shared_ptr<PickerSession>&);
    void alertThen(const std::shared_ptr<PickerSession>& session, const std::string& title, const std::string& message,
                   AfterAlert next);
    void finishWithImage(std::shared_ptr<const Image> image);
    void finishWithCancel();

    ImagePickerSourceType m_sourceType = ImagePickerSourceType::PhotoLibrary;
    std::weak_ptr<Delegate> m_delegate;
    FileChooser m_fileChooser;
    bool m_presented = false;
    // The open dialog or capture window, whatever the source needs.
    std::shared_ptr<void> m_session;
};

} // namespace platform
