#pragma once

#include "Platform/Geometry.h"

#include <memory>
#include <optional>
#include <vector>

namespace platform {

class View;
class Window;

enum class TouchPhase { Began, Moved, Ended, Cancelled };

// One finger on the screen (the mouse counts as one finger). A touch belongs
// to the view it began in for its whole life, wherever it moves; it keeps that
// view alive until it ends.
class Touch {
public:
    Touch(std::shared_ptr<View> view, Point location);

    TouchPhase phase() const { return m_phase; }
    // The view the touch began in.
    View* view() const { return m_view.get(); }
    const std::shared_ptr<View>& retainedView() const { return m_view; }

    // Where the finger is, in screen points.
    Point location() const { return m_location; }
    Point previousLocation() const { return m_previousLocation; }

    // The position in `view`'s coordinates (nullptr: the screen's), through
    // every transform on the way as it is now (not as it is drawn mid-way
    // through an animation). Nothing when a transform on the way cannot be
    // inverted: the view has no position under the finger.
    std::optional<Point> locationInView(const View* view) const;

    // For the screen host, which moves the finger.
    void update(TouchPhase phase, Point location);

private:
    std::shared_ptr<View> m_view;
    TouchPhase m_phase = TouchPhase::Began;
    Point m_location;
    Point m_previousLocation;
};

// The touches of one delivery, all in the same phase and for the same view, in
// the order the fingers went down.
using TouchSet = std::vector<std::shared_ptr<Touch>>;

} // namespace platform
