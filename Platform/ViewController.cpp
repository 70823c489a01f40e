#include "Platform/ViewController.h"

#include "Platform/Log.h"

namespace platform {
namespace {

// The content area below the navigation bar, where a screen's own view
// goes by default.
constexpr Rect kContentArea{{0, 0}, {320, 420}};

std::string systemItemTitle(SystemItem item)
{
    switch (item) {
    case SystemItem::Done: return "Done";
    case SystemItem::Save: return "Save";
    case SystemItem::Trash: return "Trash";
    }
    return {};
}

} // namespace

// -- BarButtonItem ----------------------------------------------------------

BarButtonItem::BarButtonItem(std::string title, std::optional<SystemItem> system, Action action)
    : m_title(std::move(title))
    , m_system(system)
    , m_action(std::move(action))
{
}

std::shared_ptr<BarButtonItem> BarButtonItem::withTitle(std::string title, Action action)
{
    return std::shared_ptr<BarButtonItem>(new BarButtonItem(std::move(title), std::nullopt, std::move(action)));
}

std::shared_ptr<BarButtonItem> BarButtonItem::systemItem(SystemItem item, Action action)
{
    return std::shared_ptr<BarButtonItem>(new BarButtonItem(systemItemTitle(item), item, std::move(action)));
}

void BarButtonItem::trigger() const
{
    // A copy: the action may drop the last reference to this item (a screen
    // replacing its own buttons), and with it the stored function.
    if (Action action = m_action)
        action();
}

// -- NavigationItem ---------------------------------------------------------

void NavigationItem::setTitle(std::string title)
{
    if (title == m_title)
        return;
    m_title = std::move(title);
    changed();
}

void NavigationItem::setLeftBarButtonItem(std::shared_ptr<BarButtonItem> item)
{
    if (item == m_left)
        return;
    m_left = std::move(item);
    changed();
}

void NavigationItem::setRightBarButtonItem(std::shared_ptr<BarButtonItem> item)
{
    if (item == m_right)
        return;
    m_right = std::move(item);
    changed();
}

void NavigationItem::changed()
{
    if (m_onChange)
        m_onChange();
}

// -- ViewController ---------------------------------------------------------

ViewController::ViewController() = default;

ViewController::~ViewController()
{
    // A child someone else still holds outlives its parent: it is left
    // without one.
    for (const auto& child : m_children)
        child->m_parent = nullptr;
}

NavigationController* ViewController::navigationController() const
{
    for (const ViewController* screen = this; screen; screen = screen->m_parent) {
        if (screen->m_navigationController)
            return screen->m_navigationController;
    }
    return nullptr;
}

void ViewController::addChildViewController(std::shared_ptr<ViewController> child)
{
    if (!child) {
        log("ViewController: refused to add no child");
        return;
    }
    if (child->m_parent == this)
        return;
    for (const ViewController* above = this; above; above = above->m_parent) {
        if (above == child.get()) {
            log("ViewController: refused to make a screen a child of itself or of a screen below it");
            return;
        }
    }
    if (child->m_navigationController) {
        log("ViewController: refused to add a child that is on a navigation stack");
        return;
    }
    child->removeFromParentViewController();
    child->m_parent = this;
    m_children.push_back(std::move(child));
}

void ViewController::removeFromParentViewController()
{
    ViewController* parent = m_parent;
    if (!parent)
        return;
    m_parent = nullptr;
    auto& siblings = parent->m_children;
    for (auto it = siblings.begin(); it != siblings.end(); ++it) {
        if (it->get() == this) {
            // Moved out first: the parent's reference may be the last one.
            std::shared_ptr<ViewController> self = std::move(*it);
            siblings.erase(it);
            return;
        }
    }
}

const std::shared_ptr<View>& ViewController::view()
{
    if (!m_view) {
        loadView();
        if (!m_view) {
            // A screen must always have a view to show; a plain one keeps the
            // navigation working while the line points at the faulty screen.
            log("ViewController: loadView made no view; a plain one takes its place");
            ViewController::loadView();
        }
        viewDidLoad();
    }
    return m_view;
}

void ViewController::setView(std::shared_ptr<View> view)
{
    m_view = std::move(view);
}

void ViewController::loadView()
{
    setView(std::make_shared<View>(kContentArea));
}

} // namespace platform
