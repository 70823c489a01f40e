/*
 * Keeps one finger's current and previous screen positions, shifting them on each update, and maps
 * the current one into a view's coordinates.
 */
#include "Platform/Touch.h"

#include "Platform/View.h"

namespace platform {

Touch::Touch(std::shared_ptr<View> view, Point location)
    : m_view(std::move(view))
    , m_location(location)
    , m_previousLocation(location)
{
}

std::optional<Point> Touch::locationInView(const View* view) const
{
    if (!view)
        return m_location;
    // Screen points are converted down through every ancestor of `view`, root first.
    return view->convertPointFrom(m_location, nullptr);
}

void Touch::update(TouchPhase phase, Point location)
{
    m_phase = phase;
    m_previousLocation = m_location;
    m_location = location;
}

} // namespace platform
