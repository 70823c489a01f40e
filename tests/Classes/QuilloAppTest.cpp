// The real application, driven headless as a user drives it: the first
// screen, the picker (its file choice given by the test), the corner screen,
// "Process", the result screen, and the photo album in a temporary home.
#include "Classes/DetailView.h"
#include "Classes/DetailViewController.h"
#include "Classes/MainViewController.h"
#include "Classes/ProcessImage.h"
#include "Classes/DocumentStore.h"
#include "Classes/PagesViewController.h"
#include "Classes/ProcessedViewController.h"
#include "Classes/QuilloIPhoneAppDelegate.h"
#include "Classes/RootViewController.h"
#include "Classes/WPActivityIndicator.h"
#include "Platform/ActionSheet.h"
#include "Platform/AlertView.h"
#include "Platform/Application.h"
#include "Platform/Button.h"
#include "Platform/ImagePickerController.h"
#include "Platform/Label.h"
#include "Platform/NavigationController.h"
#include "Platform/OperationQueue.h"
#include "Platform/PhotoAlbum.h"
#include "Platform/ScreenHost.h"
#include "Platform/Window.h"
#include "TestSupport.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QImageReader>
#include <QMimeData>
#include <QDropEvent>
#include <QUrl>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QWindow>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <utility>

#include <sys/stat.h>

namespace {

using platform::Point;

// Environment variables set for one test and put back afterwards.
class ScopedEnvironment {
public:
    // Saves the variable's prior state, but only on the first change to this name, and then
    // overwrites it.
    void set(const char* name, const QByteArray& value)
    {
        remember(name);
        qputenv(name, value);
    }
    // Unsetting is recorded the same way, so a variable absent before the test is removed again
    // afterwards rather than left empty.
    void unset(const char* name)
    {
        remember(name);
        qunsetenv(name);
    }
    ~ScopedEnvironment()
    {
        // Each name is restored independently, so the map's name order does not matter. A value
        // saved as present but empty comes back as empty, not removed.
        for (const auto& [name, value] : m_saved) {
            if (value)
                qputenv(name.c_str(), *value);
            else
                qunsetenv(name.c_str());
        }
    }

private:
    void remember(const char* name)
    {
        // Without this, a second set of the same name would save the test's own value, and the
        // destructor would leave the test's value behind.
        if (m_saved.count(name))
            return;
        m_saved[name] = qEnvironmentVariableIsSet(name) ? std::optional<QByteArray>(qgetenv(name)) : std::nullopt;
    }
    // nullopt marks a variable that was not set when it was first touched.
    std::map<std::string, std::optional<QByteArray>> m_saved;
};

// Runs until it is cancelled, or a deadline long past any test's own, and
// says whether a cancel ended it.
class UntilCancelled : public platform::Operation {
public:
    // Polls the cancel flag every millisecond, so a cancel is seen within about one poll. The 30
    // second deadline only bounds a run that is never cancelled.
    void main() override
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (!isCancelled() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        // Read after the loop, so this is false only when the deadline ended the run. It is stored
        // before `ended`, so a reader that sees `ended` true also sees this value, since both use
        // the default sequentially consistent order.
        stoppedByCancel = isCancelled();
        ended = true;
    }
    // Atomic because the queue's thread writes these and the test thread reads them.
    std::atomic<bool> stoppedByCancel{false};
    std::atomic<bool> ended{false};
};

class QuilloApp : public testing::Test {
protected:
    // Each test gets its own launched application whose home and data folders lie in a fresh
    // temporary directory, so album files and saved data from one test never reach another. The
    // variables are set before the Application is constructed, and the members are declared so
    // that the temporary directory and saved environment outlive the application.
    QuilloApp()
    {
        environment.set("HOME", home.path().toUtf8());
        environment.set("XDG_DATA_HOME", (home.path() + "/data").toUtf8());
        environment.unset("XDG_CONFIG_HOME");
        environment.set(QuilloIPhoneAppDelegate::kAnalyticsURLVariable, ""); // no analytics here
        application = std::make_unique<platform::Application>(argc, argv);
        delegate = std::make_shared<QuilloIPhoneAppDelegate>();
        application->launch(delegate);
        // Waits for any launch animation to end so the tests find the first screen at the top of
        // the stack.
        settle();
        // The chooser answers with chosenFile as it is when the picker opens, not when the chooser
        // is set, so a test sets chosenFile before tapping Import or Capture.
        main()->setFileChooser([this](auto done) { done(chosenFile); });
    }

