#pragma once

#include "Platform/Color.h"

#include <memory>

namespace platform {
class Button;
class View;
} // namespace platform

// The layouts of the application's screens. Each builds a fresh copy of its
// views and hands its owner the ones it connects, by type. A screen whose view
// is of its own class makes that view and hands it in to be filled: the
// layouts know views of the platform only.
namespace resources {

// The about page's background.
inline constexpr platform::Color kFlipsideBackgroundColor{0.11f, 0.12f, 0.14f, 1};

// The root screen's own view (320 x 480 points, the whole screen) with the
// info button in its lower right corner.
struct RootViewLayout {
    std::shared_ptr<platform::View> view;
    std::shared_ptr<platform::Button> infoButton;
};
RootViewLayout rootViewLayout();

// "MainView": fills `into` (the whole screen, 320 x 480 points) with the
// product's name, a line on what it does, the two large buttons that start a
// scan, and below them the (hidden) button to the open document's pages.
struct MainViewLayout {
    std::shared_ptr<platform::Button> captureButton;
    std::shared_ptr<platform::Button> importButton;
    std::shared_ptr<platform::Button> documentButton;
};
MainViewLayout mainViewLayout(const std::shared_ptr<platform::View>& into);

// "FlipsideView": fills `into` (the whole screen) with the about page below
// its 44-point bar, with the buttons to the maker's and the product's web
// sites.
struct FlipsideViewLayout {
    std::shared_ptr<platform::Button> makerButton;
    std::shared_ptr<platform::Button> productButton;
};
FlipsideViewLayout flipsideViewLayout(const std::shared_ptr<platform::View>& into);

} // namespace resources
