#pragma once

#include <QByteArray>
#include <QImage>
#include <optional>
#include <string>
#include <sys/types.h>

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

// Writes `pixels` to the file `path` (its bytes as given, whatever their
// encoding), under a hidden temporary name in the same folder, flushed and
// renamed at the end, so a failed write never leaves a partial file behind.
// A path that exists and is not a regular file (a device, a pipe) is
// written into, never replaced. Returns false and fills `error` with one
// line naming the path on failure.
bool savePng(const QImage& pixels, const std::string& path, std::string* error, int level = kPagePngLevel);

// Writes `bytes` to `path` in the same way: whole or not at all for a file,
// straight into a device or a pipe.
bool writeFileWhole(const QByteArray& bytes, const std::string& path, std::string* error);

// The same, onto standard output.
bool writePngToStandardOutput(const QImage& pixels, std::string* error, int level = kPagePngLevel);

// Writes all of `bytes` to the open file `fd`, retrying short writes; false
// with the errno of the failure in `error` otherwise.
bool writeAll(int fd, const QByteArray& bytes, int* error);

// The process's file creation mask, read without setting it (setting it to
// read it back would race with other threads creating files).
mode_t fileCreationMask();

// A new file in `folder` holding all of `bytes`, under a hidden name unique
// to this write that starts with `prefix`, with the permissions any new file
// of the user's gets, flushed to disk and closed: its path. On failure,
// nothing, with the errno of the failure in `error`, and no file left.
std::optional<std::string> writeHiddenFile(const std::string& folder, const std::string& prefix, const QByteArray& bytes,
                                           int* error);

// Whether a page could go to `path`, checked before any work is done: not a
// folder, and in a folder that exists and can be written into ("-", standard
// output, always can). False with one line naming the path otherwise.
bool checkPageDestination(const std::string& path, std::string* error);

} // namespace platform
