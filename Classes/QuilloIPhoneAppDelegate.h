#pragma once

#include "Platform/Application.h"

#include <memory>
#include <string>

namespace platform {
class AlertView;
class Image;
class NavigationController;
class OperationQueue;
class Window;
} // namespace platform

class RootViewController;

// The application's delegate: at launch it installs the uncaught-exception
// hook, starts this run's analytics session, creates the serial queue every
// scan runs on, and puts the navigation stack on screen; when the window is
// minimised or hidden it cancels the scans. Main thread only.
class QuilloIPhoneAppDelegate : public platform::ApplicationDelegate {
public:
    // The analytics key of the application.
    static constexpr const char* kAnalyticsKey = "QLW7K2M9X4T8R6P3V5N1";
    // Replaces the upload address; set but empty, it turns analytics off.
    static constexpr const char* kAnalyticsURLVariable = "QUILLO_ANALYTICS_URL";

    // The main window's layout, and the navigation stack with the root
    // screen.
    QuilloIPhoneAppDelegate();

    // The delegate of the running application, or none.
    static QuilloIPhoneAppDelegate* shared();

    const std::shared_ptr<platform::Window>& window() const { return m_window; }
    const std::shared_ptr<platform::NavigationController>& navigationController() const
    {
        return m_navigationController;
    }
    const std::shared_ptr<RootViewController>& rootViewController() const { return m_root; }
    const std::shared_ptr<platform::OperationQueue>& opertaionQueue() const { return m_opertaionQueue; }
    void setOpertaionQueue(std::shared_ptr<platform::OperationQueue> queue) { m_opertaionQueue = std::move(queue); }

    // A photo opened from outside the picker (named on the command line,
    // dropped on the window) goes to the corner screen as an import, but only
    // from the root screen: a page waiting to be saved is never thrown away
    // for it. A file that cannot be opened is refused with an alert.
    void openPhoto(std::shared_ptr<const platform::Image> photo);
    void openPhotoFile(const std::string& path);
    // The alert of the latest refused file, if any.
    const std::shared_ptr<platform::AlertView>& refusal() const { return m_refusal; }

    void applicationDidFinishLaunching() override;
    void applicationWillResignActive() override;
    void applicationDidBecomeActive() override;
    void applicationWillTerminate() override;

private:
    std::shared_ptr<platform::Window> m_window;
    std::shared_ptr<platform::NavigationController> m_navigationController;
    std::shared_ptr<RootViewController> m_root;
    std::shared_ptr<platform::OperationQueue> m_opertaionQueue;
    std::shared_ptr<platform::AlertView> m_refusal;
};
