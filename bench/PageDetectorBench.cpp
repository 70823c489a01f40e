// Page detection on photos with known corners: how often the page is found
// right (overlap with the true page, intersection over union, at least 0.95,
// or the threshold --right gives the folders after it),
// how often a wrong shape is given as found (overlap below 0.5), the mean
// overlap, and the time per photo beyond decoding, one at a time and two
// photos at once on two threads.
//
//   PageDetectorBench [--generated N] [--draw DIR] [[--right IOU] FOLDER...]
//
// Each FOLDER holds photos and a cases.json listing them with their true
// corners ("cases": [{"image": ..., "corners": [[x, y] x 4]}]). --generated N
// adds N made-up hard photos (tests/Classes/PagePhotos.h) of 1600 x 1200 or
// 1200 x 1600 pixels, and three of each kind of made-up photo like the real
// ones the hard ones did not stand for; 60 by default, 0 for none. --draw writes each photo
// reduced, with the true page in green and the one found in red. Corners
// marked by hand on real photos are good to about 1% of the diagonal, so
// those are counted right from an overlap of 0.90 (--right 0.90).
#include "Classes/PageDetector.h"
#include "BenchSupport.h"
#include "Platform/Image.h"
#include "tests/Classes/PagePhotos.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPainter>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

using bench::median;
using bench::seconds;

struct Case {
    std::string name;
    std::shared_ptr<const platform::Image> photo;
    platform::Quad truth;
};

// The least overlap counted right, unless --right says otherwise.
constexpr double kRight = 0.95;

struct Set {
    std::string name;
    std::vector<Case> cases;
    double right = kRight; // the least overlap counted right
};

bool loadFolder(const std::string& folder, Set& set)
{
    QFile file(QString::fromStdString(folder + "/cases.json"));
    if (!file.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "%s/cases.json: cannot be read\n", folder.c_str());
        return false;
    }
    const QJsonArray cases = QJsonDocument::fromJson(file.readAll()).object().value("cases").toArray();
    set.name = folder;
    for (const auto& entry : cases) {
        const QJsonObject c = entry.toObject();
        Case one;
        one.name = c.value("image").toString().toStdString();
        std::string error;
        one.photo = platform::Image::load(folder + "/" + one.name, &error);
        if (!one.photo) {
            std::fprintf(stderr, "%s\n", error.c_str());
            return false;
        }
        const QJsonArray corners = c.value("corners").toArray();
        for (int i = 0; i < 4; ++i)
            one.truth[std::size_t(i)] = {float(corners[i].toArray()[0].toDouble()),
                                         float(corners[i].toArray()[1].toDouble())};
        set.cases.push_back(std::move(one));
    }
    return true;
}

Set generatedSet(int count)
{
    Set set;
    set.name = "generated hard photos";
    for (int i = 0; i < count; ++i) {
        const pagephotos::Recipe recipe = pagephotos::Recipe::hard(std::uint32_t(1000 + i));
        pagephotos::Photo made = pagephotos::make(recipe);
        Case one;
        one.name = std::to_string(1000 + i) + "-" + recipe.describe();
        one.photo = std::make_shared<const platform::Image>(std::move(made.pixels));
        one.truth = made.corners;
        set.cases.push_back(std::move(one));
    }
    return set;
}

// Made-up photos of what real photos showed and the hard ones lacked: a
// blank sheet, print to the edges, a note, a page filling the photo or
// running off it, slips beside the page, a book's shadow on a red cloth, an
// identity card printed to its edges, a booklet on a desk or bent in a hand, a
// receipt in a plastic sleeve; three of each kind.
Set realLikeSet()
{
    Set set;
    set.name = "generated real-like photos";
    using Kind = pagephotos::Recipe::Kind;
    for (int kind = 0; kind < int(Kind::Count); ++kind) {
        for (std::uint32_t seed = 0; seed < 3; ++seed) {
            const std::uint32_t at = 2000 + 10 * std::uint32_t(kind) + seed;
            const pagephotos::Recipe recipe = pagephotos::Recipe::realLike(Kind(kind), at);
            pagephotos::Photo made = pagephotos::make(recipe);
            Case one;
            one.name = std::to_string(recipe.seed) + "-" + recipe.describe();
            one.photo = std::make_shared<const platform::Image>(std::move(made.pixels));
            one.truth = made.corners;
            set.cases.push_back(std::move(one));
        }
    }
    return set;
}

