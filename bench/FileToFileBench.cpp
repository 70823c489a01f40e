// From photo file to page file, as a user of quillo-scan waits for it: the
// 4032 x 3024 photo tagged with EXIF orientation 6 decoded, scanned with the
// default corners and the page written as PNG, against a program of
// Leptonica calls alone doing the same: pixRead, the warp, the clip, the
// contrast, the background, and pixWrite at zlib level 1. Both run in this
// process in turns, so a slow spell of the machine falls on both alike; the
// ratio is taken per pair.
//
// pixRead ignores the EXIF tag, so the Leptonica side is given the corners in
// the stored raster's pixels and warps that raster as it is: the same page,
// without the turn our side makes.
#include "BenchSupport.h"
#include "Classes/ProcessImage.h"
#include "Platform/Image.h"
#include "Platform/Log.h"
#include "Platform/Memory.h"
#include "Platform/PngWriter.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <leptonica/allheaders.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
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
    const char* const input = QUILLO_BENCH_DATA "/letter-4032x3024-exif6.jpg";
    platform::setLogToStandardError(false);
    setMsgSeverity(L_SEVERITY_NONE);

    QTemporaryDir folder;
    const std::string ours = (folder.path() + "/ours.png").toStdString();
    const std::string theirs = (folder.path() + "/leptonica.png").toStdString();

    std::string error;
    const auto probe = Image::load(input, &error);
    if (!probe || probe->orientation() != platform::ImageOrientation::Right) {
        std::fprintf(stderr, "%s\n", probe ? "the photo is not tagged Right (EXIF 6)" : error.c_str());
        return 1;
    }
    const platform::Size size = probe->size();
    const float storedHeight = float(probe->storedHeight());
    const platform::Quad corners{{{size.width * 0.05f, size.height * 0.05f},
                                  {size.width * 0.95f, size.height * 0.05f},
                                  {size.width * 0.95f, size.height * 0.95f},
                                  {size.width * 0.05f, size.height * 0.95f}}};
    const platform::Size page = ProcessImage::calculateBounds(size, corners.data());

    NeverCancelled never;
    NoProgress none;
    auto ourRun = [&] {
        const auto start = std::chrono::steady_clock::now();
        std::string failure;
        std::shared_ptr<const Image> photo = Image::load(input, &failure);
        ScanResult result = ProcessImage::process(std::move(photo), corners, never, none, bench::cores());
        if (!result || !platform::savePng(result.page->pixels(), ours, &failure))
            return -1.0;
        return seconds(start);
    };

    auto leptonicaRun = [&] {
        const auto start = std::chrono::steady_clock::now();
        Pix* photo = pixRead(input);
        Pta* source = ptaCreate(4);
        Pta* destination = ptaCreate(4);
        // A displayed (x, y) of a photo tagged Right is the stored (y, H - x).
        for (const Point& corner : corners)
            ptaAddPt(source, corner.y, storedHeight - corner.x);
        ptaAddPt(destination, 0, 0);
        ptaAddPt(destination, page.width, 0);
        ptaAddPt(destination, page.width, page.height);
        ptaAddPt(destination, 0, page.height);
        Pix* warped = pixProjectivePta(photo, destination, source, L_BRING_IN_WHITE);
        pixDestroy(&photo);
        Box* box = boxCreate(0, 0, int(page.width), int(page.height));
        Pix* clipped = pixClipRectangle(warped, box, nullptr);
        pixDestroy(&warped);
        pixContrastTRC(clipped, clipped, 0.2f);
        Pix* enhanced = pixBackgroundNormMorph(clipped, nullptr, 3, 7, 253);
        pixDestroy(&clipped);
        pixSetZlibCompression(enhanced, 1);
        const bool written = enhanced && pixWrite(theirs.c_str(), enhanced, IFF_PNG) == 0;
        pixDestroy(&enhanced);
        boxDestroy(&box);
        ptaDestroy(&source);
        ptaDestroy(&destination);
        return written ? seconds(start) : -1.0;
    };

    std::vector<double> ourTimes, leptonicaTimes, ratios;
    for (int i = 0; i < runs; ++i) {
        const double a = ourRun();
        const double b = leptonicaRun();
        if (a < 0 || b < 0) {
            std::fprintf(stderr, "a run failed\n");
            return 1;
        }
        ourTimes.push_back(a);
        leptonicaTimes.push_back(b);
        ratios.push_back(a / b);
    }
    std::printf("File to file, %s; page %d x %d; median of %d pairs\n", input, int(page.width), int(page.height),
                runs);
    std::printf("  decode, scan, PNG (ours)    %8.1f ms\n", median(ourTimes) * 1000);
    std::printf("  Leptonica alone, level 1    %8.1f ms\n", median(leptonicaTimes) * 1000);
    std::printf("  ratio                       %8.3f  (median of the pairs' ratios)\n", median(ratios));
    return 0;
}
