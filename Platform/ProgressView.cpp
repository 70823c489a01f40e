#include "Platform/ProgressView.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>

namespace platform {

ProgressView::ProgressView(Rect frame)
    : View(frame)
{
    setUserInteractionEnabled(false);
}

void ProgressView::setProgress(float progress)
{
    assertMainThread(*this, "ProgressView::setProgress");
    progress = progress > 0 ? std::min(progress, 1.0f) : 0.0f;
    if (progress == m_progress)
        return;
    m_progress = progress;
    setNeedsDisplay();
}

void ProgressView::draw(QPainter& painter)
{
    const Rect b = bounds();
    const QRectF track(b.origin.x, b.origin.y, b.size.width, b.size.height);
    const double radius = b.size.height / 2;
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor::fromRgbF(0.85f, 0.85f, 0.87f));
    painter.drawRoundedRect(track, radius, radius);
    if (m_progress <= 0)
        return;
    // The filled part is cut from the whole rounded bar, so its left end
    // stays round and its right end follows the value.
    QPainterPath bar;
    bar.addRoundedRect(track, radius, radius);
    QPainterPath done;
    done.addRect(QRectF(track.left(), track.top(), track.width() * m_progress, track.height()));
    painter.setBrush(QColor::fromRgbF(0.16f, 0.47f, 0.96f));
    painter.drawPath(bar.intersected(done));
}

} // namespace platform
