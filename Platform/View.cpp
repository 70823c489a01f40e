#include "Platform/View.h"

#include "Platform/Log.h"

#include <algorithm>

namespace platform {

View::View(Rect frame)
    : m_frame(frame)
{
}

View::~View()
{
    for (auto& subview : m_subviews)
        subview->m_superview = nullptr;
}

void View::setAlpha(float alpha)
{
    m_alpha = alpha > 0 ? std::min(alpha, 1.0f) : 0.0f;
}

void View::addSubview(std::shared_ptr<View> view)
{
    if (!view)
        return;
    for (const View* ancestor = this; ancestor; ancestor = ancestor->m_superview) {
        if (ancestor == view.get()) {
            log("View: refused to add a view inside itself");
            return;
        }
    }
    view->removeFromSuperview();
    view->m_superview = this;
    m_subviews.push_back(std::move(view));
}

void View::removeFromSuperview()
{
    View* superview = m_superview;
    if (!superview)
        return;
    m_superview = nullptr;
    auto& siblings = superview->m_subviews;
    // The superview's reference may be the last one: erase it as the final step.
    auto entry = std::find_if(siblings.begin(), siblings.end(),
                              [this](const auto& sibling) { return sibling.get() == this; });
    if (entry != siblings.end())
        siblings.erase(entry);
}

} // namespace platform
