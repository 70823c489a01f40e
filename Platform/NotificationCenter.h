#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <utility>

class QCoreApplication;

namespace platform {

// Posted once when the application is about to quit normally (on Qt, when the
// application object emits aboutToQuit), on the main thread.
inline constexpr const char* kApplicationWillTerminateNotification = "ApplicationWillTerminateNotification";

// Delivers named notifications to the observers registered for them, on the
// thread that posts. Safe to use from any thread.
class NotificationCenter {
public:
    using Observer = std::function<void()>;
    using Token = std::uint64_t;

    static NotificationCenter& defaultCenter();

    // Registers `observer` for `name`; the token removes it again. Observing
    // the termination notification ties the centre to the running Qt
    // application, so it must exist by then.
    Token addObserver(const std::string& name, Observer observer);
    void removeObserver(Token token);

    // Calls every observer of `name`, in the order they were added. An
    // observer may add or remove observers; that takes effect from the next post.
    void post(const std::string& name);

private:
    NotificationCenter() = default;
    void watchApplication();

    std::mutex m_mutex;
    Token m_nextToken = 1;
    std::map<Token, std::pair<std::string, Observer>> m_observers;
    QCoreApplication* m_watchedApplication = nullptr;
};

} // namespace platform
