#pragma once

#include "Classes/PageMode.h"
#include "Classes/ProcessImage.h"
#include "Classes/ScanServices.h"
#include "Platform/Geometry.h"
#include "Platform/Image.h"
#include "Platform/ViewController.h"

#include <QByteArray>

#include <array>
#include <memory>
#include <optional>
#include <string>

namespace platform {
class ActionSheet;
class AlertView;
class Button;
class ImageView;
} // namespace platform

// The last screen of a scan: the enhanced page under "Enhanced Image", with
// Save (to the photo album) on the right and Trash (delete, after asking) on
// the left, in place of the way back. Below the page, the four page modes
// ("Document" at first; choosing another scans the page again in it, off the
// main thread) and "Add Page", which adds the page (its photo, corners and
// mode) to the open document. Save, Trash and Add Page end at the root
// screen; a save or an add that fails says why and keeps the page on screen.
// Main thread only.
class ProcessedViewController : public platform::ViewController {
public:
    ProcessedViewController() = default;
    // With what the page came from, so it can be scanned again in another
    // mode and added to the document of `services`.
    ProcessedViewController(ScanServices services, std::shared_ptr<const platform::Image> photo,
                            const platform::Quad& corners)
        : m_services(services), m_photo(std::move(photo)), m_corners(corners)
    {
    }

    const std::shared_ptr<const platform::Image>& output() const { return m_output; }
    void setOutput(std::shared_ptr<const platform::Image> output);
    PageMode mode() const { return m_mode; }

    void loadView() override;

    void userClickedSave();
    // The album write has ended; `error` is the reason it failed, none on success.
    void imageDidFinishSavingWithError(std::shared_ptr<const platform::Image> image,
                                       std::optional<std::string> error);
    void userClickedCancel();
    // 0: "Delete Image", 1: "Cancel".
    void actionSheetDidDismissWithButtonIndex(int buttonIndex);
    // The page again in `mode`; the screen shows it once it is there.
    void userChoseMode(PageMode mode);
    void userClickedAddPage();
    // True while a page in another mode or an add is under way.
    bool isBusy() const { return m_busy; }

    // The confirmation or the failure alert on screen, if any.
    const std::shared_ptr<platform::ActionSheet>& actionSheet() const { return m_sheet; }
    const std::shared_ptr<platform::AlertView>& alert() const { return m_alert; }
    // "Document", "Colour", "Grey", "B&W" in that order, and "Add Page".
    const std::array<std::shared_ptr<platform::Button>, 4>& modeButtons() const { return m_modeButtons; }
    const std::shared_ptr<platform::Button>& addPageButton() const { return m_addPage; }

private:
    void returnToRoot();
    void showModes();
    void didRescanResult(ScanResult result);
    void didEncodePage(std::optional<std::string> error, QByteArray photo, QByteArray thumbnail);
    void fail(const std::string& title, const std::string& reason);

    std::optional<ScanServices> m_services;
    std::shared_ptr<const platform::Image> m_photo;
    platform::Quad m_corners{};
    std::shared_ptr<const platform::Image> m_output;
    PageMode m_mode = PageMode::Document;
    bool m_busy = false;
    std::shared_ptr<platform::ImageView> m_page;
    std::array<std::shared_ptr<platform::Button>, 4> m_modeButtons;
    std::shared_ptr<platform::Button> m_addPage;
    std::shared_ptr<platform::ActionSheet> m_sheet;
    std::shared_ptr<platform::AlertView> m_alert;
};
