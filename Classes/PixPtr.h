#pragma once

#include <memory>

struct Pix;

// Owners of Leptonica objects: destroying the holder destroys the object, so
// every early return releases what a stage made.
struct PixDeleter {
    void operator()(Pix* pix) const;
};
using PixPtr = std::unique_ptr<Pix, PixDeleter>;
