#pragma once

#include "Classes/PixPtr.h"

// What the page warp (ProcessImage::warpPage, in PageWarp.cpp) gives back.

// Why the page warp gave no raster.
enum class WarpFailure {
    None,        // there is a raster
    BadInput,    // no photo raster, one of another depth than 32 bpp, or a page under 1 pixel a side
    NoTransform, // the corners give no projective transform: a coordinate that is not finite, two
                 // corners at one place or three on a line, or coefficients beyond a float's range
    OutOfMemory, // the memory for the page's raster, or for the solve of its coefficients, was not
                 // there (a raster over the 2 GB Leptonica makes at most included)
};

// The page's raster (new, owned here), or the reason there is none.
struct WarpResult {
    PixPtr page;
    WarpFailure failure = WarpFailure::None;

    static WarpResult failed(WarpFailure failure)
    {
        WarpResult result;
        result.failure = failure;
        return result;
    }
    explicit operator bool() const { return page != nullptr; }
};
