#pragma once

#include "Platform/Label.h"
#include "Platform/View.h"

#include <functional>
#include <memory>
#include <string>

namespace platform {

// A rounded button with a title. It looks pressed while a finger that went
// down on it is over it, and runs its action when that finger lifts over it.
class Button : public View {
public:
    using Action = std::function<void()>;

    explicit Button(Rect frame = {});

    const std::string& title() const { return m_title; }
    void setTitle(std::string title);
    Font font() const { return m_font; }
    void setFont(Font font);
    Color titleColor() const { return m_titleColor; }
    void setTitleColor(Color color);
    // The fill of the button; pressed, it is drawn darker.
    Color tint() const { return m_tint; }
    void setTint(Color color);

    // The action; `target` is held weakly and the action skipped once it is
    // gone, so a button never keeps its screen alive.
    void setAction(Action action) { m_action = std::move(action); }
    template <typename T>
    void setTarget(const std::shared_ptr<T>& target, void (T::*action)())
    {
        std::weak_ptr<T> weak = target;
        m_action = [weak, action] {
            if (auto alive = weak.lock())
                ((*alive).*action)();
        };
    }

    bool isHighlighted() const { return m_highlighted; }

    void touchesBegan(const TouchSet& touches) override;
    void touchesMoved(const TouchSet& touches) override;
    void touchesEnded(const TouchSet& touches) override;
    void touchesCancelled(const TouchSet& touches) override;
    void draw(QPainter& painter) override;

private:
    bool isOver(const Touch& touch) const;
    void setHighlighted(bool highlighted);

    std::string m_title;
    Font m_font = Font::boldSystemFont(15);
    Color m_titleColor = Color::white();
    Color m_tint{0.16f, 0.47f, 0.96f, 1};
    Action m_action;
    bool m_highlighted = false;
};

} // namespace platform
