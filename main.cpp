#include "Classes/QuilloIPhoneAppDelegate.h"
#include "Platform/AlertView.h"
#include "Platform/Application.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

namespace {

constexpr const char* kUsage =
    "Usage: quillo [PHOTO]\n"
    "\n"
    "Scans a photo of a paper page into an upright, high-contrast page on white.\n"
    "Take or import a photo on the first screen (or name one here, or drop one on\n"
    "the window), drag the four corners onto the page under a 2x magnifier, press\n"
    "Process, then Save the page to the Quillo folder of your pictures, or delete it.\n"
    "\n"
    "Environment:\n"
    "  QUILLO_ANALYTICS_URL   where usage reports go; empty turns analytics off\n";

} // namespace

int main(int argc, char** argv)
{
    // Arguments are read before any window system is needed: --help and a
    // malformed command line work with or without a display.
    std::string photoPath;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            std::fputs(kUsage, stdout);
            return 0;
        }
        if (!photoPath.empty()) {
            std::fprintf(stderr, "quillo: give at most one photo (see quillo --help)\n");
            return 2;
        }
        photoPath = arg;
    }

    int qtArgc = 1;
    platform::Application application(qtArgc, argv);
    auto delegate = std::make_shared<QuilloIPhoneAppDelegate>();
    application.launch(delegate);
    if (!photoPath.empty()) {
        // The photo opens as a dropped one does. The file manager starts us
        // without a terminal, so one that cannot be opened is refused on the
        // first screen with an alert saying why, and the application stays;
        // the same reason is one line on standard error for a terminal.
        delegate->openPhotoFile(photoPath);
        if (const auto& refusal = delegate->refusal())
            std::fprintf(stderr, "quillo: %s\n", refusal->message().c_str());
    }
    return application.exec();
}
