#pragma once

#include "Platform/Image.h"
#include "Platform/View.h"

#include <QImage>

#include <array>
#include <memory>

namespace platform {

// Shows an image (its orientation tag applied) scaled to fill the view's
// bounds.
//
// It never draws from the full photo per frame: it draws from a copy scaled
// once to the device pixels the bounds cover. While that size keeps changing
// (an animated zoom) the nearest copy is drawn scaled; once it holds still for
// a frame, an exact copy is made. The two latest copies are kept, so going
// back and forth between two sizes (a magnifier) scales the photo only once
// for each. Takes no touches unless told to.
class ImageView : public View {
public:
    // The view's frame starts as the image's size, at the origin.
    explicit ImageView(std::shared_ptr<const Image> image = nullptr);

    const std::shared_ptr<const Image>& image() const { return m_image; }
    void setImage(std::shared_ptr<const Image> image);

    void draw(QPainter& painter) override;

    // Scaled copies made so far (for tests and benchmarks).
    int copiesMade() const { return m_copiesMade; }

private:
    QImage* copyFor(QSize pixels);

    std::shared_ptr<const Image> m_image;
    std::array<QImage, 2> m_copies; // most recently used first
    QSize m_lastWanted;
    int m_copiesMade = 0;
};

} // namespace platform
