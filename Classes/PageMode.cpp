// The page modes: what a warped page becomes before it is shown, saved or
// put into a document.
#include "Classes/PageMode.h"

#include <leptonica/allheaders.h>

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace {

// Print is anything darker than this on a Document page, whose paper is 253:
// three quarters of the paper's white, so the faint print of a dim photo,
// which evening out the background has brought up to the paper's scale, is
// still print, while the grain of the paper is not.
constexpr int kBlackWhiteThreshold = 190;

// The colour channels that are zero in every pixel of a 32-bpp raster, by
// name ("red, blue"): evening out the background needs every channel.
std::string channelsMissing(const Pix* page)
{
    const l_uint32* words = pixGetData(const_cast<Pix*>(page));
    const int width = int(pixGetWidth(page));
    const int height = int(pixGetHeight(page));
    const int wpl = int(pixGetWpl(page));
    uint32_t any = 0;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            any |= words[ptrdiff_t(y) * wpl + x];
    std::string missing;
    const char* names[] = {"red", "green", "blue"};
    for (int c = 0; c < 3; ++c)
        if (!(any & (0xff000000u >> (8 * c))))
            missing += std::string(missing.empty() ? "" : ", ") + names[c];
    return missing;
}

ModeResult made(Pix* pix)
{
    ModeResult result;
    result.page.reset(pix);
    if (!pix)
        result.failure = PageModeFailure::OutOfMemory;
    return result;
}

} // namespace

const char* pageModeName(PageMode mode)
{
    switch (mode) {
    case PageMode::Document:
        return "document";
    case PageMode::Colour:
        return "colour";
    case PageMode::Grey:
        return "grey";
    case PageMode::BlackWhite:
        return "bw";
    }
    return "document";
}

std::optional<PageMode> pageModeNamed(const std::string& name)
{
    for (const PageMode mode : {PageMode::Document, PageMode::Colour, PageMode::Grey, PageMode::BlackWhite})
        if (name == pageModeName(mode))
            return mode;
    return std::nullopt;
}

void raiseContrast(Pix* page)
{
    pixContrastTRC(page, page, 0.2f);
}

ModeResult evenBackground(const Pix* page, float scale)
{
    quietLeptonica();
    // The background is closed over 7 pixels of a copy reduced 3 times at
    // the page's resolution; Leptonica reduces by 2 to 16 times.
    const int reduction = std::clamp(int(std::lround(3 * scale)), 3, 16);
    ModeResult result = made(pixBackgroundNormMorph(const_cast<Pix*>(page), nullptr, reduction, 7, 253));
    // Leptonica gives nothing for a page with a channel that is zero
    // everywhere (it finds no background there); otherwise memory ran out.
    if (!result) {
        result.missingChannels = channelsMissing(page);
        if (!result.missingChannels.empty())
            result.failure = PageModeFailure::NoBackground;
    }
    return result;
}

ModeResult greyOfDocument(const Pix* document)
{
    return made(pixConvertRGBToLuminance(const_cast<Pix*>(document)));
}

ModeResult blackWhiteOfDocument(const Pix* document)
{
    const PixPtr grey(pixConvertRGBToLuminance(const_cast<Pix*>(document)));
    if (!grey)
        return made(nullptr);
    // Interpolating before the threshold gives print edges of the doubled
    // resolution rather than staircases of the page's pixels.
    return made(pixScaleGray2xLIThresh(grey.get(), kBlackWhiteThreshold));
}

ModeResult documentPage(const Pix* warped)
{
    PixPtr copy(pixCopy(nullptr, const_cast<Pix*>(warped)));
    if (!copy)
        return made(nullptr);
    raiseContrast(copy.get());
    return evenBackground(copy.get());
}

ModeResult colourPage(const Pix* warped)
{
    return made(pixCopy(nullptr, const_cast<Pix*>(warped)));
}

ModeResult greyPage(const Pix* warped)
{
    const ModeResult document = documentPage(warped);
    return document ? greyOfDocument(document.page.get()) : ModeResult{nullptr, document.failure, document.missingChannels};
}

ModeResult blackWhitePage(const Pix* warped)
{
    const ModeResult document = documentPage(warped);
    return document ? blackWhiteOfDocument(document.page.get())
                    : ModeResult{nullptr, document.failure, document.missingChannels};
}

ModeResult pageInMode(const Pix* warped, PageMode mode)
{
    switch (mode) {
    case PageMode::Document:
        return documentPage(warped);
    case PageMode::Colour:
        return colourPage(warped);
    case PageMode::Grey:
        return greyPage(warped);
    case PageMode::BlackWhite:
        return blackWhitePage(warped);
    }
    return documentPage(warped);
}
