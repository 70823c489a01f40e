// Orientation normalisation and the pixel bridge on a 4032 x 3024 phone photo,
// each against a plain memcpy of the same number of bytes.
#include "BenchSupport.h"
#include "Classes/ProcessImage.h"
#include "Platform/Memory.h"

#include <benchmark/benchmark.h>
#include <leptonica/allheaders.h>

#include <cstdlib>
#include <cstring>
#include <vector>

using platform::Image;
using platform::ImageOrientation;

namespace {

const QImage& photoPixels()
{
    static const QImage pixels = [] {
        std::string error;
        const auto photo = Image::load(QUILLO_BENCH_DATA "/letter-4032x3024-exif6.jpg", &error);
        if (!photo) {
            std::fprintf(stderr, "%s\n", error.c_str());
            std::exit(1);
        }
        return photo->pixels();
    }();
    return pixels;
}

size_t photoBytes() { return size_t(photoPixels().sizeInBytes()); }

void Memcpy(benchmark::State& state)
{
    std::vector<char> from(photoBytes(), 1), to(photoBytes(), 2);
    for (auto _ : state) {
        std::memcpy(to.data(), from.data(), from.size());
        benchmark::DoNotOptimize(to.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(photoBytes()));
}

// The same copy into memory freshly taken from the system, as every new image is.
void MemcpyIntoNewBuffer(benchmark::State& state)
{
    std::vector<char> from(photoBytes(), 1);
    for (auto _ : state) {
        char* to = static_cast<char*>(std::malloc(from.size()));
        std::memcpy(to, from.data(), from.size());
        benchmark::DoNotOptimize(to);
        std::free(to);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(photoBytes()));
}

void Normalise(benchmark::State& state, ImageOrientation tag)
{
    const Image photo(photoPixels(), tag);
    for (auto _ : state) {
        auto upright = ProcessImage::scaleAndRotateUIImage(photo, -1);
        benchmark::DoNotOptimize(upright.get());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(photoBytes()));
}

void NormaliseUp(benchmark::State& state) { Normalise(state, ImageOrientation::Up); }

// The canvas's straight copy, which an Up photo at its size no longer needs
// (it shares its pixels) but every untagged raster goes through.
void NormaliseRaster(benchmark::State& state)
{
    const Image photo(photoPixels());
    for (auto _ : state) {
        auto upright = ProcessImage::scaleAndRotateCGImage(photo.raster(), -1);
        benchmark::DoNotOptimize(upright.get());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(photoBytes()));
}
void NormaliseRight(benchmark::State& state) { Normalise(state, ImageOrientation::Right); }
void NormaliseLeftMirrored(benchmark::State& state) { Normalise(state, ImageOrientation::LeftMirrored); }

void ImageToRaster(benchmark::State& state)
{
    const Image photo(photoPixels());
    for (auto _ : state) {
        PixPtr pix = ProcessImage::convertUIImageToPix(photo);
        benchmark::DoNotOptimize(pix.get());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(photoBytes()));
}

// The scan's raster of the photo as it is displayed (tag Right), in one copy.
void UprightRasterRight(benchmark::State& state)
{
    const Image photo(photoPixels(), ImageOrientation::Right);
    for (auto _ : state) {
        PixPtr pix = ProcessImage::convertUprightToPix(photo, bench::cores());
        benchmark::DoNotOptimize(pix.get());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(photoBytes()));
}

void RasterToImage(benchmark::State& state)
{
    const PixPtr pix = ProcessImage::convertUIImageToPix(Image(photoPixels()));
    for (auto _ : state) {
        auto image = ProcessImage::convertPixTUIImage(pix.get());
        benchmark::DoNotOptimize(image.get());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(photoBytes()));
}

} // namespace

BENCHMARK(Memcpy)->Unit(benchmark::kMillisecond);
BENCHMARK(MemcpyIntoNewBuffer)->Unit(benchmark::kMillisecond);
BENCHMARK(NormaliseUp)->Unit(benchmark::kMillisecond);
BENCHMARK(NormaliseRaster)->Unit(benchmark::kMillisecond);
BENCHMARK(NormaliseRight)->Unit(benchmark::kMillisecond);
BENCHMARK(NormaliseLeftMirrored)->Unit(benchmark::kMillisecond);
BENCHMARK(ImageToRaster)->Unit(benchmark::kMillisecond);
BENCHMARK(UprightRasterRight)->Unit(benchmark::kMillisecond);
BENCHMARK(RasterToImage)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    // As the application and quillo-scan run. Pass --fresh-memory to measure
    // with every buffer mapped anew instead.
    bool fresh = false;
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "--fresh-memory") == 0) {
            fresh = true;
            for (int j = i; j + 1 < argc; ++j)
                argv[j] = argv[j + 1];
            --argc;
            break;
        }
    if (!fresh)
        platform::keepLargeAllocationsForReuse();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
