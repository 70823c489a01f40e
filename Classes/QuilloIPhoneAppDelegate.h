#pragma once

#include "Classes/DocumentStore.h"
#include "Platform/Application.h"
#include "Platform/OperationQueue.h"
#include "Platform/WorkerPool.h"

#include <memory>
#include <string>

namespace platform {
class AlertView;
class Image;
class NavigationController;
class Window;
} // namespace platform

class RootViewController;

// The application's delegate. It owns the machine's cores and the two serial
// queues the screens run their work on (the scans and the page searches, both
// counted on the cores), and builds the root screen with them and the
// navigation stack around it. At launch it installs the uncaught-exception
// hook, starts this run's analytics session and puts the navigation stack on
// screen; when the window is minimised or hidden it cancels the scans; as the
// application terminates it finishes both queues' work. Main thread only.
class QuilloIPhoneAppDelegate : public platform::ApplicationDelegate {
public:
    // The analytics key of the application.
    static constexpr const char* kAnalyticsKey = "QLW7K2M9X4T8R6P3V5N1";
    // Replaces the upload address; set but empty, it turns analytics off.
    static constexpr const char* kAnalyticsURLVariable = "QUILLO_ANALYTICS_URL";

    // The main window's layout, the queues, and the navigation stack with
    // the root screen, which gets the queues.
    QuilloIPhoneAppDelegate();

    const std::shared_ptr<platform::Window>& window() const { return m_window; }
    const std::shared_ptr<platform::NavigationController>& navigationController() const
    {
        return m_navigationController;
    }
    const std::shared_ptr<RootViewController>& rootViewController() const { return m_root; }
    // The serial queue every scan runs on.
    platform::OperationQueue& opertaionQueue() { return m_opertaionQueue; }
    // The serial queue of the page searches.
    platform::OperationQueue& pageSearchQueue() { return m_pageSearchQueue; }
    platform::WorkerPool& workerPool() { return m_workerPool; }
    DocumentStore& document() { return m_document; }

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
    // Declared in this order so the cores outlive the queues counted on them,
    // and the queues outlive the screens they were handed to.
    platform::WorkerPool m_workerPool;
    platform::OperationQueue m_opertaionQueue{1, &m_workerPool};
    platform::OperationQueue m_pageSearchQueue{1, &m_workerPool};
    // The open document, as the last run left it.
    DocumentStore m_document{DocumentStore::defaultFolder()};
    std::shared_ptr<platform::Window> m_window;
    std::shared_ptr<RootViewController> m_root;
    std::shared_ptr<platform::NavigationController> m_navigationController;
    std::shared_ptr<platform::AlertView> m_refusal;
};
