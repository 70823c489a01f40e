#pragma once

#include "Classes/PixPtr.h"

#include <optional>
#include <string>

struct Pix;

// How a page looks once it is warped upright: each mode is one function of
// the warped page, defined in PageMode.cpp.
enum class PageMode {
    Document,   // the enhanced page: a stronger contrast, the background evened out to white
    Colour,     // the warped page as photographed, for photos, drawings and colour print
    Grey,       // the enhanced page in grey
    BlackWhite, // one bit a pixel: print black, paper white, at twice the page's pixels each way
};

// The mode's name on a command line and in stored documents: "document",
// "colour", "grey", "bw".
const char* pageModeName(PageMode mode);
// The mode with that name; nothing for any other text.
std::optional<PageMode> pageModeNamed(const std::string& name);

// Why a mode gave no raster.
enum class PageModeFailure {
    None,
    OutOfMemory,
    // Evening out the background found none: a page with a colour channel
    // that is zero everywhere (a solid black or pure colour selection).
    NoBackground,
};

// The page in a mode, or the reason there is none.
struct ModeResult {
    PixPtr page;
    PageModeFailure failure = PageModeFailure::None;
    std::string missingChannels; // NoBackground: "red, blue", the channels zero everywhere
    explicit operator bool() const { return page != nullptr; }
};

// Each returns a new raster made from `warped` (32 bpp, only read): 32 bpp
// for Document and Colour, 8 bpp for Grey, 1 bpp (1 = black) for BlackWhite.
// Document is exactly raiseContrast then evenBackground; Grey and
// BlackWhite are greyOfDocument and blackWhiteOfDocument of it.
ModeResult documentPage(const Pix* warped);
ModeResult colourPage(const Pix* warped);
ModeResult greyPage(const Pix* warped);
ModeResult blackWhitePage(const Pix* warped);
// The function of `mode`.
ModeResult pageInMode(const Pix* warped, PageMode mode);

// The stages the modes are made of, for the scan that runs them one by one.
// Raises the contrast of a 32-bpp raster in place.
void raiseContrast(Pix* page);
// A new raster with the background evened out to white (253). `scale` is
// how many times finer than the page the raster is: the neighbourhood taken
// for background grows with it, so that a bold letter's thick strokes are
// never mistaken for background at the finer resolution.
ModeResult evenBackground(const Pix* page, float scale = 1);
// A new 8-bpp raster of a Document page's luminance.
ModeResult greyOfDocument(const Pix* document);
// A new 1-bpp raster of a Document page at twice its pixels each way: the
// page's luminance, interpolated, against one threshold. The Document page's
// background is already even, so the one threshold adapts to uneven light:
// a dim corner or a shadow reaches the threshold as white as the rest.
ModeResult blackWhiteOfDocument(const Pix* document);
