#pragma once

#include <string>

namespace platform {

// The per-user folder where the application keeps its own state: the XDG data
// folder ($XDG_DATA_HOME, by default ~/.local/share) followed by "Quillo".
// Built anew on every call, so a change of the environment takes effect at
// once (tests point it at a temporary folder that way). The folder is not
// created here; writers create it when they first need it.
std::string libraryDirectory();

} // namespace platform
