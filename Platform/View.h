#pragma once

#include "Platform/Color.h"
#include "Platform/Geometry.h"

#include <memory>
#include <vector>

namespace platform {

// A rectangle of the screen with the state it is drawn from. A view owns its
// subviews; it knows its superview without owning it. Views belong to the
// main thread.
class View {
public:
    explicit View(Rect frame = {});
    virtual ~View();
    View(const View&) = delete;
    View& operator=(const View&) = delete;

    // In the superview's coordinates.
    Rect frame() const { return m_frame; }
    void setFrame(Rect frame) { m_frame = frame; }

    bool isHidden() const { return m_hidden; }
    void setHidden(bool hidden) { m_hidden = hidden; }

    // Clamped to 0..1; NaN counts as 0.
    float alpha() const { return m_alpha; }
    void setAlpha(float alpha);

    Color backgroundColor() const { return m_backgroundColor; }
    void setBackgroundColor(Color color) { m_backgroundColor = color; }

    // Moves `view` here from wherever it was, on top of the others. Adding
    // the view itself or one of its ancestors would make a loop and is
    // refused with a logged line.
    void addSubview(std::shared_ptr<View> view);
    void removeFromSuperview();
    const std::vector<std::shared_ptr<View>>& subviews() const { return m_subviews; }
    View* superview() const { return m_superview; }

private:
    Rect m_frame;
    bool m_hidden = false;
    float m_alpha = 1;
    Color m_backgroundColor = Color::clear();
    std::vector<std::shared_ptr<View>> m_subviews;
    View* m_superview = nullptr;
};

} // namespace platform
