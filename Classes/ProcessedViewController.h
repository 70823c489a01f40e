#pragma once

#include "Platform/Image.h"
#include "Platform/ViewController.h"

#include <memory>
#include <optional>
#include <string>

namespace platform {
class ActionSheet;
class AlertView;
} // namespace platform

// The last screen of a scan: the enhanced page under "Enhanced Image", with
// Save (to the photo album) on the right and Trash (delete, after asking) on
// the left, in place of the way back. Either way ends at the root screen;
// a save that fails says why and keeps the page on screen. Main thread only.
class ProcessedViewController : public platform::ViewController {
public:
    const std::shared_ptr<const platform::Image>& output() const { return m_output; }
    void setOutput(std::shared_ptr<const platform::Image> output) { m_output = std::move(output); }

    void loadView() override;

    void userClickedSave();
    // The album write has ended; `error` is the reason it failed, none on success.
    void imageDidFinishSavingWithError(std::shared_ptr<const platform::Image> image,
                                       std::optional<std::string> error);
    void userClickedCancel();
    // 0: "Delete Image", 1: "Cancel".
    void actionSheetDidDismissWithButtonIndex(int buttonIndex);

    // The confirmation or the failure alert on screen, if any.
    const std::shared_ptr<platform::ActionSheet>& actionSheet() const { return m_sheet; }
    const std::shared_ptr<platform::AlertView>& alert() const { return m_alert; }

private:
    void returnToRoot();

    std::shared_ptr<const platform::Image> m_output;
    std::shared_ptr<platform::ActionSheet> m_sheet;
    std::shared_ptr<platform::AlertView> m_alert;
};
