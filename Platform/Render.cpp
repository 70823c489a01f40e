#include "Platform/Render.h"

#include "Platform/View.h"

#include <QPainter>

#include <cmath>

namespace platform {
namespace {

// Saves the painter's state on entry and restores it on every way out.
class PainterStateGuard {
public:
    explicit PainterStateGuard(QPainter& painter)
        : m_painter(painter)
    {
        m_painter.save();
    }
    ~PainterStateGuard() { m_painter.restore(); }
    PainterStateGuard(const PainterStateGuard&) = delete;
    PainterStateGuard& operator=(const PainterStateGuard&) = delete;

private:
    QPainter& m_painter;
};

QColor toQColor(Color c)
{
    return QColor::fromRgbF(c.red, c.green, c.blue, c.alpha);
}

// Everything inside the view's bounds; the painter is in its coordinates.
void renderContent(QPainter& painter, View& view, const Rect& bounds)
{
    const QRectF area(bounds.origin.x, bounds.origin.y, bounds.size.width, bounds.size.height);
    const Color background = view.backgroundColor();
    if (background.alpha > 0)
        painter.fillRect(area, toQColor(background));
    // Cleared first: drawing may ask for another frame (an image view whose
    // exact copy is still to come).
    view.didDisplay();
    {
        PainterStateGuard guard(painter);
        view.draw(painter);
    }
    if (view.subviews().empty())
        return;
    if (view.clipsToBounds())
        painter.setClipRect(area, Qt::IntersectClip);
    // A copy: drawing must not be upset by a tree that changes under it.
    const auto subviews = view.subviews();
    for (const auto& subview : subviews)
        renderView(painter, *subview);
}

} // namespace

void renderView(QPainter& painter, View& view)
{
    if (view.isHidden())
        return;
    const float alpha = view.presentedAlpha();
    if (alpha <= 0)
        return;
    PainterStateGuard guard(painter);
    const Point center = view.presentedCenter();
    const Rect bounds = view.presentedBounds();
    const AffineTransform transform = view.presentedTransform();
    painter.translate(center.x, center.y);
    if (!transform.isIdentity())
        painter.setTransform(transform.toQTransform(), true);
    painter.translate(-(bounds.origin.x + bounds.size.width * 0.5f), -(bounds.origin.y + bounds.size.height * 0.5f));
    if (alpha < 1)
        painter.setOpacity(painter.opacity() * alpha);
    renderContent(painter, view, bounds);
}

QImage renderToImage(View& view, float scale)
{
    const Rect bounds = view.presentedBounds();
    const int width = static_cast<int>(std::ceil(bounds.size.width * scale));
    const int height = static_cast<int>(std::ceil(bounds.size.height * scale));
    QImage image(std::max(width, 0), std::max(height, 0), QImage::Format_ARGB32_Premultiplied);
    if (image.isNull())
        return image;
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.scale(scale, scale);
    painter.translate(-bounds.origin.x, -bounds.origin.y);
    if (view.isHidden())
        return image;
    painter.setOpacity(view.presentedAlpha());
    renderContent(painter, view, bounds);
    return image;
}

} // namespace platform
