#pragma once

#include <functional>
#include <memory>
#include <string>

namespace platform {

class Window;

// A message over the whole screen at the alert level: a title, a message and
// one button. Return or Escape press the button. Main thread only.
class AlertView {
public:
    using Dismissed = std::function<void()>;

    AlertView(std::string title, std::string message, std::string buttonTitle = "OK", Dismissed dismissed = {});
    ~AlertView();

    // Puts the alert on the process's screen host, on top, as the key window.
    void show();
    // As a press of the button: hides the alert, then calls `dismissed`.
    void dismiss();
    bool isVisible() const;

    const std::string& title() const { return m_title; }
    const std::string& message() const { return m_message; }
    const std::shared_ptr<Window>& window() const { return m_window; }

private:
    std::string m_title;
    std::string m_message;
    Dismissed m_dismissed;
    std::shared_ptr<Window> m_window;
};

} // namespace platform
