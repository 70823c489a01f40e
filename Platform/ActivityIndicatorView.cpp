/*
 * Draws a twelve-spoke spinner whose brightest spoke follows the shared animator's clock. Starting
 * registers the view with the Animator as continuous, so each tick redraws it while it is on
 * screen. Stopping or destruction removes it again, and start and stop also show and hide the
 * view.
 */
#include "Platform/ActivityIndicatorView.h"

#include <QPainter>

#include <algorithm>
#include <cmath>

namespace platform {
namespace {

constexpr int kSpokes = 12;

} // namespace

ActivityIndicatorView::ActivityIndicatorView(Rect frame)
    : View(frame)
{
    setUserInteractionEnabled(false);
    setHidden(true);
}

ActivityIndicatorView::~ActivityIndicatorView()
{
    // Unregisters the view so the animator keeps no pointer to it once it is destroyed.
    Animator::shared().setContinuous(this, false);
}

void ActivityIndicatorView::startAnimating()
{
    assertMainThread(*this, "ActivityIndicatorView::startAnimating");
    if (m_animating)
        return;
    m_animating = true;
    setHidden(false);
    Animator::shared().setContinuous(this, true);
}

void ActivityIndicatorView::stopAnimating()
{
    assertMainThread(*this, "ActivityIndicatorView::stopAnimating");
    if (!m_animating)
        return;
    m_animating = false;
    setHidden(true);
    Animator::shared().setContinuous(this, false);
}

void ActivityIndicatorView::setColor(Color color)
{
    assertMainThread(*this, "ActivityIndicatorView::setColor");
    if (color == m_color)
        return;
    m_color = color;
    setNeedsDisplay();
}

void ActivityIndicatorView::draw(QPainter& painter)
{
    const Rect b = bounds();
    const double radius = std::min(b.size.width, b.size.height) / 2;
    if (radius <= 0)
        return;
    const double turn = Animator::shared().now();
    // The fractional part of the clock in seconds picks the leading spoke: at now() = 7.30, 0.30 ×
    // 12 = 3.6, so spoke 3 leads.
    const int lead = static_cast<int>(std::fmod(turn, 1.0) * kSpokes) % kSpokes;
    painter.translate(b.origin.x + b.size.width / 2, b.origin.y + b.size.height / 2);
    QPen pen;
    pen.setWidthF(radius * 0.18);
    pen.setCapStyle(Qt::RoundCap);
    for (int i = 0; i < kSpokes; ++i) {
        // Spokes fade behind the leading one, as a trail.
        const int behind = (lead - i + kSpokes) % kSpokes;
        // With spoke 3 leading, spoke 1 is 2 behind, so fade = 1 − 0.75 × 2/12 = 0.875. Spoke 4 is
        // 11 behind and is the dimmest, at 0.3125.
        const float fade = 1.0f - 0.75f * static_cast<float>(behind) / kSpokes;
        pen.setColor(QColor::fromRgbF(m_color.red, m_color.green, m_color.blue, m_color.alpha * fade));
        painter.setPen(pen);
        const double angle = 2 * M_PI * i / kSpokes - M_PI / 2;
        const double c = std::cos(angle), s = std::sin(angle);
        painter.drawLine(QPointF(c * radius * 0.5, s * radius * 0.5), QPointF(c * radius * 0.95, s * radius * 0.95));
    }
}

} // namespace platform
