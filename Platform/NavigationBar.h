#pragma once

#include "Platform/ViewController.h"

#include <functional>
#include <memory>
#include <vector>

namespace platform {

class Button;
class Label;

enum class BarStyle { Default = 0, Black = 1 };

// A bar with a title in the middle and up to two buttons, left and right,
// for the navigation item on top of its stack. Pressing a button runs its
// item's action.
class NavigationBar : public View {
public:
    explicit NavigationBar(Rect frame = {});
    ~NavigationBar() override;

    BarStyle barStyle() const { return m_style; }
    void setBarStyle(BarStyle style);

    void pushNavigationItem(std::shared_ptr<NavigationItem> item, bool animated);
    void popNavigationItem(bool animated);
    // The item shown, or none.
    const std::shared_ptr<NavigationItem>& topItem() const;

    // The buttons now on the bar (for tests and keyboard handling); none
    // where the item has no button.
    const std::shared_ptr<Button>& leftButton() const { return m_leftButton; }
    const std::shared_ptr<Button>& rightButton() const { return m_rightButton; }
    const std::shared_ptr<Label>& titleLabel() const { return m_titleLabel; }

    // What the back button does (shown for a top item without a left item
    // when there is an item below it). Without one the bar pops its own item.
    void setBackAction(std::function<void()> action) { m_backAction = std::move(action); }

    // Lays the bar out anew for the top item.
    void refresh();

    void draw(QPainter& painter) override;

private:
    void fadeIn();

    BarStyle m_style = BarStyle::Default;
    std::function<void()> m_backAction;
    std::vector<std::shared_ptr<NavigationItem>> m_items;
    std::shared_ptr<Label> m_titleLabel;
    std::shared_ptr<Button> m_leftButton;
    std::shared_ptr<Button> m_rightButton;
};

} // namespace platform
