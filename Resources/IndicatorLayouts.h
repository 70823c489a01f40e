#pragma once

#include "Resources/Layout.h"

namespace resources {

// "ProgressIndicator": a dark translucent box centred on the screen with a
// title and a bar. Outlets "window" (platform::Window) and "progressView"
// (platform::ProgressView).
Outlets progressIndicatorLayout();

// "WPActivityIndicator": the same box with a busy message and no value.
// Outlet "window" (platform::Window).
Outlets activityIndicatorLayout();

} // namespace resources
