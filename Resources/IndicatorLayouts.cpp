/*
 * Builds the two overlay windows. A helper makes a dimmed window the size of the screen, with a
 * dark box centred in it that holds a bold white title. Each public function then adds its own
 * indicator to that box and returns the window with that indicator.
 */
#include "Resources/IndicatorLayouts.h"

#include "Platform/ActivityIndicatorView.h"
#include "Platform/Label.h"
#include "Platform/ProgressView.h"
#include "Platform/ScreenHost.h"
#include "Platform/Window.h"

namespace resources {
namespace {

constexpr platform::Size kScreen = platform::ScreenHost::kScreenSize;
constexpr platform::Size kBoxSize{240, 110};
// Dark enough behind white text over any photo, light or dark.
constexpr platform::Color kDim{0, 0, 0, 0.45f};
constexpr platform::Color kBoxColor{0.08f, 0.08f, 0.1f, 0.9f};

// The box is returned beside the window so that callers can add their indicator straight into it.
struct OverlayWindow {
    std::shared_ptr<platform::Window> window;
    std::shared_ptr<platform::View> box;
};

OverlayWindow overlayWindow(std::string title)
{
    auto window = std::make_shared<platform::Window>(platform::Rect{{0, 0}, kScreen});
    window->setBackgroundColor(kDim);
    // The box's origin is half the spare width and half the spare height, so the 240 x 110 box has
    // even margins on every side.
    auto box = std::make_shared<platform::View>(platform::Rect{
        {(kScreen.width - kBoxSize.width) / 2, (kScreen.height - kBoxSize.height) / 2}, kBoxSize});
    box->setBackgroundColor(kBoxColor);
    auto label = std::make_shared<platform::Label>(platform::Rect{{16, 18}, {kBoxSize.width - 32, 26}});
    label->setText(std::move(title));
    label->setFont(platform::Font::boldSystemFont(17));
    label->setTextColor(platform::Color::white());
    label->setTextAlignment(platform::TextAlignment::Center);
    box->addSubview(label);
    window->addSubview(box);
    return {window, box};
}

} // namespace

ProgressIndicatorLayout progressIndicatorLayout()
{
    auto overlay = overlayWindow("Processing…");
    // The bar sits 24 points in on each side (240 - 48 = 192 wide), below the title, whose bottom
    // edge is at y 44 (18 + 26).
    auto bar = std::make_shared<platform::ProgressView>(platform::Rect{{24, 66}, {kBoxSize.width - 48, 10}});
    overlay.box->addSubview(bar);
    return {overlay.window, bar};
}

ActivityIndicatorLayout activityIndicatorLayout()
{
    auto overlay = overlayWindow("Saving…");
    auto spinner = std::make_shared<platform::ActivityIndicatorView>(
        platform::Rect{{(kBoxSize.width - 32) / 2, 56}, {32, 32}});
    overlay.box->addSubview(spinner);
    return {overlay.window, spinner};
}

} // namespace resources
