#pragma once

#include "Platform/Image.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace platform {

// The user's photo album: the folder "Quillo" in the XDG pictures folder.
class PhotoAlbum {
public:
    enum class Format { Png, Jpeg };
    // The image as given, and the reason the write failed (none on success).
    using Completion = std::function<void(std::shared_ptr<const Image> image, std::optional<std::string> error)>;

    // The album folder (not created here), from QStandardPaths, so tests
    // point it elsewhere through the environment (HOME, XDG_CONFIG_HOME).
    static std::string directory();

    // Writes the image (its orientation tag applied) into the album under a
    // name of its own ("Quillo yyyy-MM-dd hh.mm.ss.png", with " 2", " 3", ...
    // added when taken) on a worker thread: to a temporary file first, then
    // linked to its name only if no file has it, so nothing is ever
    // overwritten and no half-written file appears. Pages are PNG, camera
    // photos JPEG. `completion` runs on the main thread.
    static void writeImage(std::shared_ptr<const Image> image, Format format, Completion completion);
};

} // namespace platform
