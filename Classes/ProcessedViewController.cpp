#include "Classes/ProcessedViewController.h"

#include "Classes/DetailView.h"
#include "Classes/WPActivityIndicator.h"
#include "Platform/ActionSheet.h"
#include "Platform/AlertView.h"
#include "Platform/ImageView.h"
#include "Platform/Log.h"
#include "Platform/NavigationController.h"
#include "Platform/PhotoAlbum.h"

#include <cctype>

namespace {

constexpr platform::Rect kContentArea{{0, 0}, {320, 420}};

} // namespace

void ProcessedViewController::loadView()
{
    setTitle("Enhanced Image");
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
    if (m_output) {
        auto page = std::make_shared<platform::ImageView>(m_output);
        page->setFrame(DetailView::findOptimalFrameForImage(*m_output, kContentArea));
        root->addSubview(page);
    }
    setView(root);
}

void ProcessedViewController::userClickedSave()
{
    if (!m_output)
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
        std::string reason = *error + ".";
        reason[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(reason[0])));
        m_alert = std::make_shared<platform::AlertView>("The page could not be saved", reason, "OK");
        m_alert->show();
        return;
    }
    returnToRoot();
}

void ProcessedViewController::userClickedCancel()
{
    std::weak_ptr<ProcessedViewController> self =
        std::static_pointer_cast<ProcessedViewController>(shared_from_this());
    m_sheet = std::make_shared<platform::ActionSheet>("Cancel", "Delete Image", [self](int index) {
        if (auto alive = self.lock())
            alive->actionSheetDidDismissWithButtonIndex(index);
    });
    m_sheet->showInView(view().get());
}

void ProcessedViewController::actionSheetDidDismissWithButtonIndex(int buttonIndex)
{
    if (buttonIndex == 0)
        returnToRoot();
}

void ProcessedViewController::returnToRoot()
{
    if (platform::NavigationController* navigation = navigationController()) {
        navigation->setNavigationBarHidden(true, false);
        navigation->popToRootViewControllerAnimated(true);
    }
}
