/*
 * Each setter stores a new look and asks for a redraw only when the value actually changed. The
 * touch handlers follow the first touch of a set: the button is highlighted while that touch is
 * over it, and its action fires when the touch lifts over it. Drawing fills a rounded rectangle
 * with the tint, darkened while highlighted, then centres the title on one line.
 */
#include "Platform/Button.h"

#include <QPainter>

namespace platform {

Button::Button(Rect frame)
    : View(frame)
{
}

void Button::setTitle(std::string title)
{
    assertMainThread(*this, "Button::setTitle");
    if (title == m_title)
        return;
    m_title = std::move(title);
    setNeedsDisplay();
}

void Button::setFont(Font font)
{
    assertMainThread(*this, "Button::setFont");
    if (font == m_font)
        return;
    m_font = font;
    setNeedsDisplay();
}

void Button::setTitleColor(Color color)
{
    assertMainThread(*this, "Button::setTitleColor");
    if (color == m_titleColor)
        return;
    m_titleColor = color;
    setNeedsDisplay();
}

void Button::setTint(Color color)
{
    assertMainThread(*this, "Button::setTint");
    if (color == m_tint)
        return;
    m_tint = color;
    setNeedsDisplay();
}

bool Button::isOver(const Touch& touch) const
{
    // A touch with no location in this view counts as not over the button.
    const auto local = touch.locationInView(this);
    return local && pointInside(*local);
}

void Button::setHighlighted(bool highlighted)
{
    if (highlighted == m_highlighted)
        return;
    m_highlighted = highlighted;
    setNeedsDisplay();
}

void Button::touchesBegan(const TouchSet&)
{
    setHighlighted(true);
}

void Button::touchesMoved(const TouchSet& touches)
{
    // Only the first touch decides, and an empty set turns the highlight off.
    setHighlighted(!touches.empty() && isOver(*touches.front()));
}

void Button::touchesEnded(const TouchSet& touches)
{
    // Decided before the highlight is cleared, so the redraw request cannot change the outcome.
    const bool fire = !touches.empty() && isOver(*touches.front());
    setHighlighted(false);
    // The action may take this button off the screen: keep it alive meanwhile.
    auto self = weak_from_this().lock();
    if (fire && m_action) {
        // The action is copied before it runs, so it still runs whole if it calls setAction or
        // setTarget on this button.
        Action action = m_action;
        action();
    }
}

void Button::touchesCancelled(const TouchSet&)
{
    setHighlighted(false);
}

void Button::draw(QPainter& painter)
{
    const Rect b = bounds();
    const QRectF area(b.origin.x, b.origin.y, b.size.width, b.size.height);
    // Pressed, the default tint of 0.16, 0.47 and 0.96 is drawn as about 0.10, 0.28 and 0.58;
    // alpha stays the same.
    const float shade = m_highlighted ? 0.6f : 1.0f;
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor::fromRgbF(m_tint.red * shade, m_tint.green * shade, m_tint.blue * shade, m_tint.alpha));
    painter.drawRoundedRect(area, 6, 6);
    drawText(painter, b, m_title, m_font, m_titleColor, TextAlignment::Center, 1);
}

} // namespace platform
