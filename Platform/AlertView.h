#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace platform {

class Window;

// A message over the whole screen at the alert level: a title, a message and
// one button, or a choice of several side by side. Return or Escape press the
// last button. Main thread only.
class AlertView {
public:
    using Dismissed = std::function<void()>;
    // Told the index of the button pressed.
    using Chosen = std::function<void(int index)>;

    AlertView(std::string title, std::string message, std::string buttonTitle = "OK", Dismissed dismissed = {});
    // A choice: `buttonTitles` from left to right (at least one).
    AlertView(std::string title, std::string message, std::vector<std::string> buttonTitles, Chosen chosen);
    ~AlertView();

    // An alert with one "OK" that says why something failed: `reason` (one
    // line without a capital or a full stop) as a sentence.
    static std::shared_ptr<AlertView> failure(std::string title, std::string reason);

    // Puts the alert on the process's screen host, on top, as the key window.
    void show();
    // As a press of the last button: hides the alert, then calls back.
    void dismiss();
    // As a press of button `index`.
    void dismissWithButtonIndex(int index);
    bool isVisible() const;

    const std::string& title() const { return m_title; }
    const std::string& message() const { return m_message; }
    const std::shared_ptr<Window>& window() const { return m_window; }

private:
    std::string m_title;
    std::string m_message;
    Chosen m_chosen;
    int m_lastButton = 0;
    std::shared_ptr<Window> m_window;
};

} // namespace platform