    // After this body, members are destroyed in reverse order: the fixture's delegate reference,
    // then the application, then the environment is restored, and last the temporary home is
    // removed.
    ~QuilloApp() override
    {
        // A page search still running would outlive this application and run
        // into the teardown of the process; the searches go one at a time, so
        // the latest screen's being over means all are.
        if (const auto& screen = main()->dvc())
            testsupport::runLoopUntil([&] { return !screen->isDetectingPage(); });
        // Cancelling only sets the flag that running operations poll. The wait that follows blocks
        // until they have all returned, so none is still running when the application goes.
        delegate->opertaionQueue().cancelAllOperations();
        delegate->opertaionQueue().waitUntilAllOperationsAreFinished();
        // The predicate never holds, so the event loop runs for the full 50 ms. Anything posted by
        // the finished operations is delivered while the application still exists.
        testsupport::runLoopUntil([] { return false; }, std::chrono::milliseconds(50));
    }

    platform::NavigationController& navigation() { return *delegate->navigationController(); }
    MainViewController* main() { return delegate->rootViewController()->mainViewController().get(); }
    platform::ViewController* top() { return navigation().topViewController(); }
    template <typename T>
    T* topAs()
    {
        // Yields nullptr while another screen is on top, which lets the waits below poll until the
        // expected screen arrives.
        return dynamic_cast<T*>(top());
    }

    // Waits until every slide, fade and flip has ended.
    void settle()
    {
        testsupport::runLoopUntil([] { return !platform::Animator::shared().isRunning(); });
    }

    // A finger pressed and lifted on the middle of `view`.
    void tap(platform::View& view)
    {
        // The middle of the view's bounds is converted to screen coordinates. Converting with a
        // nullptr target gives an optional, and the assert stops the helper when it is empty.
        const platform::Rect b = view.bounds();
        const auto at = view.convertPoint({b.midX(), b.midY()}, nullptr);
        ASSERT_TRUE(at.has_value());
        // Touch id 1 is used for both the press and the lift, so the host pairs them as one tap.
        application->screenHost().touchDown(1, *at);
        application->screenHost().touchUp(1, *at);
    }

    void tapBarButton(bool right)
    {
        // Right is Process on the corner screen and Save on the result screen. Left is Trash on
        // the result screen.
        const auto& bar = navigation().navigationBar();
        const auto& button = right ? bar->rightButton() : bar->leftButton();
        ASSERT_NE(button, nullptr);
        tap(*button);
    }

    // Import the chosen file and wait for the corner screen.
    DetailViewController* importPhoto(const char* fixture)
    {
        // Set before the tap because the fixture's file chooser reads it when the picker asks.
        chosenFile = testsupport::fixturePath(fixture);
        tap(*main()->importButton());
        // EXPECT rather than ASSERT, so on a timeout the helper still returns nullptr and the
        // caller's ASSERT_NE stops the test.
        EXPECT_TRUE(testsupport::runLoopUntil([&] { return topAs<DetailViewController>() != nullptr; }));
        settle();
        return topAs<DetailViewController>();
    }

    // Drags corner `index` by (dx, dy) screen points with one finger.
    void dragCorner(DetailViewController& screen, int index, float dx, float dy)
    {
        // The overlay holds the corner points in its own coordinates, and they are converted to
        // screen coordinates for the finger.
        DrawView& overlay = *screen.detailView()->dv();
        const Point start = *overlay.convertPoint(overlay.points()[index], nullptr);
        auto& host = application->screenHost();
        host.touchDown(1, start);
        // Ten moves along the straight line from the start. For example, with dx = 30 the third
        // move is at start.x + 9 and the tenth at start.x + 30.
        for (int step = 1; step <= 10; ++step)
            host.touchMove(1, {start.x + dx * step / 10, start.y + dy * step / 10});
        // The lift happens exactly at the full offset, so the last move and the lift agree.
        host.touchUp(1, {start.x + dx, start.y + dy});
        settle();
    }

    ProcessedViewController* processAndWait()
    {
        tapBarButton(true);
        // A scan can take far longer than a screen change, hence the 60 second allowance.
        EXPECT_TRUE(testsupport::runLoopUntil([&] { return topAs<ProcessedViewController>() != nullptr; },
                                              std::chrono::seconds(60)));
        settle();
        return topAs<ProcessedViewController>();
    }

    QStringList albumFiles() const
    {
        // QDir::Files lists only regular entries, without subfolders or "." and "..".
        return QDir(QString::fromStdString(platform::PhotoAlbum::directory())).entryList(QDir::Files);
    }

