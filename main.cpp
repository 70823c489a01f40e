#include "Classes/DetailView.h"
#include "Platform/Image.h"
#include "Platform/Label.h"
#include "Platform/ScreenHost.h"
#include "Platform/Window.h"

#include <QGuiApplication>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

namespace {

constexpr const char* kUsage =
    "Usage: quillo [PHOTO]\n"
    "\n"
    "Shows PHOTO (JPEG, PNG and the other formats Qt reads; its EXIF orientation\n"
    "honoured) on the corner selection screen: drag the four corners onto the\n"
    "page with the mouse, under a 2x magnifier. Closing the window quits.\n";

// The screen area below the title strip, in points.
constexpr platform::Rect kContentArea{{0, 60}, {320, 420}};

// FIXME: the navigation controller and its bar replace this strip when the
// application's screens arrive; until then it carries the screen's title.
std::shared_ptr<platform::View> titleStrip(const std::string& title)
{
    auto strip = std::make_shared<platform::View>(platform::Rect{{0, 0}, {320, kContentArea.origin.y}});
    strip->setBackgroundColor({0.26f, 0.33f, 0.43f, 1});
    auto label = std::make_shared<platform::Label>(strip->bounds());
    label->setText(title);
    label->setFont(platform::Font::boldSystemFont(20));
    label->setTextColor(platform::Color::white());
    label->setTextAlignment(platform::TextAlignment::Center);
    strip->addSubview(label);
    return strip;
}

} // namespace

int main(int argc, char** argv)
{
    QGuiApplication app(argc, argv);
    const QStringList arguments = QGuiApplication::arguments();
    if (arguments.size() > 1 && (arguments[1] == "--help" || arguments[1] == "-h")) {
        std::fputs(kUsage, stdout);
        return 0;
    }
    if (arguments.size() > 2) {
        std::fprintf(stderr, "quillo: give at most one photo (see quillo --help)\n");
        return 2;
    }

    std::shared_ptr<const platform::Image> photo;
    if (arguments.size() == 2) {
        // The raw argument keeps the bytes of a file name that is not UTF-8.
        std::string error;
        photo = platform::Image::load(argv[argc - 1], &error);
        if (!photo) {
            std::fprintf(stderr, "quillo: %s\n", error.c_str());
            return 1;
        }
    }

    platform::ScreenHost host;
    auto window = std::make_shared<platform::Window>(platform::Rect{{0, 0}, platform::ScreenHost::kScreenSize});
    window->setBackgroundColor({0.5f, 0.5f, 0.5f, 1});
    window->addSubview(titleStrip("Select Document"));
    if (photo) {
        // The content area clips, so the magnified photo never covers the strip.
        auto content = std::make_shared<platform::View>(kContentArea);
        content->setClipsToBounds(true);
        content->addSubview(std::make_shared<DetailView>(photo, platform::Rect{{0, 0}, kContentArea.size}));
        window->addSubview(content);
    } else {
        // FIXME: the root screen with its capture and import buttons comes
        // with the application's screens; until then the photo is named on
        // the command line.
        auto hint = std::make_shared<platform::Label>(platform::Rect{{20, 180}, {280, 120}});
        hint->setText("Start Quillo with a photo to scan: quillo PHOTO");
        hint->setFont(platform::Font::systemFont(18));
        hint->setTextColor(platform::Color::white());
        hint->setTextAlignment(platform::TextAlignment::Center);
        hint->setNumberOfLines(0);
        window->addSubview(hint);
    }
    window->makeKeyAndVisible();
    host.show();
    return app.exec();
}
