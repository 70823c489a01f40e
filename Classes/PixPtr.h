#pragma once

#include <memory>

struct Pix;

// Owners of Leptonica objects: destroying the holder destroys the object, so
// every early return releases what a stage made.
struct PixDeleter {
    void operator()(Pix* pix) const;
};
using PixPtr = std::unique_ptr<Pix, PixDeleter>;

// Leptonica reports its errors on standard error itself; every caller turns
// a failure into a reason of its own, so its messages would only be noise.
// Called before Leptonica's work; the first call silences it for the process.
void quietLeptonica();
