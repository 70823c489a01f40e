#include "Platform/ActionSheet.h"

#include "Platform/Button.h"
#include "Platform/Log.h"
#include "Platform/ScreenHost.h"
#include "Platform/Window.h"

namespace platform {
namespace {

constexpr Size kScreen = ScreenHost::kScreenSize;
constexpr float kMargin = 12;
constexpr float kButtonHeight = 44;
constexpr float kPanelHeight = kMargin + kButtonHeight + 8 + kButtonHeight + kMargin + 4;
constexpr double kSlideDuration = 0.3;
constexpr Color kDim{0, 0, 0, 0.45f};
constexpr Color kPanelColor{0.08f, 0.08f, 0.1f, 0.92f};
constexpr Color kDestructiveTint{0.86f, 0.16f, 0.14f, 1};
constexpr Color kCancelTint{0.32f, 0.33f, 0.36f, 1};

// The dimmed screen behind the panel: a touch there cancels. Touches that
// begin on the panel belong to the panel, which keeps them.
class SheetWindow : public Window {
public:
    using Window::Window;
    std::function<void()> onTouchOutside;

    void touchesEnded(const TouchSet& touches) override
    {
        if (!touches.empty() && touches.front()->view() == this && onTouchOutside) {
            auto handler = onTouchOutside;
            handler();
        }
    }
};

class Panel : public View {
public:
    using View::View;
    // Taken and dropped here, so a touch between the buttons does not reach
    // the dimmed window and cancel.
    void touchesBegan(const TouchSet&) override {}
    void touchesMoved(const TouchSet&) override {}
    void touchesEnded(const TouchSet&) override {}
    void touchesCancelled(const TouchSet&) override {}
};

} // namespace

ActionSheet::ActionSheet(std::string cancelButtonTitle, std::string destructiveButtonTitle, DidDismiss didDismiss)
    : m_cancelTitle(std::move(cancelButtonTitle))
    , m_destructiveTitle(std::move(destructiveButtonTitle))
    , m_didDismiss(std::move(didDismiss))
{
    auto window = std::make_shared<SheetWindow>(Rect{{0, 0}, kScreen});
    window->setWindowLevel(WindowLevel::Alert);
    window->setBackgroundColor(kDim);
    window->onTouchOutside = [this] { dismissWithButtonIndex(cancelButtonIndex()); };

    auto panel = std::make_shared<Panel>(Rect{{0, kScreen.height - kPanelHeight}, {kScreen.width, kPanelHeight}});
    panel->setBackgroundColor(kPanelColor);
    const float buttonWidth = kScreen.width - 2 * kMargin;

    auto destructive = std::make_shared<Button>(Rect{{kMargin, kMargin}, {buttonWidth, kButtonHeight}});
    destructive->setTitle(m_destructiveTitle);
    destructive->setTint(kDestructiveTint);
    destructive->setAction([this] { dismissWithButtonIndex(destructiveButtonIndex()); });
    panel->addSubview(destructive);

    auto cancel = std::make_shared<Button>(
        Rect{{kMargin, kMargin + kButtonHeight + 8}, {buttonWidth, kButtonHeight}});
    cancel->setTitle(m_cancelTitle);
    cancel->setTint(kCancelTint);
    cancel->setAction([this] { dismissWithButtonIndex(cancelButtonIndex()); });
    panel->addSubview(cancel);

    window->addSubview(panel);
    window->setKeyHandler([this](Key key) {
        // Return would choose for the user, and the choice here destroys
        // something: only Escape is taken.
        if (key != Key::Escape)
            return false;
        dismissWithButtonIndex(cancelButtonIndex());
        return true;
    });
    m_window = std::move(window);
}

ActionSheet::~ActionSheet()
{
    // The window may outlive this object for a moment (a touch in flight
    // holds its views): cut every path that would call back into us.
    m_window->setKeyHandler({});
    static_cast<SheetWindow&>(*m_window).onTouchOutside = {};
    for (const auto& panel : m_window->subviews()) {
        for (const auto& child : panel->subviews()) {
            if (auto* button = dynamic_cast<Button*>(child.get()))
                button->setAction({});
        }
    }
    m_window->setHidden(true);
    if (ScreenHost* host = m_window->screenHost())
        host->removeWindow(m_window.get());
}

std::vector<std::string> ActionSheet::buttonTitles() const
{
    return {m_destructiveTitle, m_cancelTitle};
}

void ActionSheet::showInView(View* view)
{
    if (isVisible())
        return;
    Window* shownOn = view ? view->window() : nullptr;
    ScreenHost* host = shownOn && shownOn->screenHost() ? shownOn->screenHost() : ScreenHost::current();
    if (host)
        host->addWindow(m_window);
    m_window->makeKeyAndVisible();

    // The panel starts just below the screen and rises into place.
    if (m_window->subviews().empty())
        return;
    View& panel = *m_window->subviews().front();
    const Point resting = panel.center();
    panel.setCenter({resting.x, resting.y + kPanelHeight});
    View::animate(kSlideDuration, [&] { panel.setCenter(resting); });
}

void ActionSheet::dismissWithButtonIndex(int index)
{
    if (!isVisible())
        return;
    if (index != destructiveButtonIndex() && index != cancelButtonIndex()) {
        log("ActionSheet: there is no button %d; the sheet is cancelled", index);
        index = cancelButtonIndex();
    }
    m_window->setHidden(true);
    if (ScreenHost* host = m_window->screenHost())
        host->removeWindow(m_window.get());
    // A copy: the delegate may destroy this sheet.
    DidDismiss didDismiss = m_didDismiss;
    if (didDismiss)
        didDismiss(index);
}

bool ActionSheet::isVisible() const
{
    return !m_window->isHidden();
}

} // namespace platform
