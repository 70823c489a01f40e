#pragma once

#include <functional>
#include <memory>

class QTimer;

namespace platform {

// A repeating timer on the run loop of the thread that schedules it.
//
// The run loop keeps a scheduled timer alive until it is invalidated, so
// whoever schedules it needs no reference of its own; a std::weak_ptr is the
// usual way to keep one for invalidating it later. A timer is used on the
// thread that scheduled it only, and that thread must run a Qt event loop
// (the main thread, or a QThread).
class Timer : public std::enable_shared_from_this<Timer> {
public:
    using Callback = std::function<void()>;

    // Shortest interval a timer uses; zero, negative and NaN intervals are
    // raised to it so that a timer never spins the run loop.
    static constexpr double kMinimumInterval = 0.001;

    // Schedules `callback` to run every `interval` seconds on the calling
    // thread's run loop, first one interval from now. The run loop's timers
    // have millisecond resolution.
    static std::shared_ptr<Timer> scheduledTimer(double interval, Callback callback);

    ~Timer();
    Timer(const Timer&) = delete;
    Timer& operator=(const Timer&) = delete;

    // Runs the callback once now, as a firing would, without changing the
    // schedule. Does nothing once the timer is invalid.
    void fire();

    // Stops the timer for good and lets the run loop release it. Safe to call
    // more than once and from inside the callback.
    void invalidate();

    bool isValid() const { return m_valid; }
    double interval() const { return m_interval; }

private:
    struct Passkey {};

public:
    Timer(Passkey, double interval, Callback callback);

private:
    double m_interval;
    Callback m_callback;
    bool m_valid = true;
    std::unique_ptr<QTimer> m_qtimer;
    // The run loop's reference: held while the timer is scheduled.
    std::shared_ptr<Timer> m_scheduled;
};

} // namespace platform
