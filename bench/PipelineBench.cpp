// The whole scan of a 4032 x 3024 phone photo tagged with EXIF orientation 6,
// default corners, from the decoded photo to the page image: the time of each
// stage, and the run against the four Leptonica calls alone (warp, clip,
// contrast, background) on the same photo's upright raster, made beforehand
// and not timed, in the same process.
#include "BenchSupport.h"
#include "Classes/ProcessImage.h"
#include "Classes/ProgressIndicator.h"
#include "Platform/Log.h"
#include "Platform/Memory.h"

#include <QCoreApplication>
#include <leptonica/allheaders.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>
#include <vector>

using platform::Image;
using platform::Point;
using bench::median;
using bench::NeverCancelled;
using bench::NoProgress;
using bench::seconds;

int main(int argc, char** argv)
{
    platform::keepLargeAllocationsForReuse();
    QCoreApplication app(argc, argv);
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;

    std::string error;
    const auto photo = Image::load(QUILLO_BENCH_DATA "/letter-4032x3024-exif6.jpg", &error);
    if (!photo) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    const platform::Size size = photo->size();
    const platform::Quad corners{{{size.width * 0.05f, size.height * 0.05f},
                                  {size.width * 0.95f, size.height * 0.05f},
                                  {size.width * 0.95f, size.height * 0.95f},
                                  {size.width * 0.05f, size.height * 0.95f}}};
    auto indicator = ProgressIndicator::create();
    IndicatorProgress progress(indicator.get());

    // Elapsed time at each timing line, from the pipeline's own log.
    std::map<std::string, std::vector<double>> stageEnds;
    platform::setLogToStandardError(false);
    platform::setLogObserver([&](const std::string& line) {
        double value = 0;
        char stage[8];
        if (std::sscanf(line.c_str(), "%7s %lf", stage, &value) == 2 && line.size() < 24)
            stageEnds[stage].push_back(-value);
    });
    const platform::Size page = ProcessImage::calculateBounds(size, corners.data());

    // The Leptonica calls alone, on the upright photo's raster.
    const auto upright = ProcessImage::scaleAndRotateUIImage(*photo, -1);
    auto leptonicaAlone = [&] {
        PixPtr raster = ProcessImage::convertUIImageToPix(*upright);
        Pta* source = ptaCreate(4);
        Pta* destination = ptaCreate(4);
        for (const Point& corner : corners)
            ptaAddPt(source, corner.x, corner.y);
        ptaAddPt(destination, 0, 0);
        ptaAddPt(destination, page.width, 0);
        ptaAddPt(destination, page.width, page.height);
        ptaAddPt(destination, 0, page.height);
        const auto start = std::chrono::steady_clock::now();
        Pix* warped = pixProjectivePta(raster.get(), destination, source, L_BRING_IN_WHITE);
        raster.reset();
        Box* box = boxCreate(0, 0, int(page.width), int(page.height));
        Pix* clipped = pixClipRectangle(warped, box, nullptr);
        pixDestroy(&warped);
        pixContrastTRC(clipped, clipped, 0.2f);
        Pix* enhanced = pixBackgroundNormMorph(clipped, nullptr, 3, 7, 253);
        pixDestroy(&clipped);
        pixDestroy(&enhanced);
        const double took = seconds(start);
        boxDestroy(&box);
        ptaDestroy(&source);
        ptaDestroy(&destination);
        return took;
    };

    // The two are measured in turns, so a slow spell of the machine falls on
    // both alike; the ratio is taken per pair.
    std::vector<double> whole, alone, ratios;
    for (int i = 0; i < runs; ++i) {
        const auto start = std::chrono::steady_clock::now();
        ScanResult result = ProcessImage::process(photo, corners, NeverCancelled(), progress, bench::cores());
        const double run = seconds(start);
        if (!result) {
            std::fprintf(stderr, "no page: %s\n", result.reason().c_str());
            return 1;
        }
        result.page.reset();
        const double leptonica = leptonicaAlone();
        whole.push_back(run);
        alone.push_back(leptonica);
        ratios.push_back(run / leptonica);
    }
    platform::setLogObserver({});

    std::printf("Photo %d x %d stored, tag %d; page %d x %d; median of %d runs\n", photo->storedWidth(),
                photo->storedHeight(), int(photo->orientation()), int(page.width), int(page.height), runs);
    const char* stages[][2] = {{"1", "upright raster"}, {"2", "(in the above)"}, {"3", "page size and warp"},
                               {"4", "crop (none left)"}, {"7", "contrast"},     {"8", "background"},
                               {"9", "to image"}};
    double previous = 0;
    for (const auto& stage : stages) {
        const double end = median(stageEnds[stage[0]]);
        std::printf("  %-20s %8.1f ms\n", stage[1], (end - previous) * 1000);
        previous = end;
    }
    std::printf("  whole run            %8.1f ms\n", median(whole) * 1000);
    std::printf("  Leptonica calls alone%8.1f ms\n", median(alone) * 1000);
    std::printf("  ratio                %8.3f  (median of the pairs' ratios)\n", median(ratios));
    return 0;
}
