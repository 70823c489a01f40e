/*
 * Tests the modal dialogs and the image picker on a ScreenHost. Alerts and action sheets take a
 * window at Alert level above the application's window, answer touches and keys, call back exactly
 * once after they have left the screen, and survive being destroyed while shown or from inside
 * their own callback. The image-picker tests replace the file chooser with a scripted one, so
 * picking, cancelling and refused files run without a real dialog. Helpers walk the view tree,
 * convert view frames to screen points and measure contrast in a rendered frame.
 */
#include "Platform/ActionSheet.h"
#include "Platform/AlertView.h"
#include "Platform/Animation.h"
#include "Platform/Button.h"
#include "Platform/Image.h"
#include "Platform/ImagePickerController.h"
#include "Platform/ImageView.h"
#include "Platform/Label.h"
#include "Platform/RunLoop.h"
#include "Platform/ScreenHost.h"
#include "Platform/Window.h"

#include "TestSupport.h"

#include <QCameraDevice>
#include <QMediaDevices>
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace {

using platform::ActionSheet;
using platform::AlertView;
using platform::Button;
using platform::Key;
using platform::Label;
using platform::Point;
using platform::Rect;
using platform::ScreenHost;
using platform::View;
using platform::Window;
using platform::WindowLevel;

// -- Helpers --------------------------------------------------------------------

template <typename T>
void collect(View& view, std::vector<T*>& found)
{
    // Each view is visited before its children, depth first, so results come in tree order;
    // labelTexts therefore lists an alert's title before its message.
    if (auto* match = dynamic_cast<T*>(&view))
        found.push_back(match);
    for (const auto& child : view.subviews())
        collect(*child, found);
}

template <typename T>
std::vector<T*> viewsOf(View& root)
{
    std::vector<T*> found;
    collect(root, found);
    return found;
}

std::vector<std::string> labelTexts(View& root)
{
    std::vector<std::string> texts;
    for (Label* label : viewsOf<Label>(root))
        texts.push_back(label->text());
    return texts;
}

// Returns the first button with that title, or nullptr; callers here dereference the result, so
// the title must exist.
Button* buttonTitled(View& root, const std::string& title)
{
    for (Button* button : viewsOf<Button>(root)) {
        if (button->title() == title)
            return button;
    }
    return nullptr;
}

// The frame of `view` in screen points.
Rect screenFrame(const View& view)
{
    const Rect b = view.bounds();
    // Converting to nullptr gives screen points; the optional result is dereferenced, so it must
    // be set for the views passed in.
    const Point topLeft = *view.convertPoint(b.origin, nullptr);
    const Point bottomRight = *view.convertPoint({b.origin.x + b.size.width, b.origin.y + b.size.height}, nullptr);
    // Width and height come from the two converted corners: a 100×40 view whose origin lands at
    // (10, 20) gives {{10, 20}, {100, 40}}.
    return {topLeft, {bottomRight.x - topLeft.x, bottomRight.y - topLeft.y}};
}

Point middle(const Rect& r)
{
    return {r.origin.x + r.size.width / 2, r.origin.y + r.size.height / 2};
}

void tap(ScreenHost& host, Point where)
{
    // Touch 0 goes down and up at the same point, which makes a tap with no movement.
    host.touchDown(0, where);
    host.touchUp(0, where);
}

std::shared_ptr<Window> applicationWindow()
{
    // A full-screen grey key window plays the application's own window underneath a dialog.
    auto window = std::make_shared<Window>(Rect{{0, 0}, ScreenHost::kScreenSize});
    window->setBackgroundColor({0.5f, 0.5f, 0.5f, 1});
    window->makeKeyAndVisible();
    return window;
}

Window* topAlertWindow(ScreenHost& host)
{
    // Only the last window counts, and only if it is at Alert level; otherwise the result is
    // nullptr.
    if (host.windows().empty() || host.windows().back()->windowLevel() != WindowLevel::Alert)
        return nullptr;
    return host.windows().back().get();
}

// Relative luminance as the web's contrast guidelines define it.
float luminance(QColor c)
{
    // Converts sRGB channel values to linear light before weighting them, so white gives 1 and
    // black gives 0.
    auto linear = [](float v) { return v <= 0.04045f ? v / 12.92f : std::pow((v + 0.055f) / 1.055f, 2.4f); };
    return 0.2126f * linear(c.redF()) + 0.7152f * linear(c.greenF()) + 0.0722f * linear(c.blueF());
}

// The contrast between the brightest and darkest pixels of `area` (points)
// of a frame rendered at two pixels a point.
float contrastIn(const QImage& frame, const Rect& area)
{
    float darkest = 1, brightest = 0;
    // The area is in points and the frame has two pixels per point, so both bounds are doubled: a
    // label at y 10 with height 20 covers pixel rows 20 to 59.
    for (int y = int(2 * area.origin.y); y < int(2 * (area.origin.y + area.size.height)); ++y) {
        for (int x = int(2 * area.origin.x); x < int(2 * (area.origin.x + area.size.width)); ++x) {
            const float l = luminance(frame.pixelColor(x, y));
            darkest = std::min(darkest, l);
            brightest = std::max(brightest, l);
        }
    }
    // The 0.05 offsets bound the ratio: white over black gives 1.05 / 0.05 = 21, and a flat area
    // gives 1.
    return (brightest + 0.05f) / (darkest + 0.05f);
}

// -- Alert ------------------------------------------------------------------------

TEST(AlertView, ShowsAboveEverythingAsTheKeyWindowAndTakesEveryTouch)
{
    ScreenHost host;
    auto below = applicationWindow();
    auto button = std::make_shared<Button>(Rect{{0, 0}, {320, 480}});
    int pressedBelow = 0;
    button->setAction([&] { ++pressedBelow; });
    below->addSubview(button);

    AlertView alert("This photo cannot be opened", "photo.jpg: not an image Quillo can read");
    EXPECT_FALSE(alert.isVisible());
    // The alert is shown, then the other window is made key, then the alert is shown again, to
    // check that it stays on top and gains no second window.
    alert.show();
    below->makeKeyAndVisible(); // a normal window made key later stays below
    alert.show();               // showing twice changes nothing
    // Exactly two windows: the application's and the alert's.
    ASSERT_EQ(host.windows().size(), 2u);
    EXPECT_EQ(host.windows().back(), alert.window());
    EXPECT_EQ(alert.window()->windowLevel(), WindowLevel::Alert);
    EXPECT_TRUE(alert.isVisible());
    EXPECT_EQ(alert.window()->frame(), (Rect{{0, 0}, ScreenHost::kScreenSize}));
    EXPECT_EQ(labelTexts(*alert.window()),
              (std::vector<std::string>{"This photo cannot be opened", "photo.jpg: not an image Quillo can read"}));

    // The corners are dimmed screen, not the alert's box: still the alert's.
    for (Point corner : {Point{2, 2}, Point{318, 478}}) {
        // Taps near the corners fall outside the alert's box; they must neither close the alert
        // nor reach the full-screen button below it.
        tap(host, corner);
        EXPECT_TRUE(alert.isVisible());
    }
    EXPECT_EQ(pressedBelow, 0);
}

TEST(AlertView, EveryWayOfDismissingHidesItThenCallsBackOnce)
{
    struct Case {
        const char* name;
        std::function<void(ScreenHost&, AlertView&)> dismiss;
    };
    const Case cases[] = {
        {"button", [](ScreenHost& host, AlertView& alert) {
             // Taps the middle of the alert's button, found by its title.
             tap(host, middle(screenFrame(*buttonTitled(*alert.window(), "Try Again"))));
         }},
        {"Return", [](ScreenHost& host, AlertView&) { EXPECT_TRUE(host.pressKey(Key::Return)); }},
        {"Escape", [](ScreenHost& host, AlertView&) { EXPECT_TRUE(host.pressKey(Key::Escape)); }},
        {"dismiss()", [](ScreenHost&, AlertView& alert) { alert.dismiss(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScreenHost host;
        auto below = applicationWindow();
        std::vector<std::string> seen;
        // The callback captures alert itself, so it can check that the alert is already hidden and
        // its window already gone from the host when it runs.
        AlertView alert("Title", "Message", "Try Again", [&] {
            // By now the alert is off the screen.
            seen.push_back(alert.isVisible() || alert.window()->screenHost() ? "called while shown" : "dismissed");
        });
        alert.show();
        c.dismiss(host, alert);
        EXPECT_EQ(seen, std::vector<std::string>{"dismissed"});
        EXPECT_EQ(host.windows(), std::vector<std::shared_ptr<Window>>{below});
        // After dismissal, no window is key, not even the one below.
        EXPECT_EQ(host.keyWindow(), nullptr);

        // Nothing more comes of presses after the alert has gone.
        host.pressKey(Key::Return);
        // A Return that reaches no alert and a second dismiss must not call back again.
        alert.dismiss();
        EXPECT_EQ(seen.size(), 1u);

        // Shown again, it works again.
        alert.show();
        host.pressKey(Key::Escape);
        EXPECT_EQ(seen.size(), 2u);
    }
}

TEST(AlertView, MayBeDestroyedWhileShownOrByItsOwnCallback)
{
    ScreenHost host;
    int calls = 0;
    auto alert = std::make_unique<AlertView>("Title", "Message", "OK", [&] { ++calls; });
    alert->show();
    // Holding the window keeps it alive past the alert, so a key can still be pressed into it.
    std::shared_ptr<Window> window = alert->window();
    alert.reset();
    EXPECT_TRUE(host.windows().empty()) << "the destructor takes the window away";
    EXPECT_FALSE(window->keyPressed(Key::Return)) << "a window that outlives its alert calls nothing";
    EXPECT_EQ(calls, 0);

    alert = std::make_unique<AlertView>("Title", "Message", "OK", [&] {
        ++calls;
        // Destroys the alert from inside its own callback; the tap must return without touching
        // the alert again.
        alert.reset();
    });
    alert->show();
    Button* button = buttonTitled(*alert->window(), "OK");
    tap(host, middle(screenFrame(*button)));
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(alert, nullptr);
    EXPECT_TRUE(host.windows().empty());
}

TEST(AlertView, LegibleOverAnyPhotoAndTheMessageWraps)
{
    const std::string longMessage =
        "/home/someone/Pictures/a rather long folder name/and a photo with a long name.jpg: "
        "the image is damaged or incomplete (Unable to read image data)";
    // White, black and yellow beneath the alert cover a light, a dark and a saturated backdrop.
    for (const QColor photoColour : {QColor(Qt::white), QColor(Qt::black), QColor(Qt::yellow)}) {
        SCOPED_TRACE(photoColour.name().toStdString());
        ScreenHost host;
        auto below = applicationWindow();
        QImage pixels(64, 96, QImage::Format_RGB32);
        pixels.fill(photoColour);
        auto photo = std::make_shared<platform::ImageView>(std::make_shared<const platform::Image>(pixels));
        photo->setFrame(below->bounds());
        below->addSubview(photo);

        AlertView alert("This photo cannot be opened", longMessage);
        alert.show();
        QImage frame;
        // Renders the whole screen at two pixels per point, the scale contrastIn assumes.
        host.render(frame, 2);
        const auto labels = viewsOf<Label>(*alert.window());
        ASSERT_EQ(labels.size(), 2u);
        for (Label* label : labels)
            EXPECT_GT(contrastIn(frame, screenFrame(*label)), 7.0f) << label->text();

        // The whole message has room: several lines, inside the screen.
        const Rect message = screenFrame(*labels[1]);
        // A height above three times the font size is more than one line could take, so the
        // message wrapped.
        EXPECT_GT(message.size.height, 3 * labels[1]->font().size);
        const Rect box = screenFrame(*labels[1]->superview());
        EXPECT_GE(box.origin.y, 0);
        // The alert's box, which is the message's parent, must fit vertically on the screen.
        EXPECT_LE(box.origin.y + box.size.height, ScreenHost::kScreenSize.height);
    }
}

// -- Action sheet ---------------------------------------------------------------------

class ActionSheetTest : public ::testing::Test {
public:
    // Members are built in declaration order, so host exists before any window, and sheet is built
    // last, after the vector its callback writes to; it is also destroyed first.
    ScreenHost host;
    std::shared_ptr<Window> below = applicationWindow();
    std::vector<int> dismissedWith;
    std::unique_ptr<ActionSheet> sheet = std::make_unique<ActionSheet>(
        "Cancel", "Delete Image", [this](int index) {
            // The sheet must already be off the screen when its callback runs.
            EXPECT_FALSE(sheet->isVisible()) << "the sheet is gone before the delegate hears";
            EXPECT_EQ(sheet->window()->screenHost(), nullptr);
            dismissedWith.push_back(index);
        });

    // Dereferences the result of buttonTitled, so the title must be on the sheet.
    Button& button(const std::string& title) { return *buttonTitled(*sheet->window(), title); }
};

TEST_F(ActionSheetTest, DestructiveRedButtonAboveCancelAtTheBottom)
{
    // The destructive title comes first at index 0, then cancel at index 1.
    EXPECT_EQ(sheet->buttonTitles(), (std::vector<std::string>{"Delete Image", "Cancel"}));
    EXPECT_EQ(sheet->destructiveButtonIndex(), 0);
    EXPECT_EQ(sheet->cancelButtonIndex(), 1);

    sheet->showInView(below.get());
    EXPECT_EQ(host.windows().back(), sheet->window());
    EXPECT_TRUE(sheet->window()->isKeyWindow());
    EXPECT_EQ(sheet->window()->windowLevel(), WindowLevel::Alert);

    const Rect destructive = screenFrame(button("Delete Image"));
    const Rect cancel = screenFrame(button("Cancel"));
    // The destructive button ends above the top of the cancel button, with one point of slack.
    EXPECT_LT(destructive.origin.y + destructive.size.height, cancel.origin.y + 1);
    // Cancel's bottom edge lies within 40 points of the screen's bottom.
    EXPECT_GT(cancel.origin.y + cancel.size.height, ScreenHost::kScreenSize.height - 40);
    const platform::Color red = button("Delete Image").tint();
    EXPECT_GT(red.red, 0.7f);
    EXPECT_LT(red.green, 0.3f);
    EXPECT_LT(red.blue, 0.3f);
}

TEST_F(ActionSheetTest, PanelRisesFromBelowTheScreen)
{
    double now = 0;
    // A frozen clock lets the panel's position be read at chosen times; now is a local, so the
    // clock is cleared before the test returns.
    platform::Animator::shared().setClock([&] { return now; });
    sheet->showInView(nullptr);
    View& panel = *button("Cancel").superview();
    const Point resting = panel.center();
    const float screenBottom = ScreenHost::kScreenSize.height;
    // The panel's top starts at or below the screen's bottom, with one point of slack.
    EXPECT_GE(panel.presentedCenter().y - panel.bounds().size.height / 2, screenBottom - 1) << "starts off the screen";
    now = 0.15;
    // No tick happens between these reads, so presented values follow the clock at the moment they
    // are read.
    EXPECT_GT(panel.presentedCenter().y, resting.y);
    EXPECT_LT(panel.presentedCenter().y, resting.y + panel.bounds().size.height);
    now = 0.31;
    EXPECT_EQ(panel.presentedCenter(), resting);
    // A tick lets the finished animation end before the clock that reads the local is removed.
    platform::Animator::shared().tick();
    platform::Animator::shared().setClock({});
}

TEST_F(ActionSheetTest, EachWayOutTellsTheDelegateOnce)
{
    struct Case {
        const char* name;
        std::function<void(ActionSheetTest&)> act;
        int expected;
    };
    const Case cases[] = {
        {"destructive button", [](ActionSheetTest& t) { tap(t.host, middle(screenFrame(t.button("Delete Image")))); }, 0},
        {"cancel button", [](ActionSheetTest& t) { tap(t.host, middle(screenFrame(t.button("Cancel")))); }, 1},
        {"Escape", [](ActionSheetTest& t) { EXPECT_TRUE(t.host.pressKey(Key::Escape)); }, 1},
        {"touch on the dimmed screen", [](ActionSheetTest& t) { tap(t.host, {160, 100}); }, 1},
        {"dismissWithButtonIndex(0)", [](ActionSheetTest& t) { t.sheet->dismissWithButtonIndex(0); }, 0},
        {"an index with no button", [](ActionSheetTest& t) { t.sheet->dismissWithButtonIndex(7); }, 1},
    };
    // Each way out is tried on a freshly shown sheet; every way except the destructive choice
    // reports cancel, index 1, including an index that has no button.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        dismissedWith.clear();
        sheet->showInView(below.get());
        // Captures any log lines a case writes.
        testsupport::LogCapture quiet;
        c.act(*this);
        EXPECT_EQ(dismissedWith, std::vector<int>{c.expected});
        EXPECT_EQ(host.windows(), std::vector<std::shared_ptr<Window>>{below});
        // Gone: more presses reach nothing.
        host.pressKey(Key::Escape);
        sheet->dismissWithButtonIndex(0);
        // Still one entry: an Escape and a dismiss after the sheet has gone reach no delegate.
        EXPECT_EQ(dismissedWith.size(), 1u);
    }
}

TEST_F(ActionSheetTest, PanelBackgroundAndReturnDoNotChoose)
{
    sheet->showInView(below.get());
    const Rect destructive = screenFrame(button("Delete Image"));
    // Between the two buttons, on the panel itself.
    tap(host, {destructive.origin.x + 20, destructive.origin.y + destructive.size.height + 4});
    // Return is not an answer on a sheet, so the key is reported as not handled.
    EXPECT_FALSE(host.pressKey(Key::Return));
    EXPECT_TRUE(dismissedWith.empty());
    EXPECT_TRUE(sheet->isVisible());
}

TEST_F(ActionSheetTest, GoesOnTheScreenOfTheViewAndSurvivesItsOwner)
{
    ScreenHost other;
    auto elsewhere = std::make_shared<Window>(Rect{{0, 0}, ScreenHost::kScreenSize});
    other.addWindow(elsewhere);
    auto view = std::make_shared<View>(Rect{{0, 0}, {10, 10}});
    elsewhere->addSubview(view);
    sheet->showInView(view.get());
    // The sheet's window goes to the host of the view it was shown in, not to the fixture's host.
    EXPECT_EQ(sheet->window()->screenHost(), &other);

    // The delegate drops the sheet as it hears of it.
    sheet = std::make_unique<ActionSheet>("Cancel", "Delete Image", [this](int index) {
        dismissedWith.push_back(index);
        // Destroys the sheet from inside its own callback.
        sheet.reset();
    });
    sheet->showInView(below.get());
    tap(host, {160, 100});
    EXPECT_EQ(dismissedWith, std::vector<int>{1});
    EXPECT_EQ(sheet, nullptr);

    // Destroyed while shown: the window goes with it.
    sheet = std::make_unique<ActionSheet>("Cancel", "Delete Image", [this](int index) { dismissedWith.push_back(index); });
    sheet->showInView(below.get());
    // Destroyed while shown: the window is removed and the delegate hears nothing.
    sheet.reset();
    EXPECT_EQ(host.windows(), std::vector<std::shared_ptr<Window>>{below});
    // Only the earlier 1 remains.
    EXPECT_EQ(dismissedWith.size(), 1u);
}

// -- Image picker -------------------------------------------------------------------------

using platform::ImagePickerController;
using platform::ImagePickerSourceType;

// Records which callback ran, the picked image, whether the picker was still presented during any
// callback, and whether every callback ran on the main thread.
struct RecordingDelegate : ImagePickerController::Delegate {
    std::vector<std::string> events;
    std::shared_ptr<const platform::Image> image;
    bool pickerWasOpen = false;
    bool onMainThread = true;

    void imagePickerDidFinishPickingImage(ImagePickerController& picker,
                                          std::shared_ptr<const platform::Image> picked) override
    {
        note(picker, "picked");
        image = std::move(picked);
    }
    void imagePickerDidCancel(ImagePickerController& picker) override { note(picker, "cancelled"); }

private:
    void note(ImagePickerController& picker, const char* what)
    {
        events.emplace_back(what);
        // Both flags are sticky: once true, pickerWasOpen stays true, and once false, onMainThread
        // stays false.
        pickerWasOpen = pickerWasOpen || picker.isPresented();
        onMainThread = onMainThread && platform::isMainThread();
    }
};

class ImagePickerTest : public ::testing::Test {
protected:
    ScreenHost host;
    std::shared_ptr<Window> below = applicationWindow();
    std::shared_ptr<RecordingDelegate> delegate = std::make_shared<RecordingDelegate>();
    std::shared_ptr<ImagePickerController> picker = ImagePickerController::create();
    // The answers the chooser gives in turn; past the end it cancels.
    std::vector<std::optional<std::string>> answers;
    // Counts calls to the chooser; its value before the increment picks which answer is given.
    int choices = 0;

    ImagePickerTest()
    {
        picker->setDelegate(delegate);
        // The scripted chooser answers at once; turns count from 0, so with one answer the second
        // call gets nullopt, which is a cancel.
        picker->setFileChooser([this](auto done) {
            const size_t turn = static_cast<size_t>(choices++);
            done(turn < answers.size() ? answers[turn] : std::nullopt);
        });
    }

    // Spins the loop until any callback has been recorded; returns false on timeout.
    bool heard() { return testsupport::runLoopUntil([&] { return !delegate->events.empty(); }); }
};

TEST_F(ImagePickerTest, LibraryIsAlwaysThereTheCameraOnlyWithADevice)
{
    EXPECT_TRUE(ImagePickerController::isSourceTypeAvailable(ImagePickerSourceType::PhotoLibrary));
    // Skips on machines with a camera, since the check below assumes there is none.
    if (!QMediaDevices::videoInputs().isEmpty())
        GTEST_SKIP() << "this machine has a camera";
    EXPECT_FALSE(ImagePickerController::isSourceTypeAvailable(ImagePickerSourceType::Camera));
}

TEST_F(ImagePickerTest, ChosenPhotoReachesTheDelegateAfterThePickerClosed)
{
    answers = {testsupport::fixturePath("v00_o6_c00_A4.jpg")};
    picker->present();
    // The chooser answered inside present, yet the delegate hears only later, from the run loop.
    EXPECT_TRUE(delegate->events.empty()) << "never inside present()";
    ASSERT_TRUE(heard());
    EXPECT_EQ(delegate->events, std::vector<std::string>{"picked"});
    EXPECT_FALSE(delegate->pickerWasOpen);
    EXPECT_TRUE(delegate->onMainThread);
    ASSERT_NE(delegate->image, nullptr);
    // The image keeps the file's orientation tag, and its size must be 1600×1200.
    EXPECT_EQ(delegate->image->orientation(), platform::ImageOrientation::Right) << "the tag is kept";
    EXPECT_EQ(delegate->image->size(), (platform::Size{1600, 1200}));
    EXPECT_FALSE(picker->isPresented());
}

TEST_F(ImagePickerTest, CancellingTellsTheDelegateOnce)
{
    // With no answers scripted, the chooser's first call gets nullopt.
    picker->present();
    ASSERT_TRUE(heard());
    // Another 30 ms gives a duplicate cancel the chance to show.
    testsupport::runLoopUntil([] { return false; }, std::chrono::milliseconds(30));
    EXPECT_EQ(delegate->events, std::vector<std::string>{"cancelled"});
    EXPECT_FALSE(delegate->pickerWasOpen);
    EXPECT_FALSE(picker->isPresented());
}

TEST_F(ImagePickerTest, RefusedFileSaysWhyAndTheChoiceComesBack)
{
    struct Case {
        const char* file;
        const char* reasonPart;
    };
    const Case cases[] = {
        {"not-an-image.jpg", "not an image"},
        {"truncated.jpg", "damaged or incomplete"},
        {"huge-30000x30000.png", "megapixel limit"},
        {"missing.jpg", "no such file"},
    };
    testsupport::LogCapture quiet;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        delegate->events.clear();
        choices = 0;
        // A refused file, then a good one: choices starts from 0, so the first call gets the bad
        // file and the second gets the good one.
        answers = {testsupport::fixturePath(c.file), testsupport::fixturePath("c00_A4.jpg")};
        picker->present();

        // The refusal alert is up right after present, with no loop run, because the scripted
        // chooser answers at once.
        Window* alert = topAlertWindow(host);
        ASSERT_NE(alert, nullptr);
        EXPECT_TRUE(alert->isKeyWindow());
        const auto texts = labelTexts(*alert);
        ASSERT_EQ(texts.size(), 2u);
        EXPECT_EQ(texts[0], "This photo cannot be opened");
        EXPECT_NE(texts[1].find(c.file), std::string::npos) << texts[1];
        EXPECT_NE(texts[1].find(c.reasonPart), std::string::npos) << texts[1];
        // Running the loop briefly must deliver nothing: the refusal keeps the picker open and the
        // chooser is not asked again.
        testsupport::runLoopUntil([] { return false; }, std::chrono::milliseconds(20));
        EXPECT_TRUE(delegate->events.empty());
        EXPECT_TRUE(picker->isPresented());
        EXPECT_EQ(choices, 1);

        // Return dismisses the alert; the file choice then comes back, and the second answer is
        // picked.
        host.pressKey(Key::Return);
        ASSERT_TRUE(heard());
        EXPECT_EQ(choices, 2) << "the file choice came back";
        EXPECT_EQ(delegate->events, std::vector<std::string>{"picked"});
        EXPECT_EQ(host.windows(), std::vector<std::shared_ptr<Window>>{below});
    }
}

TEST_F(ImagePickerTest, DismissedOrAbandonedPickersCallNobody)
{
    // A chooser that answers later, and one answer too many.
    std::function<void(std::optional<std::string>)> pending;
    // Keeps the chooser's callback so the test can answer whenever it likes; each present replaces
    // it.
    picker->setFileChooser([&](auto done) { pending = done; });

    picker->present();
    EXPECT_TRUE(picker->isPresented());
    picker->dismiss();
    EXPECT_FALSE(picker->isPresented());
    // An answer that arrives after dismiss must reach no delegate.
    pending(testsupport::fixturePath("c00_A4.jpg"));

    // A delegate that has gone away is not called.
    picker->present();
    // The delegate is gone before either answer arrives, and the second answer is one more than
    // the picker asked for.
    delegate.reset();
    pending(testsupport::fixturePath("c00_A4.jpg"));
    pending(std::nullopt);
    EXPECT_FALSE(picker->isPresented());

    // Dismissing while the refusal is up takes the alert away too.
    auto second = std::make_shared<RecordingDelegate>();
    picker->setDelegate(second);
    picker->present();
    testsupport::LogCapture quiet;
    // A refused file brings up the alert while the picker stays presented.
    pending(testsupport::fixturePath("not-an-image.jpg"));
    ASSERT_NE(topAlertWindow(host), nullptr);
    // Dismissing the picker removes the refusal alert as well.
    picker->dismiss();
    EXPECT_EQ(topAlertWindow(host), nullptr);

    testsupport::runLoopUntil([] { return false; }, std::chrono::milliseconds(30));
    // Nothing reached the second delegate, even after the loop ran.
    EXPECT_TRUE(second->events.empty());
}

TEST_F(ImagePickerTest, WithoutWidgetsTheDialogIsACancel)
{
    // With an empty chooser the picker must handle the choice itself; here that ends in a cancel
    // and a log line that mentions the file dialog.
    picker->setFileChooser({});
    testsupport::LogCapture log;
    picker->present();
    ASSERT_TRUE(heard());
    EXPECT_EQ(delegate->events, std::vector<std::string>{"cancelled"});
    ASSERT_FALSE(log.lines().empty());
    EXPECT_NE(log.lines().front().find("file dialog"), std::string::npos) << log.lines().front();
}

TEST_F(ImagePickerTest, CameraWithoutADeviceGivesAnAlertThenCancels)
{
    if (!QMediaDevices::videoInputs().isEmpty())
        GTEST_SKIP() << "this machine has a camera";
    testsupport::LogCapture quiet;
    // With a camera source and no device, the picker shows an alert and sends the cancel only
    // after the alert is dismissed.
    picker->setSourceType(ImagePickerSourceType::Camera);
    picker->present();
    Window* alert = topAlertWindow(host);
    ASSERT_NE(alert, nullptr);
    EXPECT_EQ(labelTexts(*alert).front(), "The camera cannot be used");
    EXPECT_TRUE(picker->isPresented());

    // Escape dismisses the alert; only then is the cancel delivered and the picker closed.
    host.pressKey(Key::Escape);
    ASSERT_TRUE(heard());
    EXPECT_EQ(delegate->events, std::vector<std::string>{"cancelled"});
    EXPECT_FALSE(picker->isPresented());
    EXPECT_EQ(topAlertWindow(host), nullptr);
}

} // namespace
