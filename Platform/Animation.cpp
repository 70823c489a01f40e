/*
 * Drives animation from one shared 16 ms precise timer. Views with transitions, views that redraw
 * continuously and completions due at a set time each sit in a list; each tick redraws, settles
 * and fires them, and the timer stops once all three lists are empty. begin() and commit() nest as
 * a stack of blocks, and currentDuration() reports the innermost one. Time is steady seconds
 * unless a test clock is set.
 */
#include "Platform/Animation.h"

#include "Platform/View.h"

#include <QTimer>

#include <algorithm>
#include <chrono>

namespace platform {
namespace {

// About one frame of a 60 Hz screen.
constexpr int kTickMilliseconds = 16;

double steadySeconds()
{
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

bool isOnScreen(const View* view)
{
    // A hidden view or any hidden ancestor keeps it off screen; a chain that is all visible still
    // needs a window at its top.
    for (const View* v = view; v; v = v->superview()) {
        if (v->isHidden())
            return false;
    }
    return view->window() != nullptr;
}

} // namespace

double easeInOut(double fraction)
{
    if (fraction <= 0)
        return 0;
    if (fraction >= 1)
        return 1;
    // Smoothstep 3t² − 2t³: 0.25 maps to 0.15625 and 0.5 to 0.5, with zero slope at both ends.
    return fraction * fraction * (3 - 2 * fraction);
}

float interpolate(float from, float to, double amount)
{
    // There is no clamping: from 10 to 20 at amount 1.5 gives 25.
    return static_cast<float>(from + (static_cast<double>(to) - from) * amount);
}

Point interpolate(Point from, Point to, double amount)
{
    return {interpolate(from.x, to.x, amount), interpolate(from.y, to.y, amount)};
}

Size interpolate(Size from, Size to, double amount)
{
    return {interpolate(from.width, to.width, amount), interpolate(from.height, to.height, amount)};
}

Rect interpolate(const Rect& from, const Rect& to, double amount)
{
    return {interpolate(from.origin, to.origin, amount), interpolate(from.size, to.size, amount)};
}

AffineTransform interpolate(const AffineTransform& from, const AffineTransform& to, double amount)
{
    return {interpolate(from.a, to.a, amount),   interpolate(from.b, to.b, amount),
            interpolate(from.c, to.c, amount),   interpolate(from.d, to.d, amount),
            interpolate(from.tx, to.tx, amount), interpolate(from.ty, to.ty, amount)};
}

Animator& Animator::shared()
{
    // Never destroyed: views may go away during the process's exit.
    static Animator* const animator = new Animator;
    return *animator;
}

Animator::Animator() = default;
Animator::~Animator() = default;

double Animator::now() const
{
    return m_clock ? m_clock() : steadySeconds();
}

void Animator::setClock(Clock clock)
{
    m_clock = std::move(clock);
}

void Animator::begin(double duration, Completion completion)
{
    m_open.push_back({duration, std::move(completion)});
}

void Animator::commit()
{
    if (m_open.empty())
        return;
    Block block = std::move(m_open.back());
    m_open.pop_back();
    if (block.completion) {
        // A negative duration counts as zero, so the completion fires on the next tick. Blocks
        // without a completion only leave the stack.
        m_completions.push_back({now() + std::max(block.duration, 0.0), std::move(block.completion)});
        wake();
    }
}

std::optional<double> Animator::currentDuration() const
{
    // Only the innermost open block counts; a zero, negative or NaN duration reports nothing.
    if (m_open.empty() || !(m_open.back().duration > 0))
        return std::nullopt;
    return m_open.back().duration;
}

void Animator::track(View* view)
{
    // Each view is listed once however often it is tracked, but every call wakes the timer.
    if (std::find(m_tracked.begin(), m_tracked.end(), view) == m_tracked.end())
        m_tracked.push_back(view);
    wake();
}

void Animator::forget(View* view)
{
    std::erase(m_tracked, view);
    std::erase(m_continuous, view);
}

void Animator::setContinuous(View* view, bool continuous)
{
    // Erasing first keeps a view listed at most once.
    std::erase(m_continuous, view);
    if (continuous) {
        m_continuous.push_back(view);
        wake();
    }
}

bool Animator::isRunning() const
{
    return !m_tracked.empty() || !m_continuous.empty() || !m_completions.empty();
}

void Animator::wake()
{
    if (!m_timer) {
        m_timer = std::make_unique<QTimer>();
        m_timer->setTimerType(Qt::PreciseTimer);
        m_timer->setInterval(kTickMilliseconds);
        QObject::connect(m_timer.get(), &QTimer::timeout, [this] { tick(); });
    }
    if (!m_timer->isActive())
        m_timer->start();
}

void Animator::tick()
{
    const double time = now();
    // Work on copies: a redraw request or a completion may start or end
    // animations, and views may go away meanwhile (forget() removes them).
    const std::vector<View*> tracked = m_tracked;
    for (View* view : tracked) {
        if (std::find(m_tracked.begin(), m_tracked.end(), view) == m_tracked.end())
            continue;
        // The last frame of a transition draws its end value.
        view->setNeedsDisplay();
        // A false result drops the view from the list; its redraw has already been requested
        // above.
        if (!view->settleTransitions(time))
            std::erase(m_tracked, view);
    }
    const std::vector<View*> continuous = m_continuous;
    for (View* view : continuous) {
        if (std::find(m_continuous.begin(), m_continuous.end(), view) != m_continuous.end() && isOnScreen(view))
            view->setNeedsDisplay();
    }
    std::vector<Completion> due;
    // Due completions are collected before any of them runs, because a completion may call
    // commit() and append to m_completions.
    for (auto it = m_completions.begin(); it != m_completions.end();) {
        if (it->due <= time) {
            due.push_back(std::move(it->completion));
            it = m_completions.erase(it);
        } else {
            ++it;
        }
    }
    for (auto& completion : due)
        completion(true);
    // Stopping leaves m_timer allocated, and the next wake() restarts it.
    if (!isRunning() && m_timer)
        m_timer->stop();
}

} // namespace platform
