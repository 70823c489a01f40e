#pragma once

#include "Platform/Window.h"

#include "Platform/View.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace platform {

class NavigationController;

// The platform's standard bar buttons.
enum class SystemItem { Done = 0, Save = 3, Trash = 16 };

// A button of a navigation bar: a title (or a system item's look) and an
// action. The bar makes the button view; the item only says what it is.
class BarButtonItem {
public:
    using Action = std::function<void()>;

    static std::shared_ptr<BarButtonItem> withTitle(std::string title, Action action);
    static std::shared_ptr<BarButtonItem> systemItem(SystemItem item, Action action);

    // The text on the button: the title, or the system item's word ("Done",
    // "Save", "Trash" is drawn as a bin).
    const std::string& title() const { return m_title; }
    std::optional<SystemItem> system() const { return m_system; }
    // Runs the action, as a press of the button does.
    void trigger() const;

private:
    BarButtonItem(std::string title, std::optional<SystemItem> system, Action action);
    std::string m_title;
    std::optional<SystemItem> m_system;
    Action m_action;
};

// What a navigation bar shows for one screen: its title and the buttons on
// either side. A left item takes the place of the back button.
class NavigationItem {
public:
    const std::string& title() const { return m_title; }
    void setTitle(std::string title);
    const std::shared_ptr<BarButtonItem>& leftBarButtonItem() const { return m_left; }
    void setLeftBarButtonItem(std::shared_ptr<BarButtonItem> item);
    const std::shared_ptr<BarButtonItem>& rightBarButtonItem() const { return m_right; }
    void setRightBarButtonItem(std::shared_ptr<BarButtonItem> item);

    // Called whenever the item changes (the bar showing it redraws).
    void setOnChange(std::function<void()> onChange) { m_onChange = std::move(onChange); }

private:
    void changed();
    std::string m_title;
    std::shared_ptr<BarButtonItem> m_left;
    std::shared_ptr<BarButtonItem> m_right;
    std::function<void()> m_onChange;
};

// One screen: a view loaded on first use and the calls around its showing.
//
// A screen may hold others as its children (pages it shows inside its own
// view): it owns them, and they find the navigation stack through it. Adding
// a child does not touch the views; the parent puts the child's view where it
// belongs. Main thread only.
class ViewController : public std::enable_shared_from_this<ViewController> {
public:
    ViewController();
    virtual ~ViewController();
    ViewController(const ViewController&) = delete;
    ViewController& operator=(const ViewController&) = delete;

    // The view: on first use, loadView() makes it and viewDidLoad() follows.
    const std::shared_ptr<View>& view();
    bool isViewLoaded() const { return m_view != nullptr; }
    void setView(std::shared_ptr<View> view);

    // The title also titles the navigation item.
    const std::string& title() const { return m_navigationItem.title(); }
    void setTitle(std::string title) { m_navigationItem.setTitle(std::move(title)); }
    NavigationItem& navigationItem() { return m_navigationItem; }

    // The navigation stack this screen is on, or the one its parent is on
    // (through every parent above it), or none.
    NavigationController* navigationController() const;

    // Makes `child` a child of this screen, taking it from any parent it has.
    // Refused with a logged line: none, this screen itself, a screen above
    // this one, or a screen on a navigation stack of its own.
    void addChildViewController(std::shared_ptr<ViewController> child);
    // Leaves the parent, if any; the parent lets go of this screen.
    void removeFromParentViewController();
    // The screen that holds this one as a child, or none (not owned back).
    ViewController* parentViewController() const { return m_parent; }
    const std::vector<std::shared_ptr<ViewController>>& childViewControllers() const { return m_children; }

    // Makes a plain view of the screen's content area (320 x 420 points).
    virtual void loadView();
    virtual void viewDidLoad() {}
    virtual void viewWillAppear(bool /*animated*/) {}
    virtual void viewDidAppear(bool /*animated*/) {}
    virtual void viewWillDisappear(bool /*animated*/) {}
    virtual void viewDidDisappear(bool /*animated*/) {}
    virtual void didReceiveMemoryWarning() {}
    // A key pressed while this screen is on top: true when the screen used it.
    virtual bool keyPressed(Key /*key*/) { return false; }

private:
    friend class NavigationController;
    std::shared_ptr<View> m_view;
    NavigationItem m_navigationItem;
    NavigationController* m_navigationController = nullptr;
    ViewController* m_parent = nullptr;
    std::vector<std::shared_ptr<ViewController>> m_children;
};

} // namespace platform
