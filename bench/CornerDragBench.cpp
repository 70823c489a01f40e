// One corner dragged on the corner selection view over a 12-megapixel photo,
// magnified 2x, one point per frame; each frame rendered at two pixels a
// point into the screen host's backing image, as a HiDPI window paints it.
//
//   ./build/bench/CornerDragBench [FRAMES]      (default 300)
//
// Prints one JSON line: {"frames": N, "median_ms": M, "max_ms": X}. The
// one-time costs before the drag (loading the photo, the first frames that
// make the display copies) go to standard error.
#include "Classes/DetailView.h"
#include "Platform/Animation.h"
#include "Platform/ImageView.h"
#include "Platform/Log.h"
#include "Platform/ScreenHost.h"
#include "Platform/Window.h"

#include <QGuiApplication>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

double millisecondsSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const int frames = argc > 1 ? std::max(1, std::atoi(argv[1])) : 300;
    platform::setLogToStandardError(false);

    auto start = std::chrono::steady_clock::now();
    std::string error;
    auto photo = platform::Image::load(QUILLO_BENCH_DATA "/letter-4032x3024-exif6.jpg", &error);
    if (!photo) {
        std::fprintf(stderr, "CornerDragBench: %s\n", error.c_str());
        return 1;
    }
    std::fprintf(stderr, "photo loaded: %.1f ms\n", millisecondsSince(start));

    // The screen as the application lays it out: a title strip, and the
    // corner selection view in the clipping content area below it.
    platform::ScreenHost host;
    auto window = std::make_shared<platform::Window>(platform::Rect{{0, 0}, platform::ScreenHost::kScreenSize});
    window->setBackgroundColor({0.5f, 0.5f, 0.5f, 1});
    auto strip = std::make_shared<platform::View>(platform::Rect{{0, 0}, {320, 60}});
    strip->setBackgroundColor({0.26f, 0.33f, 0.43f, 1});
    window->addSubview(strip);
    auto content = std::make_shared<platform::View>(platform::Rect{{0, 60}, {320, 420}});
    content->setClipsToBounds(true);
    auto view = std::make_shared<DetailView>(photo, platform::Rect{{0, 0}, {320, 420}});
    content->addSubview(view);
    window->addSubview(content);
    window->makeKeyAndVisible();

    // Animations are stepped by hand: the drag starts with the magnifier and
    // the header fade finished.
    double now = 0;
    platform::Animator::shared().setClock([&now] { return now; });
    QImage backing;
    start = std::chrono::steady_clock::now();
    host.render(backing, 2);
    std::fprintf(stderr, "first frame (display copy of the photo): %.1f ms\n", millisecondsSince(start));

    const platform::Point corner = view->dv()->points()[0];
    platform::Point finger{corner.x + view->scanImageView()->frame().origin.x, corner.y + 60};
    host.touchDown(1, finger);
    now += 1;
    platform::Animator::shared().tick();
    start = std::chrono::steady_clock::now();
    host.render(backing, 2); // the magnified size, drawn from the copy in hand
    host.render(backing, 2); // the size held: the magnified copy is made
    std::fprintf(stderr, "first two magnified frames (magnified display copy): %.1f ms\n",
                 millisecondsSince(start));

    std::vector<double> times;
    times.reserve(static_cast<std::size_t>(frames));
    for (int i = 0; i < frames; ++i) {
        // Down and to the right, onto the page, one point a frame.
        finger.x += (i / 100) % 2 == 0 ? 1.0f : -1.0f;
        finger.y += 1.0f;
        if (finger.y > 470)
            finger.y = 100;
        start = std::chrono::steady_clock::now();
        host.touchMove(1, finger);
        host.render(backing, 2);
        times.push_back(millisecondsSince(start));
    }
    host.touchUp(1, finger);
    std::fprintf(stderr, "display copies made: %d\n", view->scanImageView()->copiesMade());

    std::vector<double> sorted = times;
    std::sort(sorted.begin(), sorted.end());
    const double median = sorted[sorted.size() / 2];
    std::printf("{\"frames\": %d, \"median_ms\": %.3f, \"max_ms\": %.3f}\n", frames, median, sorted.back());
    return 0;
}
