// The zlib level for pages: each sample page written as PNG at levels 1 to 6,
// its time (median) and its size, against level 6, Qt's default. The pages are
// scanned from the sample photos with their true corners.
#include "BenchSupport.h"
#include "Classes/ProcessImage.h"
#include "Platform/Image.h"
#include "Platform/Log.h"
#include "Platform/Memory.h"
#include "Platform/PngWriter.h"

#include <QCoreApplication>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

using platform::Image;
using bench::NeverCancelled;
using bench::NoProgress;

namespace {

struct Sample {
    const char* name;
    std::string path;
    platform::Quad corners;
};

} // namespace

int main(int argc, char** argv)
{
    // Large buffers are kept for reuse, as in the application, so repeated encodes are not timed
    // with fresh memory from the system.
    platform::keepLargeAllocationsForReuse();
    QCoreApplication app(argc, argv);
    // The first argument sets the runs per level; a value that is not a number reads as 0 and is
    // raised to 1, and with no argument there are 5.
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    // The pipeline's own log lines are kept out of the output, leaving only the results.
    platform::setLogToStandardError(false);

    const Sample samples[] = {
        {"A4, 1600 x 1200 photo", QUILLO_BENCH_DATA "/../../tests/fixtures/c00_A4.jpg",
         {{{489.671875f, 126.109375f}, {1169.875f, 162.015625f}, {1215.125f, 1162.703125f}, {429.828125f, 1163.265625f}}}},
        {"receipt, 1536 x 2048 photo", QUILLO_BENCH_DATA "/receipt-1536x2048.jpg",
         {{{850.59375f, 281.515625f}, {1243.3125f, 392.0625f}, {1350.828125f, 1736.71875f}, {755.0f, 1679.109375f}}}},
        {"letter, 4032 x 3024 photo", QUILLO_BENCH_DATA "/letter-4032x3024-exif6.jpg",
         {{{710.859375f, 1279.890625f}, {2370.03125f, 1328.0f}, {2345.75f, 3760.34375f}, {302.328125f, 3551.265625f}}}},
    };
    NeverCancelled never;
    NoProgress none;
    for (const Sample& sample : samples) {
        std::string error;
        auto photo = Image::load(sample.path, &error);
        if (!photo) {
            std::fprintf(stderr, "%s\n", error.c_str());
            return 1;
        }
        // The photo is handed over and not used again; a failed scan ends the program with its
        // reason, so the page pixels below are always valid.
        const ScanResult page = ProcessImage::process(std::move(photo), sample.corners, never, none, bench::cores());
        if (!page) {
            std::fprintf(stderr, "%s: %s\n", sample.name, page.reason().c_str());
            return 1;
        }
        const QImage& pixels = page.page->pixels();
        std::printf("%s: page %d x %d, median of %d runs\n", sample.name, pixels.width(), pixels.height(), runs);
        // Indexed by the level itself, 1 to 6; slot 0 is never used.
        double times[7] = {};
        qsizetype sizes[7] = {};
        for (int level = 6; level >= 1; --level) {
            std::vector<double> took;
            for (int i = 0; i < runs; ++i) {
                const auto start = std::chrono::steady_clock::now();
                sizes[level] = platform::encodePng(pixels, level).size();
                took.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
            }
            std::sort(took.begin(), took.end());
            // After sorting, the middle entry is the median; with an even count it is the upper
            // one of the two middle values, e.g. 4 runs take took[2].
            times[level] = took[took.size() / 2];
        }
        // Time and size are given relative to level 6; e.g. 900 bytes against 1000 at level 6
        // prints -10.0%.
        for (int level = 1; level <= 6; ++level)
            std::printf("  level %d  %7.1f ms  %5.2f x the time of level 6   %9lld bytes  %+5.1f%% size\n", level,
                        times[level] * 1000, times[level] / times[6], (long long)sizes[level],
                        100.0 * (double(sizes[level]) / double(sizes[6]) - 1));
    }
    return 0;
}
