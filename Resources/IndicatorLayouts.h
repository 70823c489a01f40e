#pragma once

#include <memory>

namespace platform {
class ActivityIndicatorView;
class ProgressView;
class Window;
} // namespace platform

// The layouts of the overlay windows: each builds a fresh copy of its views
// and hands its owner the ones it connects, by type.
namespace resources {

// "ProgressIndicator": a full-screen window that dims what is below it and
// takes its touches, with a dark box in the middle holding a title and a bar.
struct ProgressIndicatorLayout {
    std::shared_ptr<platform::Window> window;
    std::shared_ptr<platform::ProgressView> progressView;
};
ProgressIndicatorLayout progressIndicatorLayout();

// "WPActivityIndicator": the same window with a turning spinner and a busy
// message, and no value.
struct ActivityIndicatorLayout {
    std::shared_ptr<platform::Window> window;
    std::shared_ptr<platform::ActivityIndicatorView> activityView;
};
ActivityIndicatorLayout activityIndicatorLayout();

} // namespace resources
