#include "Classes/QuilloIPhoneAppDelegate.h"
#include "Platform/Application.h"
#include "Platform/Image.h"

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
    // Arguments are read, and the photo opened, before any window system is
    // needed: a bad photo is one line and exit status 1, with or without a
    // display.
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
    std::shared_ptr<const platform::Image> photo;
    if (!photoPath.empty()) {
        std::string error;
        photo = platform::Image::load(photoPath, &error);
        if (!photo) {
            std::fprintf(stderr, "quillo: %s\n", error.c_str());
            return 1;
        }
    }

    int qtArgc = 1;
    platform::Application application(qtArgc, argv);
    auto delegate = std::make_shared<QuilloIPhoneAppDelegate>();
    application.launch(delegate);
    delegate->openPhoto(std::move(photo));
    return application.exec();
}