    int argc = 1;
    char arg0[7] = "quillo";
    // argv is a null-terminated array of writable strings, and arg0 is its own array because argv
    // is char**. Both live as long as the fixture.
    char* argv[2] = {arg0, nullptr};
    // QTemporaryDir deletes the directory and its contents when it is destroyed.
    QTemporaryDir home;
    ScopedEnvironment environment;
    std::string chosenFile;
    std::unique_ptr<platform::Application> application;
    std::shared_ptr<QuilloIPhoneAppDelegate> delegate;
};

TEST_F(QuilloApp, ImportDragProcessAndSaveThePage)
{
    testsupport::LogCapture log;
    // On launch, the root screen is at the top with the navigation bar hidden.
    ASSERT_EQ(top(), delegate->rootViewController().get());
    EXPECT_TRUE(navigation().isNavigationBarHidden());

    DetailViewController* corners = importPhoto("c00_A4.jpg");
    ASSERT_NE(corners, nullptr);
    EXPECT_TRUE(corners->importFromPhotoLibrary());
    EXPECT_FALSE(navigation().isNavigationBarHidden());
    EXPECT_EQ(corners->title(), "Select Document");

    const Point before = corners->detailView()->dv()->points()[0];
    dragCorner(*corners, 0, 30, 20);
    const Point after = corners->detailView()->dv()->points()[0];
    // Worked example: a finger move of (30, 20) moves the corner by (15, 10).
    EXPECT_NEAR(after.x - before.x, 15, 0.5) << "half the finger's way, under the magnifier";
    EXPECT_NEAR(after.y - before.y, 10, 0.5);

    const platform::Quad crop = corners->cropPoints();
    // The expected output size is computed from the same image and crop before processing starts.
    const platform::Size expected = ProcessImage::calculateBounds(corners->anImage()->size(), crop.data());
    ProcessedViewController* result = processAndWait();
    ASSERT_NE(result, nullptr);
    EXPECT_EQ(result->title(), "Enhanced Image");
    // Each expected dimension is truncated toward zero before comparing. For example, 1240.8 ×
    // 1753.2 is expected as 1240 × 1753.
    EXPECT_EQ(result->output()->size(), (platform::Size{float(int(expected.width)), float(int(expected.height))}));

    tapBarButton(true); // Save
    ASSERT_TRUE(testsupport::runLoopUntil([&] { return top() == delegate->rootViewController().get(); }));
    settle();
    EXPECT_TRUE(navigation().isNavigationBarHidden());
    const QStringList files = albumFiles();
    ASSERT_EQ(files.size(), 1) << "an imported photo is not copied into the album";
    EXPECT_TRUE(files.front().endsWith(".png"));
    const QImage saved(QString::fromStdString(platform::PhotoAlbum::directory()) + "/" + files.front());
    EXPECT_EQ(saved.size(), QSize(int(expected.width), int(expected.height)));
    // The shared activity indicator must be hidden again once the save has ended.
    EXPECT_TRUE(WPActivityIndicator::sharedActivityIndicator()->window()->isHidden());

    const auto lines = log.lines();
    // The log must contain both the import event and the save completion.
    EXPECT_NE(std::find(lines.begin(), lines.end(), "ImportImage"), lines.end());
    EXPECT_NE(std::find(lines.begin(), lines.end(), "Save image complete"), lines.end());
}

TEST_F(QuilloApp, TrashAsksFirstAndCancelKeepsThePage)
{
    ASSERT_NE(importPhoto("c00_A4.jpg"), nullptr);
    ProcessedViewController* result = processAndWait();
    ASSERT_NE(result, nullptr);

    tapBarButton(false); // Trash
    ASSERT_NE(result->actionSheet(), nullptr);
    EXPECT_TRUE(result->actionSheet()->isVisible());
    EXPECT_EQ(result->actionSheet()->buttonTitles(), (std::vector<std::string>{"Delete Image", "Cancel"}));
    // Index 1 is "Cancel" in the titles checked above.
    result->actionSheet()->dismissWithButtonIndex(1);
    settle();
    EXPECT_EQ(top(), result) << "Cancel keeps the result screen";
    EXPECT_NE(result->output(), nullptr);

    // Trash opens a fresh sheet. This time index 0, "Delete Image", discards the page.
    tapBarButton(false);
    result->actionSheet()->dismissWithButtonIndex(0);
    ASSERT_TRUE(testsupport::runLoopUntil([&] { return top() == delegate->rootViewController().get(); }));
    EXPECT_TRUE(navigation().isNavigationBarHidden());
    EXPECT_TRUE(albumFiles().isEmpty()) << "a deleted page is written nowhere";
}

// A page that cannot be saved exists nowhere else: the user is told why and
// keeps it on screen, free to try again or delete it.
TEST_F(QuilloApp, ASaveThatFailsSaysSoAndKeepsThePage)
{
    const QString album = QString::fromStdString(platform::PhotoAlbum::directory());
    // The album's parent folder is created so that the blocking file can be made in it.
    QDir().mkpath(QFileInfo(album).path());
    // Opening with WriteOnly creates an empty regular file at the album path, so no folder can be
    // made there and saving the page fails.
    QFile blocker(album); // a file where the album folder should be
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();

    ASSERT_NE(importPhoto("c00_A4.jpg"), nullptr);
    ProcessedViewController* result = processAndWait();
    ASSERT_NE(result, nullptr);
    tapBarButton(true);
    // The alert exists only once the save has failed, so the wait checks for a pointer before
    // checking visibility.
    ASSERT_TRUE(testsupport::runLoopUntil([&] { return result->alert() && result->alert()->isVisible(); }));
    EXPECT_EQ(result->alert()->title(), "The page could not be saved");
    EXPECT_FALSE(result->alert()->message().empty());
    EXPECT_TRUE(WPActivityIndicator::sharedActivityIndicator()->window()->isHidden());
    EXPECT_EQ(top(), result);
    EXPECT_NE(result->output(), nullptr);
    // The alert is closed so that no modal window is left open when the fixture tears down.
    result->alert()->dismiss();
}

// The capture button on a machine without a camera opens the library, and
// the photo counts as a camera photo: it is kept in the album as well.
TEST_F(QuilloApp, ACapturedPhotoIsKeptInTheAlbumToo)
{
    // The fallback from the camera to the library can only be tested where no camera is reported.
    ASSERT_FALSE(platform::ImagePickerController::isSourceTypeAvailable(platform::ImagePickerSourceType::Camera));
    chosenFile = testsupport::fixturePath("c00_A4.jpg");
    tap(*main()->captureButton());
    ASSERT_TRUE(testsupport::runLoopUntil([&] { return topAs<DetailViewController>() != nullptr; }));
    settle();
    EXPECT_FALSE(topAs<DetailViewController>()->importFromPhotoLibrary());
    ASSERT_NE(processAndWait(), nullptr);
    // This polls rather than checking once, because the captured photo may reach the album later
    // than the result screen appears. No Save was pressed, so the single file is the captured
    // photo.
    ASSERT_TRUE(testsupport::runLoopUntil([&] { return albumFiles().size() == 1; }));
    EXPECT_TRUE(albumFiles().front().endsWith(".jpg"));
}

TEST_F(QuilloApp, CancellingThePickerChangesNothing)
{
    chosenFile.clear();
    // Answering nullopt is how the chooser reports a cancelled picker.
    main()->setFileChooser([](auto done) { done(std::nullopt); });
    tap(*main()->importButton());
    // Gives any follow-up from the cancel time to run before the checks.
    testsupport::runLoopUntil([] { return false; }, std::chrono::milliseconds(50));
    EXPECT_EQ(top(), delegate->rootViewController().get());
    EXPECT_EQ(main()->dvc(), nullptr);
    EXPECT_NE(delegate->rootViewController()->infoButton()->superview(), nullptr) << "the info button is back";
}

// While the picker is open the info button is away, so the page cannot turn
// over beneath it; however the picker closes, the button comes back on top of
// the main page.
TEST_F(QuilloApp, TheInfoButtonIsAwayWhileThePickerIsOpen)
{
    RootViewController& root = *delegate->rootViewController();
    const std::string photo = testsupport::fixturePath("c00_A4.jpg");
    // Holds the picker's callback, so each case decides when and how the picker closes.
    std::function<void(std::optional<std::string>)> answer;
    main()->setFileChooser([&](auto done) { answer = std::move(done); });
    const struct Case {
        const char* what;
        std::function<void()> close;
        bool scanFollows;
    } cases[] = {
        {"cancelled", [&] { answer(std::nullopt); }, false},
        {"a photo chosen", [&] { answer(photo); }, true},
        {"a photo opened another way", [&] { delegate->openPhotoFile(photo); }, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Cleared so that the ASSERT below proves this tap opened a new picker.
        answer = nullptr;
        tap(*main()->importButton());
        ASSERT_TRUE(answer) << "the picker is open";
        EXPECT_EQ(root.infoButton()->superview(), nullptr);
        c.close();
        // The picker is gone only once the main page has cleared it, whichever way it closed.
        ASSERT_TRUE(testsupport::runLoopUntil([&] { return main()->picker() == nullptr; }));
        EXPECT_EQ(root.infoButton()->superview(), root.view().get());
        EXPECT_EQ(root.view()->subviews().back(), root.infoButton()) << "on top of the main page";
        if (c.scanFollows) {
            ASSERT_TRUE(testsupport::runLoopUntil([&] { return topAs<DetailViewController>() != nullptr; }));
            settle();
            // Pops without animation back to the root, so the next case starts from the first
            // screen.
            navigation().popToRootViewControllerAnimated(false);
            settle();
        }
        EXPECT_EQ(top(), &root);
    }
}

// The corner screen works on the queues and cores the application owns,
// handed down through the root screen and the main page; as the application
// terminates, whatever still runs on either queue is stopped and finished
// before the run loop goes.
TEST_F(QuilloApp, TheCornerScreenWorksOnTheApplicationsQueuesAndTerminationFinishesThem)
{
    DetailViewController* corners = importPhoto("c00_A4.jpg");
    ASSERT_NE(corners, nullptr);
    // Comparing addresses shows that the corner screen holds references to the delegate's own
    // queues and pool, not copies of them.
    EXPECT_EQ(&corners->services().scans, &delegate->opertaionQueue());
    EXPECT_EQ(&corners->services().pageSearches, &delegate->pageSearchQueue());
    EXPECT_EQ(&corners->services().cores, &delegate->workerPool());

    auto scan = std::make_shared<UntilCancelled>();
    auto search = std::make_shared<UntilCancelled>();
    delegate->opertaionQueue().addOperation(scan);
    delegate->pageSearchQueue().addOperation(search);
    // By the time this returns, both operations must have ended through a cancel, so termination
    // waits for them rather than only cancelling.
    delegate->applicationWillTerminate();
    for (const auto& [what, work] : {std::pair{"scan", scan}, std::pair{"page search", search}}) {
        SCOPED_TRACE(what);
        EXPECT_TRUE(work->ended);
        EXPECT_TRUE(work->stoppedByCancel);
    }
    EXPECT_EQ(delegate->opertaionQueue().operationCount(), 0u);
    EXPECT_EQ(delegate->pageSearchQueue().operationCount(), 0u);
}

TEST_F(QuilloApp, MinimisingCancelsTheScanAndReturnsToTheRootScreen)
{
    ASSERT_NE(importPhoto("c00_A4.jpg"), nullptr);
    tapBarButton(true); // Process
    application->screenHost().qtWindow()->setWindowState(Qt::WindowMinimized);
    ASSERT_TRUE(testsupport::runLoopUntil([&] { return top() == delegate->rootViewController().get(); },
                                          std::chrono::seconds(60)));
    // Minimising leaves only the root screen on the stack, without the corner screen or any
    // result.
    EXPECT_EQ(navigation().viewControllers().size(), 1u);
}

TEST_F(QuilloApp, TwoPressesOfProcessRunTwoScansOneAfterTheOther)
{
    ASSERT_NE(importPhoto("c00_A4.jpg"), nullptr);
    tapBarButton(true);
    // The progress window now covers the screen; Return still reaches Process.
    EXPECT_TRUE(application->screenHost().pressKey(platform::Key::Return));
    // Four screens: the root, the corner screen, and one result screen for each press, at indexes
    // 2 and 3.
    ASSERT_TRUE(testsupport::runLoopUntil([&] { return navigation().viewControllers().size() == 4; },
                                          std::chrono::seconds(60)));
    EXPECT_NE(dynamic_cast<ProcessedViewController*>(navigation().viewControllers()[2].get()), nullptr);
    EXPECT_NE(dynamic_cast<ProcessedViewController*>(navigation().viewControllers()[3].get()), nullptr);
}

TEST_F(QuilloApp, TheInfoButtonFlipsToTheAboutPageAndDoneFlipsBack)
{
    RootViewController& root = *delegate->rootViewController();
    tap(*root.infoButton());
    settle();
    ASSERT_NE(root.flipsideViewController(), nullptr);
    // While the About page shows, the main page's view is out of the hierarchy.
    EXPECT_EQ(root.mainViewController()->view()->superview(), nullptr);
    EXPECT_EQ(root.view()->subviews().back(), root.flipsideNavigationBar());
    EXPECT_EQ(root.flipsideNavigationBar()->topItem()->title(), "About");
    EXPECT_EQ(root.flipsideNavigationBar()->frame(), (platform::Rect{{0, 0}, {320, 44}}));

    const auto about = root.flipsideViewController();
    tap(*root.flipsideNavigationBar()->rightButton()); // Done
    settle();
    EXPECT_EQ(root.flipsideViewController(), about) << "made once, kept";
    const auto& subviews = root.view()->subviews();
    ASSERT_GE(subviews.size(), 2u);
    // After flipping back, the main page is second from the top and the info button is above it.
    EXPECT_EQ(subviews[subviews.size() - 2], root.mainViewController()->view());
    EXPECT_EQ(subviews.back(), root.infoButton()) << "the info button is on top of the main page";
}

// A photo dropped on the window opens as an import, from the first screen
// only; a file that cannot be opened is refused with the reason.
TEST_F(QuilloApp, ADroppedPhotoOpensAsAnImport)
{
    QWindow* window = application->screenHost().qtWindow();
    // Sends a drop carrying one file URL to the window at (100, 100), then lets the event loop run
    // for 50 ms.
    auto drop = [&](const std::string& path) {
        QMimeData data;
        data.setUrls({QUrl::fromLocalFile(QString::fromStdString(path))});
        QDropEvent event(QPointF(100, 100), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QGuiApplication::sendEvent(window, &event);
        testsupport::runLoopUntil([] { return false; }, std::chrono::milliseconds(50));
    };
    testsupport::LogCapture quiet;
    // A file that is not an image must be refused with an alert, leaving the root screen on top.
    drop(testsupport::fixturePath("not-an-image.jpg"));
    ASSERT_NE(delegate->refusal(), nullptr);
    EXPECT_TRUE(delegate->refusal()->isVisible());
    EXPECT_EQ(delegate->refusal()->title(), "This photo cannot be opened");
    EXPECT_EQ(top(), delegate->rootViewController().get());
    delegate->refusal()->dismiss();

    // A readable photo opens the corner screen as a library import.
    drop(testsupport::fixturePath("c00_A4.jpg"));
    ASSERT_TRUE(testsupport::runLoopUntil([&] { return topAs<DetailViewController>() != nullptr; }));
    DetailViewController* first = topAs<DetailViewController>();
    EXPECT_TRUE(first->importFromPhotoLibrary());
    settle();

    // A second drop while the corner screen is on top must leave the screen unchanged.
    drop(testsupport::fixturePath("v00_o6_c00_A4.jpg"));
    EXPECT_EQ(top(), first) << "not while a scan is on screen";
}

// A photo named at launch goes through the same door as a dropped one: a
// file that cannot be opened leaves the application on the first screen with
// the alert saying why in front of it, taking the touches and keys, and the
// alert's button leaves the first screen usable.
TEST_F(QuilloApp, APhotoNamedAtLaunchThatCannotBeOpenedIsRefusedOnTheFirstScreen)
{
    const std::string folder = home.path().toStdString();
    const std::string pipe = folder + "/pipe.jpg";
    // A named pipe with owner read and write: it exists, but it is not a regular file.
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    const struct {
        std::string path;
        const char* reason;
    } cases[] = {
        {folder + "/missing.jpg", "no such file"},
        {testsupport::fixturePath("not-an-image.jpg"), "not an image"},
        {testsupport::fixturePath("truncated.jpg"), "damaged or incomplete"},
        {testsupport::fixturePath("huge-30000x30000.png"), "megapixel limit"},
        {folder, "is a folder"},
        {pipe, "not a regular file"},
    };
    // A lambda cannot name itself, so it takes itself as `self` to recurse. It does a depth-first
    // search for a Label whose text matches exactly.
    auto hasLabel = [](const platform::View& view, const std::string& text, auto& self) -> bool {
        if (auto* label = dynamic_cast<const platform::Label*>(&view); label && label->text() == text)
            return true;
        for (const auto& child : view.subviews()) {
            if (self(*child, text, self))
                return true;
        }
        return false;
    };
    platform::ScreenHost& host = application->screenHost();
    for (const auto& bad : cases) {
        SCOPED_TRACE(bad.path);
        delegate->openPhotoFile(bad.path);
        const auto refusal = delegate->refusal();
        ASSERT_NE(refusal, nullptr);
        ASSERT_TRUE(refusal->isVisible());
        EXPECT_EQ(refusal->title(), "This photo cannot be opened");
        // rfind with position 0 matches only at the start, so this checks that the message begins
        // with the path followed by ": ".
        EXPECT_EQ(refusal->message().rfind(bad.path + ": ", 0), 0u) << refusal->message();
        EXPECT_NE(refusal->message().find(bad.reason), std::string::npos) << refusal->message();

        EXPECT_EQ(top(), delegate->rootViewController().get());
        EXPECT_TRUE(navigation().isNavigationBarHidden());
        ASSERT_FALSE(host.windows().empty());
        // The last window in the host's list is the frontmost.
        EXPECT_EQ(host.windows().back(), refusal->window()) << "the alert is in front";
        EXPECT_EQ(host.keyWindow(), refusal->window().get());
        EXPECT_TRUE(hasLabel(*refusal->window(), refusal->message(), hasLabel)) << "the reason is shown";
        // A touch on the middle of the screen must land in the alert's window, not on the first
        // screen beneath it.
        const auto under = host.hitTest({160, 240});
        ASSERT_NE(under, nullptr);
        EXPECT_EQ(under->window(), refusal->window().get()) << "the first screen below takes no touch";
        EXPECT_FALSE(delegate->window()->isHidden()) << "the first screen is still there below";

        // Return goes to the key window, the alert, which closes and is removed from the host's
        // windows.
        EXPECT_TRUE(host.pressKey(platform::Key::Return));
        EXPECT_FALSE(refusal->isVisible());
        EXPECT_EQ(std::find(host.windows().begin(), host.windows().end(), refusal->window()), host.windows().end())
            << "the alert is gone";
        EXPECT_EQ(top(), delegate->rootViewController().get());
    }
    platform::View& import = *main()->importButton();
    const auto onImport = import.convertPoint({import.bounds().midX(), import.bounds().midY()}, nullptr);
    ASSERT_TRUE(onImport.has_value());
    // After every refusal has been closed, a touch on Import reaches the Import button itself.
    EXPECT_EQ(host.hitTest(*onImport).get(), &import) << "the first screen takes touches again";
}

// An exception escaping an event handler is recorded as the analytics error
// "Uncaught" / "Crash!" before the process dies.
TEST(QuilloAppCrash, AnExceptionFromAnEventHandlerIsRecorded)
{
    // The throwing handler ends the process, so the application runs as a separate child and only
    // its leftover files are checked.
    QTemporaryDir data;
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("XDG_DATA_HOME", data.path());
    // The offscreen platform lets the child run without a display.
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("QUILLO_ANALYTICS_URL", "http://127.0.0.1:1/aar.do");
    child.setProcessEnvironment(env);
    child.start(QUILLO_APP_CHILD, {});
    ASSERT_TRUE(child.waitForFinished(30000));
    // Passes if the child crashed or exited with a nonzero code.
    EXPECT_NE(child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0, true) << "it died";
    QFile current(data.path() + "/Quillo/currentAnalyticsSessions.archive");
    // The recorded session of the run that died stays in this file under the child's data folder.
    ASSERT_TRUE(current.open(QIODevice::ReadOnly)) << "the session of the run that died is left for the next start";
    const QByteArray bytes = current.readAll();
    EXPECT_TRUE(bytes.contains("Uncaught"));
    EXPECT_TRUE(bytes.contains("Crash!"));
}

} // namespace

namespace {

// A new user's document: two photos processed, the second in black and
// white, each added; on the pages screen the second moved first; exported
// as one PDF, its pages in the new order, the first stored as one bit a
// pixel; then a new document.
TEST_F(QuilloApp, TwoPagesAddedMovedAndExportedAsOnePdf)
{
    testsupport::LogCapture log;
    const auto& documentButton = main()->documentButton();
    ASSERT_NE(documentButton, nullptr);
    // With no pages added yet, the document button is hidden.
    EXPECT_TRUE(documentButton->isHidden());

    for (const char* photo : {"c00_A4.jpg", "v00_o6_c00_A4.jpg"}) {
        SCOPED_TRACE(photo);
        ASSERT_NE(importPhoto(photo), nullptr);
        ProcessedViewController* result = processAndWait();
        ASSERT_NE(result, nullptr);
        EXPECT_EQ(result->mode(), PageMode::Document);
        // Only the second photo is switched to black and white. Mode button 3 is "B&W", and the
        // change runs in the background until isBusy clears.
        if (std::string(photo) != "c00_A4.jpg") {
            tap(*result->modeButtons()[3]); // "B&W"
            ASSERT_TRUE(testsupport::runLoopUntil([&] { return !result->isBusy(); }, std::chrono::seconds(60)));
            EXPECT_EQ(result->mode(), PageMode::BlackWhite);
            // Black and white, at twice the page's size.
            const QImage& page = result->output()->pixels();
            EXPECT_GT(page.width(), 1400);
            // Every pixel on the middle row must be pure black or pure white.
            for (int x = 0; x < page.width(); ++x)
                ASSERT_TRUE(page.pixel(x, page.height() / 2) == qRgb(0, 0, 0) ||
                            page.pixel(x, page.height() / 2) == qRgb(255, 255, 255));
        }
        // Adding a page returns to the root screen, and the loop's next photo starts there.
        tap(*result->addPageButton());
        ASSERT_TRUE(testsupport::runLoopUntil([&] { return top() == delegate->rootViewController().get(); },
                                              std::chrono::seconds(30)));
        settle();
    }
    EXPECT_FALSE(documentButton->isHidden());
    EXPECT_EQ(documentButton->title(), "Document: 2 pages");

    tap(*documentButton);
    ASSERT_TRUE(testsupport::runLoopUntil([&] { return topAs<PagesViewController>() != nullptr; }));
    settle();
    PagesViewController* pages = topAs<PagesViewController>();
    EXPECT_EQ(pages->title(), "Document");
    // The last added page is selected. "Earlier" moves it to index 0, so the black-and-white page
    // now comes first.
    EXPECT_EQ(pages->selectedPage(), 1);
    tap(*pages->barButtons()[0]); // "Earlier"
    EXPECT_EQ(pages->selectedPage(), 0);
    EXPECT_EQ(delegate->document().document().pages()[0].mode, PageMode::BlackWhite);

    const QString pdf = home.filePath("export.pdf");
    std::string suggested;
    // Instead of opening a dialog, the chooser records the suggested path and answers with the
    // file in the temporary home.
    pages->setSaveChooser([&](const std::string& path) {
        suggested = path;
        return std::optional<std::string>(pdf.toStdString());
    });
    // Return on the main window triggers "Export PDF". The test then waits for the alert that
    // reports the export.
    EXPECT_TRUE(delegate->window()->keyPressed(platform::Key::Return)); // "Export PDF"
    ASSERT_TRUE(testsupport::runLoopUntil([&] { return pages->alert() != nullptr; }, std::chrono::seconds(60)));
    EXPECT_EQ(pages->alert()->title(), "Saved 2 pages");
    EXPECT_EQ(pages->alert()->message(), pdf.toStdString());
    EXPECT_NE(suggested.find("/Quillo "), std::string::npos) << suggested;
    EXPECT_EQ(suggested.substr(suggested.size() - 4), ".pdf");

    // These checks run only when the PDF command-line tools are installed.
    if (!testsupport::missingPdfReader()) {
        const auto info = testsupport::runTool("pdfinfo", {pdf});
        EXPECT_TRUE(info.out.contains(QRegularExpression("Pages:\\s+2\\n"))) << info.out.toStdString();
        // The first two lines of `pdfimages -list` are headers. The next two rows describe the two
        // page images, in page order.
        const QStringList rows = testsupport::runTool("pdfimages", {"-list", pdf}).out.split('\n').mid(2, 2);
        ASSERT_EQ(rows.size(), 2);
        // The first page is the black-and-white one, stored as one-bit gray with CCITT
        // compression. The second is 8-bit RGB stored as JPEG.
        EXPECT_TRUE(rows[0].contains(QRegularExpression("gray\\s+1\\s+1\\s+ccitt"))) << rows[0].toStdString();
        EXPECT_TRUE(rows[1].contains(QRegularExpression("rgb\\s+3\\s+8\\s+jpeg"))) << rows[1].toStdString();
        EXPECT_TRUE(testsupport::runTool("pdftotext", {pdf, "-"}).out.contains("Harbour Street Trading"));
    }

    // Button 0 of the export alert is "New Document". It empties the document and returns to the
    // root screen.
    pages->alert()->dismissWithButtonIndex(0); // "New Document"
    ASSERT_TRUE(testsupport::runLoopUntil([&] { return top() == delegate->rootViewController().get(); }));
    settle();
    EXPECT_EQ(delegate->document().pageCount(), 0);
    EXPECT_TRUE(documentButton->isHidden());
}

} // namespace
