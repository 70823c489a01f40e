#pragma once

#include <string>

namespace platform {

// Facts about the machine the application runs on, as texts for reports.
class Device {
public:
    // A random identifier made the first time it is asked for and kept in the
    // Library directory, so it stays the same for this installation and user
    // but says nothing about the hardware. Safe to call from any thread.
    static std::string uniqueIdentifier();

    // The kind of machine, e.g. "x86_64 PC".
    static std::string model();

    // The operating system's version: the distribution's version when it
    // states one, else the kernel release.
    static std::string systemVersion();
};

} // namespace platform
