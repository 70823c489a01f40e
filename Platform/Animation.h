#pragma once

#include "Platform/Geometry.h"

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QTimer;

namespace platform {

class View;

// A property on its way from one value to another: what is drawn while an
// animation runs. The model value is already `to`.
template <typename T>
struct Transition {
    T from;
    T to;
    double start = 0;    // seconds on the animator's clock
    double duration = 0; // seconds, > 0

    bool isFinishedAt(double now) const { return now >= start + duration; }
};

// How far along an animation is drawn at `fraction` of its time (0..1): the
// default curve, slow at both ends.
double easeInOut(double fraction);

float interpolate(float from, float to, double amount);
Point interpolate(Point from, Point to, double amount);
Size interpolate(Size from, Size to, double amount);
Rect interpolate(const Rect& from, const Rect& to, double amount);
// Component by component: right for scales and translations, which is what
// the screens animate.
AffineTransform interpolate(const AffineTransform& from, const AffineTransform& to, double amount);

// The value drawn at `now`: the model value when nothing runs.
template <typename T>
T presentedValue(const std::optional<Transition<T>>& transition, const T& model, double now)
{
    if (!transition || transition->isFinishedAt(now))
        return model;
    const double elapsed = now - transition->start;
    const double fraction = elapsed <= 0 ? 0 : elapsed / transition->duration;
    return interpolate(transition->from, transition->to, easeInOut(fraction));
}

// Runs the animations of views on the main thread.
//
// Property changes made inside an animation block set the model value at once;
// what is drawn follows from the value on screen to the new one over the
// block's duration. One timer drives every running animation: on each tick it
// marks the animating views for redrawing, drops the transitions that have
// ended and calls the completions of blocks whose time is up. The timer runs
// only while something animates.
//
// The process has one animator, that of the main run loop, as it has one
// screen; tests replace its clock to step time by hand.
class Animator {
public:
    using Clock = std::function<double()>; // seconds, never decreasing
    using Completion = std::function<void(bool finished)>;

    static Animator& shared();

    Animator(const Animator&) = delete;
    Animator& operator=(const Animator&) = delete;

    // Seconds on the animator's clock: the steady clock unless replaced.
    double now() const;
    // Replaces the clock; an empty function restores the steady clock.
    void setClock(Clock clock);

    // Opens a block: changes until the matching commit() animate over
    // `duration` seconds (0 or less: they happen at once). Blocks nest; the
    // innermost open block decides. `completion`, when given, runs on the main
    // thread once the block's time is up.
    void begin(double duration, Completion completion = {});
    void commit();
    // The duration of the innermost open block, or nothing outside blocks or
    // in a block of no duration.
    std::optional<double> currentDuration() const;

    // Called by views: `view` has a transition running; keep it ticking.
    void track(View* view);
    // A view going away is never touched again.
    void forget(View* view);
    // A view drawn anew on every tick while it is on screen (a spinner).
    void setContinuous(View* view, bool continuous);

    bool isRunning() const;
    // One tick of the timer, as it fires. Tests call it after moving the clock.
    void tick();

private:
    Animator();
    ~Animator();
    void wake();

    struct Block {
        double duration;
        Completion completion;
    };
    struct PendingCompletion {
        double due;
        Completion completion;
    };

    Clock m_clock;
    std::vector<Block> m_open;
    std::vector<PendingCompletion> m_completions;
    std::vector<View*> m_tracked;
    std::vector<View*> m_continuous;
    std::unique_ptr<QTimer> m_timer;
};

} // namespace platform
