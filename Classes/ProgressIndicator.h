#pragma once

#include "Resources/IndicatorLayouts.h"

#include <atomic>
#include <cstdint>
#include <memory>

namespace platform {
class ProgressView;
class Timer;
class Window;
} // namespace platform

// The overlay window with the progress bar shown while a scan is processed.
//
// The pipeline reports only a few milestones. Between them the indicator's
// own timer moves the bar on at a constant rate towards the next milestone
// (`destination`) but never onto it, so the bar keeps moving without the
// pipeline paying for it.
//
// Main thread only, except updateProgressOnMainThread() and setDestination(),
// which the worker thread calls.
class ProgressIndicator : public std::enable_shared_from_this<ProgressIndicator> {
public:
    // How far one moving tick takes the bar; with a tick every averageTime/40
    // seconds the bar crosses 0..1 in averageTime seconds.
    static constexpr float kStep = 0.025f;

    // The process-wide instance, created on first use and never destroyed.
    // Its window is raised to the alert level once, when it is created.
    // Creation is safe from any thread, though the system makes it on the
    // main thread.
    static ProgressIndicator* sharedProgressIndicator();

    // An instance of its own, for tests and tools; the window keeps the
    // normal level. When the layout does not supply the window or the bar,
    // the operations that use them do nothing.
    static std::shared_ptr<ProgressIndicator> create(
        resources::ProgressIndicatorLayout layout = resources::progressIndicatorLayout());

    ~ProgressIndicator();
    ProgressIndicator(const ProgressIndicator&) = delete;
    ProgressIndicator& operator=(const ProgressIndicator&) = delete;

    // Has updateProgress(value) run on the main thread and returns at once,
    // from any thread.
    void updateProgressOnMainThread(float value);
    // Sets the bar (clamped to 0..1).
    void updateProgress(float value);

    // One tick: the bar moves one step on when that stays strictly below the
    // destination, and timerCnt counts the moves.
    void updateProgressFromTimer();

    // Schedules the repeating tick every averageTime/40 seconds on the
    // calling thread's run loop. A timer still held is invalidated first,
    // so there is never more than one.
    void startTimer();
    // Invalidates the timer and lets go of it; timerCnt keeps its value.
    void stopTimer();
    // Invalidates the timer and sets timerCnt to 0.
    void resetTimer();

    void show();
    void hide();

    // Expected seconds for the bar to go from 0 to 1.
    float averageTime() const { return m_averageTime; }
    void setAverageTime(float seconds) { m_averageTime = seconds; }

    // The next milestone, written by the worker thread and read by the tick.
    // Clamped to 0..1 (NaN stops the bar).
    float destination() const { return m_destination.load(std::memory_order_relaxed); }
    void setDestination(float value);

    std::int32_t timerCnt() const { return m_timerCnt; }
    void setTimerCnt(std::int32_t count) { m_timerCnt = count; }

    // The running timer, or none. The run loop owns it, not the indicator.
    std::shared_ptr<platform::Timer> timer() const;
    void setTimer(std::weak_ptr<platform::Timer> timer);

    const std::shared_ptr<platform::Window>& window() const { return m_window; }
    const std::shared_ptr<platform::ProgressView>& progressView() const { return m_progressView; }

private:
    struct Passkey {};

public:
    ProgressIndicator(Passkey, resources::ProgressIndicatorLayout layout);

private:
    std::shared_ptr<platform::Window> m_window;
    std::shared_ptr<platform::ProgressView> m_progressView;
    float m_averageTime = 0;
    std::atomic<float> m_destination{0};
    std::int32_t m_timerCnt = 0;
    std::weak_ptr<platform::Timer> m_timer;
};
