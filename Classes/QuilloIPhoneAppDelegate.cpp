#include "Classes/QuilloIPhoneAppDelegate.h"

#include "Classes/MainViewController.h"
#include "Classes/RootViewController.h"
#include "Classes/ScanServices.h"
#include "Library/AnalyticsAPI.h"
#include "Library/UncaughtExceptionHandler.h"
#include "Platform/Log.h"
#include "Platform/AlertView.h"
#include "Platform/Image.h"
#include "Platform/NavigationController.h"
#include "Platform/ScreenHost.h"
#include "Platform/Window.h"
#include "Resources/MainWindowLayout.h"

#include <QByteArray>
#include <QtGlobal>

QuilloIPhoneAppDelegate::QuilloIPhoneAppDelegate()
{
    m_window = resources::mainWindowLayout().window;
    m_root = std::make_shared<RootViewController>(ScanServices{m_opertaionQueue, m_pageSearchQueue, m_workerPool, m_document});
    m_navigationController = std::make_shared<platform::NavigationController>(m_root);
}

void QuilloIPhoneAppDelegate::applicationDidFinishLaunching()
{
    UncaughtExceptionHandler::install();

    // A deployment or a test points analytics at its own collector; an
    // empty address means no analytics at all: nothing recorded, nothing sent.
    const bool urlGiven = qEnvironmentVariableIsSet(kAnalyticsURLVariable);
    const QByteArray url = qgetenv(kAnalyticsURLVariable);
    if (urlGiven && url.isEmpty()) {
        platform::log("Analytics is off");
    } else {
        if (urlGiven)
            AnalyticsAPI::setServerURL(url.toStdString());
        AnalyticsAPI::startSession(kAnalyticsKey);
    }

    // The root screen is told it appears, so it hides the bar as it does on
    // every return to it.
    m_navigationController->viewWillAppear(false);
    m_window->addSubview(m_navigationController->view());
    // The screen on top takes its keys first; Return presses the screen's
    // main action (Process, Save, Export PDF).
    std::weak_ptr<platform::NavigationController> navigation = m_navigationController;
    m_window->setKeyHandler([navigation](platform::Key key) {
        auto alive = navigation.lock();
        if (!alive)
            return false;
        if (platform::ViewController* top = alive->topViewController(); top && top->keyPressed(key))
            return true;
        return key == platform::Key::Return && alive->triggerRightItem();
    });
    m_window->makeKeyAndVisible();
    m_navigationController->viewDidAppear(false);

    if (platform::ScreenHost* host = m_window->screenHost()) {
        host->setFileDropHandler([this](const std::string& path) { openPhotoFile(path); });
    }
}

void QuilloIPhoneAppDelegate::openPhoto(std::shared_ptr<const platform::Image> photo)
{
    if (!photo)
        return;
    if (m_navigationController->topViewController() != m_root.get()) {
        platform::log("Photo not opened: a scan is on screen");
        return;
    }
    m_root->mainViewController()->openImportedPhoto(std::move(photo));
}

void QuilloIPhoneAppDelegate::openPhotoFile(const std::string& path)
{
    if (m_navigationController->topViewController() != m_root.get()) {
        platform::log("Photo not opened: a scan is on screen");
        return;
    }
    std::string error;
    auto photo = platform::Image::load(path, &error);
    if (!photo) {
        m_refusal = std::make_shared<platform::AlertView>("This photo cannot be opened", error, "OK");
        m_refusal->show();
        return;
    }
    openPhoto(std::move(photo));
}

void QuilloIPhoneAppDelegate::applicationWillResignActive()
{
    m_opertaionQueue.cancelAllOperations();
}

void QuilloIPhoneAppDelegate::applicationDidBecomeActive()
{
}

void QuilloIPhoneAppDelegate::applicationWillTerminate()
{
    // A scan or a page search still running would report to a run loop that
    // is being torn down: both are stopped at their next check and finished
    // before that.
    for (platform::OperationQueue* queue : {&m_opertaionQueue, &m_pageSearchQueue}) {
        queue->cancelAllOperations();
        queue->waitUntilAllOperationsAreFinished();
    }
}
