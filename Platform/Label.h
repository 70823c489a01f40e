#pragma once

#include "Platform/View.h"

#include <string>

namespace platform {

// One line of text.
class Label : public View {
public:
    using View::View;

    const std::string& text() const { return m_text; }
    void setText(std::string text) { m_text = std::move(text); }

    Color textColor() const { return m_textColor; }
    void setTextColor(Color color) { m_textColor = color; }

private:
    std::string m_text;
    Color m_textColor = Color::black();
};

} // namespace platform
