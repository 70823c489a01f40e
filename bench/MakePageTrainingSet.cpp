// Writes made-up photos of pages (tests/Classes/PagePhotos.h) with the page's
// outline, to train the page model (scripts/page-model/train.py):
//
//   MakePageTrainingSet DIR [--count N] [--first SEED]
//
// Each photo is drawn with its recipe at random over every desk, paper,
// print and place the made-up photos know (and about one in fifty with no page),
// JPEG-compressed at a random quality, reduced the way the page search
// reduces a photo, and stored as the model sees it: DIR/photos.u8 holds N
// photos of kModelSide x kModelSide x 3 bytes (R, G, B, row by row), and
// DIR/masks.u8 N masks of kModelSide x kModelSide bytes (255 on the page, partly
// covered pixels in between). Seeds run from --first (100000 by default, far
// from the seeds the tests and the benchmark draw). Exits 1 with one line
// when the files cannot be written, 2 on a malformed command line.
#include "Classes/PageModel.h"
#include "tests/Classes/PagePhotos.h"

#include "Platform/Image.h"

#include <QCoreApplication>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using pagephotos::Recipe;

// A recipe drawn over everything the made-up photos can show.
Recipe anyRecipeAtFullSize(std::uint32_t seed)
{
    std::mt19937 random(seed * 7919u + 17u);
    auto uniform = [&](float a, float b) { return std::uniform_real_distribution<float>(a, b)(random); };
    const float pick = uniform(0, 1);
    if (pick < 0.4f)
        return Recipe::hard(seed);
    if (pick < 0.7f) {
        // Not the booklets nor the sleeve: trained on them as well (12000
        // photos, 45 minutes), the model merged a hand and a sheet beside the
        // page into it and found fewer real pages.
        const int learned = int(Recipe::Kind::BookletOnDesk);
        const auto kind = Recipe::Kind(int(uniform(0, float(learned) - 0.001f)));
        return Recipe::realLike(kind, seed);
    }
    Recipe r = Recipe::hard(seed);
    r.desk = pagephotos::Desk(int(uniform(0, float(int(pagephotos::Desk::Count)) - 0.001f)));
    r.paper = pagephotos::Paper(int(uniform(0, float(int(pagephotos::Paper::Count)) - 0.001f)));
    r.print = pagephotos::Print(int(uniform(0, 2.999f)));
    const float place = uniform(0, 1);
    r.place = place < 0.75f ? pagephotos::Place::Inside : place < 0.88f ? pagephotos::Place::Fills : pagephotos::Place::OffBottom;
    if (r.place == pagephotos::Place::Fills) {
        r.fill = uniform(0.55f, 0.75f);
        r.turn = uniform(-4, 4);
    } else if (r.place == pagephotos::Place::OffBottom) {
        r.fill = uniform(0.25f, 0.45f);
        r.turn = uniform(-10, 10);
    }
    r.slips = uniform(0, 1) < 0.2f ? 1 + int(uniform(0, 1.999f)) : 0;
    r.thick = uniform(0, 1) < 0.15f;
    r.thumb = uniform(0, 1) < 0.4f;
    r.page = uniform(0, 1) > 0.07f;
    return r;
}

// The model sees a photo reduced to a few hundredths of its side, so half
// the size draws the same at a quarter of the cost.
Recipe anyRecipe(std::uint32_t seed)
{
    Recipe r = anyRecipeAtFullSize(seed);
    r.width /= 2;
    r.height /= 2;
    // A hand holding the page, on any kind of photo.
    r.hand = r.page && (seed * 2654435761u) % 100 < 15;
    return r;
}

struct Sample {
    std::vector<std::uint8_t> photo; // kModelSide x kModelSide x 3, RGB
    std::vector<std::uint8_t> mask;  // kModelSide x kModelSide
};

Sample makeSample(std::uint32_t seed)
{
    const Recipe recipe = anyRecipe(seed);
    const pagephotos::Photo made = pagephotos::make(recipe);
    // A phone's JPEG, from good to poor.
    std::mt19937 random(seed);
    const int quality = 35 + int(std::uniform_real_distribution<float>(0, 60)(random));
    QImage pixels;
    pixels.loadFromData(platform::encodeJpeg(made.pixels, quality), "JPEG");
    pixels = pixels.convertToFormat(QImage::Format_RGB32);
    const cv::Mat bgr(pixels.height(), pixels.width(), CV_8UC4, const_cast<uchar*>(pixels.constBits()),
                      std::size_t(pixels.bytesPerLine()));

    const int side = pagesearch::kModelSide;
    const cv::Mat input = pagesearch::modelInput(bgr);
    Sample sample;
    sample.photo.assign(input.datastart, input.dataend);

    cv::Mat mask(side * 4, side * 4, CV_8U, cv::Scalar(0));
    if (recipe.page) {
        std::vector<cv::Point> outline;
        for (const auto& p : made.corners)
            // From the photo's pixel edges to the mask's pixel centres.
            outline.emplace_back(int(std::lround((p.x / float(pixels.width()) * float(side * 4) - 0.5f) * 16)),
                                 int(std::lround((p.y / float(pixels.height()) * float(side * 4) - 0.5f) * 16)));
        cv::fillConvexPoly(mask, outline, cv::Scalar(255), cv::LINE_AA, 4);
    }
    cv::Mat reduced;
    cv::resize(mask, reduced, {side, side}, 0, 0, cv::INTER_AREA);
    sample.mask.assign(reduced.datastart, reduced.dataend);
    return sample;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv); // Qt's image formats
    if (argc < 2 || argv[1][0] == '-') {
        std::fprintf(stderr, "usage: MakePageTrainingSet DIR [--count N] [--first SEED]\n");
        return 2;
    }
    const std::string dir = argv[1];
    int count = 8000;
    std::uint32_t first = 100000;
    for (int i = 2; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--count") && i + 1 < argc) {
            count = std::atoi(argv[++i]);
        } else if (!std::strcmp(argv[i], "--first") && i + 1 < argc) {
            first = std::uint32_t(std::strtoul(argv[++i], nullptr, 10));
        } else {
            std::fprintf(stderr, "usage: MakePageTrainingSet DIR [--count N] [--first SEED]\n");
            return 2;
        }
    }
    if (count <= 0) {
        std::fprintf(stderr, "--count must be at least 1\n");
        return 2;
    }

    std::vector<Sample> samples(std::size_t(count), Sample{});
    std::atomic<int> next{0};
    auto work = [&] {
        for (int i = next++; i < count; i = next++)
            samples[std::size_t(i)] = makeSample(first + std::uint32_t(i));
    };
    std::vector<std::thread> threads;
    for (unsigned t = 0; t < std::max(1u, std::thread::hardware_concurrency()); ++t)
        threads.emplace_back(work);
    for (auto& t : threads)
        t.join();

    std::ofstream photos(dir + "/photos.u8", std::ios::binary);
    std::ofstream masks(dir + "/masks.u8", std::ios::binary);
    for (const Sample& s : samples) {
        photos.write(reinterpret_cast<const char*>(s.photo.data()), std::streamsize(s.photo.size()));
        masks.write(reinterpret_cast<const char*>(s.mask.data()), std::streamsize(s.mask.size()));
    }
    photos.flush();
    masks.flush();
    if (!photos || !masks) {
        std::fprintf(stderr, "%s: the training set cannot be written\n", dir.c_str());
        return 1;
    }
    std::printf("%d photos of %d x %d pixels in %s\n", count, pagesearch::kModelSide, pagesearch::kModelSide, dir.c_str());
    return 0;
}
