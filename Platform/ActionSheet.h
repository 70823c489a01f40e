#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace platform {

class View;
class Window;

// A choice that rises from the bottom of the screen at the alert level, over
// a dimmed screen: no title, a destructive button (red) and a cancel button,
// in that index order (0 and 1). Escape or a touch on the dimmed part
// cancel. Main thread only.
class ActionSheet {
public:
    using DidDismiss = std::function<void(int buttonIndex)>;

    ActionSheet(std::string cancelButtonTitle, std::string destructiveButtonTitle, DidDismiss didDismiss);
    ~ActionSheet();

    int destructiveButtonIndex() const { return 0; }
    int cancelButtonIndex() const { return 1; }
    // The button titles, by index.
    std::vector<std::string> buttonTitles() const;

    // Shows the sheet over the screen that `view` is on (the process's screen
    // host when the view is on none) as the key window.
    void showInView(View* view);
    // As a press of button `index`: hides the sheet, then tells the delegate.
    void dismissWithButtonIndex(int index);
    bool isVisible() const;

    const std::shared_ptr<Window>& window() const { return m_window; }

private:
    std::string m_cancelTitle;
    std::string m_destructiveTitle;
    DidDismiss m_didDismiss;
    std::shared_ptr<Window> m_window;
};

} // namespace platform
