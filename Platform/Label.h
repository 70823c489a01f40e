#pragma once

#include "Platform/View.h"

#include <string>

class QFont;

namespace platform {

// The system font at a size in points.
struct Font {
    float size = 17;
    bool bold = false;

    static Font systemFont(float size) { return {size, false}; }
    static Font boldSystemFont(float size) { return {size, true}; }
    QFont toQFont() const;
    friend bool operator==(const Font&, const Font&) = default;
};

enum class TextAlignment { Left = 0, Center = 1, Right = 2 };

// Text in a rectangle: centred vertically, aligned horizontally, on at most
// numberOfLines lines (0: as many as fit), wrapped at words, with an ellipsis
// where it does not fit. Takes no touches.
class Label : public View {
public:
    explicit Label(Rect frame = {});

    const std::string& text() const { return m_text; }
    void setText(std::string text);

    Color textColor() const { return m_textColor; }
    void setTextColor(Color color);

    const Font& font() const { return m_font; }
    void setFont(Font font);

    TextAlignment textAlignment() const { return m_alignment; }
    void setTextAlignment(TextAlignment alignment);

    int numberOfLines() const { return m_numberOfLines; }
    void setNumberOfLines(int lines);

    void draw(QPainter& painter) override;

private:
    std::string m_text;
    Color m_textColor = Color::black();
    Font m_font;
    TextAlignment m_alignment = TextAlignment::Left;
    int m_numberOfLines = 1;
};

// Draws `text` in `rect` as a label does; shared by the views that show text.
void drawText(QPainter& painter, const Rect& rect, const std::string& text, const Font& font, Color color,
              TextAlignment alignment, int numberOfLines);

} // namespace platform
