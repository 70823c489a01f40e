#pragma once

#include "Platform/View.h"

#include <map>
#include <memory>
#include <string>
#include <string_view>

namespace resources {

// The objects a layout hands to its owner, by outlet name ("window",
// "progressView", ...). The owner takes the ones it knows; an outlet the
// layout does not supply is simply absent.
using Outlets = std::map<std::string, std::shared_ptr<platform::View>>;

// Builds a fresh copy of the layout of the given name; no outlets for an
// unknown name.
Outlets loadLayout(std::string_view name);

// The outlet of that name as the type the owner expects, or empty when it is
// missing or of another type.
template <typename T>
std::shared_ptr<T> outlet(const Outlets& outlets, const std::string& name)
{
    auto found = outlets.find(name);
    return found == outlets.end() ? nullptr : std::dynamic_pointer_cast<T>(found->second);
}

// The screen the overlay windows are laid out for, in points.
inline constexpr platform::Size kScreenSize{320, 480};

} // namespace resources
