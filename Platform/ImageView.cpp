#include "Platform/ImageView.h"

#include <QPainter>

#include <algorithm>
#include <cmath>
#include <utility>

namespace platform {

ImageView::ImageView(std::shared_ptr<const Image> image)
    : View(Rect{{0, 0}, image ? image->size() : Size{}})
    , m_image(std::move(image))
{
    setUserInteractionEnabled(false);
}

void ImageView::setImage(std::shared_ptr<const Image> image)
{
    assertMainThread(*this, "ImageView::setImage");
    if (image == m_image)
        return;
    m_image = std::move(image);
    m_copies = {};
    m_lastWanted = {};
    setNeedsDisplay();
}

QImage* ImageView::copyFor(QSize pixels)
{
    if (m_copies[1].size() == pixels)
        std::swap(m_copies[0], m_copies[1]);
    return m_copies[0].size() == pixels ? &m_copies[0] : nullptr;
}

void ImageView::draw(QPainter& painter)
{
    if (!m_image || m_image->storedWidth() == 0 || m_image->storedHeight() == 0)
        return;
    const Rect b = bounds();
    const QRectF target(b.origin.x, b.origin.y, b.size.width, b.size.height);
    const QTransform device = painter.deviceTransform();
    const double sx = std::hypot(device.m11(), device.m12());
    const double sy = std::hypot(device.m21(), device.m22());
    // The device pixels the bounds cover, but never more than the image has.
    const Size imageSize = m_image->size();
    const QSize covered(std::max(1, static_cast<int>(std::lround(b.size.width * sx))),
                        std::max(1, static_cast<int>(std::lround(b.size.height * sy))));
    const QSize wanted = covered.boundedTo(QSize(static_cast<int>(imageSize.width), static_cast<int>(imageSize.height)));

    QImage* copy = copyFor(wanted);
    if (!copy && (wanted == m_lastWanted || m_copies[0].isNull())) {
        // The size held still (or there is nothing yet): make the exact copy,
        // in place of the older one.
        std::swap(m_copies[0], m_copies[1]);
        m_copies[0] = m_image->displayCopy(wanted);
        ++m_copiesMade;
        copy = m_copies[0].isNull() ? nullptr : &m_copies[0];
    }
    m_lastWanted = wanted;
    const bool exact = copy && wanted == covered;
    if (!copy) {
        // Mid-way through a zoom: the latest copy, scaled; an exact one comes
        // with the first frame whose size holds.
        copy = &m_copies[0];
        setNeedsDisplay();
    }
    if (copy->isNull())
        return;
    // A copy of exactly the covered pixels lands one to one: no filtering.
    painter.setRenderHint(QPainter::SmoothPixmapTransform, !exact);
    painter.drawImage(target, *copy);
}

} // namespace platform
