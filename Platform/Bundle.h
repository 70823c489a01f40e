#pragma once

#include <string>

namespace platform {

// Facts about the application as it was built.
class Bundle {
public:
    // The version the build system stamped into the program, e.g. "0.1.0".
    static std::string version();
};

} // namespace platform
