/*
 * Renders text for labels and other views. A label keeps its text, colour, font, alignment and
 * line limit, and each setter that changes one of them asks for a redraw; draw() hands them all to
 * drawText() with the view's bounds. drawText() breaks the text at words with a Qt text layout,
 * stops at the number of lines that fit, puts an ellipsis on the last one and centres the block
 * vertically.
 */
#include "Platform/Label.h"

#include <QFont>
#include <QFontMetricsF>
#include <QPainter>
#include <QTextLayout>

#include <cmath>

namespace platform {

QFont Font::toQFont() const
{
    QFont font;
    // Points of our screen are the painter's units: a font of 18 points is
    // 18 units tall, whatever the device's resolution.
    font.setPixelSize(std::max(1, static_cast<int>(std::lround(size))));
    font.setBold(bold);
    return font;
}

Label::Label(Rect frame)
    : View(frame)
{
    setUserInteractionEnabled(false);
}

// Each setter returns early on an unchanged value, so setting the same value again costs no
// redraw.
void Label::setText(std::string text)
{
    assertMainThread(*this, "Label::setText");
    if (text == m_text)
        return;
    m_text = std::move(text);
    setNeedsDisplay();
}

void Label::setTextColor(Color color)
{
    assertMainThread(*this, "Label::setTextColor");
    if (color == m_textColor)
        return;
    m_textColor = color;
    setNeedsDisplay();
}

void Label::setFont(Font font)
{
    assertMainThread(*this, "Label::setFont");
    if (font == m_font)
        return;
    m_font = font;
    setNeedsDisplay();
}

void Label::setTextAlignment(TextAlignment alignment)
{
    assertMainThread(*this, "Label::setTextAlignment");
    if (alignment == m_alignment)
        return;
    m_alignment = alignment;
    setNeedsDisplay();
}

void Label::setNumberOfLines(int lines)
{
    assertMainThread(*this, "Label::setNumberOfLines");
    // Negative counts become 0, which drawText reads as no limit other than the height.
    lines = std::max(lines, 0);
    if (lines == m_numberOfLines)
        return;
    m_numberOfLines = lines;
    setNeedsDisplay();
}

void Label::draw(QPainter& painter)
{
    drawText(painter, bounds(), m_text, m_font, m_textColor, m_alignment, m_numberOfLines);
}

void drawText(QPainter& painter, const Rect& rect, const std::string& text, const Font& font, Color color,
              TextAlignment alignment, int numberOfLines)
{
    if (text.empty() || color.alpha <= 0 || rect.size.width <= 0 || rect.size.height <= 0)
        return;
    const QFont qfont = font.toQFont();
    const QFontMetricsF metrics(qfont);
    const double width = rect.size.width;
    const double lineHeight = metrics.height();
    // The line count is what the height holds, capped by numberOfLines when positive and never
    // below 1. A 50-unit rect with 20-unit lines holds 2, numberOfLines 1 makes that 1, and a rect
    // shorter than one line still gets one.
    int maxLines = static_cast<int>(std::floor(rect.size.height / lineHeight));
    if (numberOfLines > 0)
        maxLines = std::min(maxLines, numberOfLines);
    maxLines = std::max(maxLines, 1);

    // Break into lines at words; the last line that fits takes the rest,
    // cut with an ellipsis.
    const QString all = QString::fromStdString(text);
    QTextLayout layout(all, qfont);
    QTextOption option;
    option.setWrapMode(QTextOption::WordWrap);
    layout.setTextOption(option);
    layout.beginLayout();
    QStringList lines;
    while (true) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        // The width must be set before textStart() and textLength() are read; trimmed() drops the
        // spaces a wrap leaves at line ends.
        line.setLineWidth(width);
        // On the last allowed line the layout stops: everything from that line's start is joined
        // by simplified() and cut to the width, so with maxLines 1 the whole text becomes one
        // elided line.
        if (static_cast<int>(lines.size()) == maxLines - 1) {
            const QString rest = all.mid(line.textStart()).simplified();
            lines.push_back(metrics.elidedText(rest, Qt::ElideRight, width));
            break;
        }
        lines.push_back(all.mid(line.textStart(), line.textLength()).trimmed());
    }
    layout.endLayout();

    painter.setFont(qfont);
    painter.setPen(QColor::fromRgbF(color.red, color.green, color.blue, color.alpha));
    const double blockHeight = lineHeight * lines.size();
    // Each line gets a band one line tall, so the block sits centred in the rect.
    double top = rect.origin.y + (rect.size.height - blockHeight) / 2;
    const Qt::Alignment horizontal = alignment == TextAlignment::Center  ? Qt::AlignHCenter
                                     : alignment == TextAlignment::Right ? Qt::AlignRight
                                                                         : Qt::AlignLeft;
    for (const QString& line : lines) {
        painter.drawText(QRectF(rect.origin.x, top, width, lineHeight), horizontal | Qt::AlignVCenter, line);
        top += lineHeight;
    }
}

} // namespace platform
