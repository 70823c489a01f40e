#pragma once

#include <QByteArray>
#include <QImage>

#include "Platform/WholeFile.h"

#include <optional>
#include <string>

class QIODevice;

namespace platform {

// The zlib level every page is written at. On the sample pages level 1
// takes a tenth to a fifth of the time of Qt's default (level 6) for a file
// 10 to 14 percent larger; level 3 would save half of that size for half as
// much time again. bench/PngBench measures levels 1 to 6.
constexpr int kPagePngLevel = 1;

// The one PNG writer for pages: Qt's encoder with zlib at `level` (0 to 9,
// clamped). Opaque images are written as 8-bit RGB.

// Writes `pixels` to `device`; false when the encoder fails.
bool writePng(const QImage& pixels, QIODevice* device, int level = kPagePngLevel);

// `pixels` encoded in memory; empty when the encoder fails.
QByteArray encodePng(const QImage& pixels, int level = kPagePngLevel);

// Writes `pixels` to the file `path` through writeFileWhole: the file is
// replaced whole or not at all; a device or a pipe is written into. Returns
// false and fills `error` with one line naming the path on failure.
bool savePng(const QImage& pixels, const std::string& path, std::string* error, int level = kPagePngLevel);

// The same, onto standard output.
bool writePngToStandardOutput(const QImage& pixels, std::string* error, int level = kPagePngLevel);

// Whether a page could go to `path`, checked before any work is done: not a
// folder, and in a folder that exists and can be written into ("-", standard
// output, always can). False with one line naming the path otherwise.
bool checkPageDestination(const std::string& path, std::string* error);

} // namespace platform