void draw(const Case& c, const std::optional<DetectedPage>& found, const std::string& dir)
{
    const platform::Size size = c.photo->size();
    const float s = 800.0f / std::max(size.width, size.height);
    QImage picture = c.photo->displayCopy(QSize(int(size.width * s), int(size.height * s)));
    QPainter painter(&picture);
    painter.setRenderHint(QPainter::Antialiasing);
    auto outline = [&](const platform::Quad& q, QColor colour) {
        painter.setPen(QPen(colour, 2));
        QPolygonF polygon;
        for (const auto& p : q)
            polygon << QPointF(p.x * s, p.y * s);
        painter.drawPolygon(polygon);
        painter.drawEllipse(polygon[0], 5, 5);
    };
    outline(c.truth, Qt::green);
    if (found)
        outline(found->corners, Qt::red);
    painter.end();
    std::string name = c.name;
    std::replace(name.begin(), name.end(), '/', '_');
    picture.save(QString::fromStdString(dir + "/" + name + ".jpg"), "jpg", 85);
}

void evaluate(const Set& set, const std::string& drawDir)
{
    int right = 0;
    int rightStrict = 0; // at the usual 0.95, for comparison
    int wrong = 0;
    int missed = 0;
    double sumOverlap = 0;
    std::vector<double> times;
    std::printf("\n%s: %zu photos\n", set.name.c_str(), set.cases.size());
    for (const Case& c : set.cases) {
        // Three runs, the median kept: the first one pays for cold caches.
        std::vector<double> runs;
        std::optional<DetectedPage> found;
        for (int r = 0; r < 3; ++r) {
            const auto start = std::chrono::steady_clock::now();
            found = PageDetector::detect(*c.photo, bench::cores());
            runs.push_back(seconds(start));
        }
        times.push_back(median(runs));
        const double iou = found ? pagephotos::overlap(found->corners, c.truth) : 0;
        sumOverlap += iou;
        const char* verdict = !found ? "not found" : iou >= set.right ? "right" : iou < 0.5 ? "WRONG" : "rough";
        if (!found)
            ++missed;
        else if (iou >= set.right)
            ++right;
        else if (iou < 0.5)
            ++wrong;
        if (found && iou >= kRight)
            ++rightStrict;
        std::printf("  %-44s %-9s IoU %.4f  confidence %.2f  %5.1f ms\n", c.name.c_str(), verdict, iou,
                    found ? found->confidence : 0.0f, times.back() * 1e3);
        if (!drawDir.empty())
            draw(c, found, drawDir);
    }
    const double n = double(std::max<std::size_t>(1, set.cases.size()));
    std::printf("  found right (IoU >= %.2f) %.1f%%, confidently wrong %.1f%%, not found %.1f%%, mean IoU %.4f, "
                "median %.1f ms, slowest %.1f ms\n",
                set.right, 100 * right / n, 100 * wrong / n, 100 * missed / n, sumOverlap / n, median(times) * 1e3,
                *std::max_element(times.begin(), times.end()) * 1e3);
    if (set.right != kRight)
        std::printf("  found right at IoU >= %.2f: %.1f%%\n", kRight, 100 * rightStrict / n);
}

// Photos per second through `threads` threads taking photos from one list.
double throughput(const std::vector<const Case*>& all, int threads)
{
    std::atomic<std::size_t> next{0};
    const auto start = std::chrono::steady_clock::now();
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t) {
        workers.emplace_back([&] {
            // Each searching thread counts on the cores, as the application's
            // queues do.
            const platform::WorkerPool::Busy busy(bench::cores());
            for (std::size_t i = next++; i < all.size(); i = next++)
                PageDetector::detect(*all[i]->photo, bench::cores());
        });
    }
    for (auto& worker : workers)
        worker.join();
    return double(all.size()) / seconds(start);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    int generated = 60;
    std::string drawDir;
    double right = kRight;
    std::vector<Set> sets;
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--generated") && i + 1 < argc) {
            generated = std::max(0, std::atoi(argv[++i]));
        } else if (!std::strcmp(argv[i], "--draw") && i + 1 < argc) {
            drawDir = argv[++i];
            QDir().mkpath(QString::fromStdString(drawDir));
        } else if (!std::strcmp(argv[i], "--right") && i + 1 < argc) {
            right = std::atof(argv[++i]);
            if (!(right > 0 && right <= 1)) {
                std::fprintf(stderr, "--right takes an overlap above 0 and at most 1\n");
                return 1;
            }
        } else {
            Set set;
            set.right = right;
            if (!loadFolder(argv[i], set))
                return 1;
            sets.push_back(std::move(set));
        }
    }
    if (generated > 0) {
        sets.insert(sets.begin(), realLikeSet());
        sets.insert(sets.begin(), generatedSet(generated));
    }

    std::vector<const Case*> all;
    for (const Set& set : sets) {
        evaluate(set, drawDir);
        for (const Case& c : set.cases)
            all.push_back(&c);
    }
    if (all.empty())
        return 0;
    const double one = throughput(all, 1);
    const double two = throughput(all, 2);
    std::printf("\nthroughput over %zu photos: one thread %.1f photos/s, two threads %.1f photos/s (%.2f x)\n",
                all.size(), one, two, two / one);
    return 0;
}
