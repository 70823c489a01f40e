#pragma once

#include "Platform/View.h"

namespace platform {

// A busy spinner: twelve spokes whose brightest one turns round once a
// second while it animates and is on screen. Hidden while stopped.
class ActivityIndicatorView : public View {
public:
    explicit ActivityIndicatorView(Rect frame = {});
    ~ActivityIndicatorView() override;

    void startAnimating();
    void stopAnimating();
    bool isAnimating() const { return m_animating; }

    Color color() const { return m_color; }
    void setColor(Color color);

    void draw(QPainter& painter) override;

private:
    bool m_animating = false;
    Color m_color = Color::white();
};

} // namespace platform
