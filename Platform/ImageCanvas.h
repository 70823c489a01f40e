#pragma once

#include "Platform/Geometry.h"
#include "Platform/Image.h"

#include <QImage>
#include <memory>

namespace platform {

class WorkerPool;

// A drawing surface for rasters, with a current transform (the CTM) from user
// space to the canvas's pixels.
//
// Two kinds:
//  - an image canvas of its own, y down like the screen (origin at the
//    top-left); its result is taken with makeImage();
//  - a canvas on caller memory in a given layout, y up like a bitmap
//    context (origin at the bottom-left); it never owns the memory.
//
// drawImage() draws a raster into a user-space rectangle with the raster's top
// row at the rectangle's high-y edge. Whenever the raster's pixel grid lands
// on the canvas's grid one to one (scale 1, quarter and half turns, mirrors,
// whole-pixel offsets) the copy is exact and done in one pass; any other
// transform resamples smoothly.
class ImageCanvas {
public:
    // A canvas of width x height pixels (each rounded to the nearest whole
    // pixel), y down. Fails (isValid() false) when the memory is not there.
    ImageCanvas(Size size);
    // A canvas on `memory` (rows of `wordsPerLine` words, top row first), y up.
    ImageCanvas(uint32_t* memory, int width, int height, int wordsPerLine, PixelLayout layout);

    ImageCanvas(const ImageCanvas&) = delete;
    ImageCanvas& operator=(const ImageCanvas&) = delete;

    bool isValid() const { return m_words != nullptr; }
    int width() const { return m_width; }
    int height() const { return m_height; }

    // Each adds a step that acts on points before the transform so far.
    void scaleCTM(float sx, float sy) { m_ctm = m_ctm.scaledBy(sx, sy); }
    void translateCTM(float tx, float ty) { m_ctm = m_ctm.translatedBy(tx, ty); }
    void concatCTM(const AffineTransform& t) { m_ctm = t.concatenating(m_ctm); }
    const AffineTransform& ctm() const { return m_ctm; }

    void drawImage(const RasterImage& raster, Rect rect);

    // From now on a photo-sized exact copy shares its rows out on `cores`
    // (which must outlive the canvas); without them this thread does all.
    void shareCopiesOn(WorkerPool& cores) { m_cores = &cores; }

    // The canvas as a new upright image; the canvas is spent afterwards.
    // nullptr for a canvas on caller memory or an invalid one.
    std::shared_ptr<const Image> makeImage();

private:
    bool drawExactly(const RasterImage& raster, const AffineTransform& toDevice);
    void drawResampled(const RasterImage& raster, const AffineTransform& toDevice);
    void clearIfUntouched();

    QImage m_image;               // storage of an image canvas
    uint32_t* m_words = nullptr;  // the pixels drawn into
    int m_width = 0;
    int m_height = 0;
    int m_wordsPerLine = 0;
    PixelLayout m_layout = PixelLayout::Xrgb32;
    AffineTransform m_ctm;
    bool m_touched = false;       // nothing drawn yet: the memory holds garbage
    WorkerPool* m_cores = nullptr;
};

} // namespace platform
