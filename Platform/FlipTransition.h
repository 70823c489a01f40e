#pragma once

#include "Platform/View.h"

#include <functional>

namespace platform {

// Runs `changes` (which swap what `view` shows) and turns `view` over like a
// card, flipping from the left, over `duration` seconds: the old face turns
// away, the new one turns in.
void flipTransition(View& view, double duration, const std::function<void()>& changes);

} // namespace platform
