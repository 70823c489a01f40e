#include "Classes/ProgressIndicator.h"

#include "Platform/ProgressView.h"
#include "Platform/RunLoop.h"
#include "Platform/Timer.h"
#include "Platform/Window.h"

#include <algorithm>

ProgressIndicator::ProgressIndicator(Passkey, resources::ProgressIndicatorLayout layout)
    : m_window(std::move(layout.window))
    , m_progressView(std::move(layout.progressView))
{
}

ProgressIndicator::~ProgressIndicator()
{
    // A timer left running would only tick for an indicator that is gone.
    if (auto running = m_timer.lock())
        running->invalidate();
}

ProgressIndicator* ProgressIndicator::sharedProgressIndicator()
{
    // Held for the life of the process, never destroyed.
    static std::shared_ptr<ProgressIndicator>* const progressIndicator = [] {
        auto* holder = new std::shared_ptr<ProgressIndicator>(create());
        if (const auto& window = (*holder)->m_window)
            window->setWindowLevel(platform::WindowLevel::Alert);
        return holder;
    }();
    return progressIndicator->get();
}

std::shared_ptr<ProgressIndicator> ProgressIndicator::create(resources::ProgressIndicatorLayout layout)
{
    return std::make_shared<ProgressIndicator>(Passkey{}, std::move(layout));
}

void ProgressIndicator::updateProgressOnMainThread(float value)
{
    platform::runOnMainThread([indicator = weak_from_this(), value] {
        if (auto alive = indicator.lock())
            alive->updateProgress(value);
    });
}

void ProgressIndicator::updateProgress(float value)
{
    if (m_progressView)
        m_progressView->setProgress(value);
}

void ProgressIndicator::updateProgressFromTimer()
{
    if (!m_progressView)
        return;
    const float next = m_progressView->progress() + kStep;
    if (next < destination()) {
        ++m_timerCnt;
        updateProgress(next);
    }
}

void ProgressIndicator::startTimer()
{
    // An earlier timer nobody holds any more could never be stopped and
    // would move the bar at twice the rate for the rest of the process.
    if (auto earlier = m_timer.lock())
        earlier->invalidate();
    const double interval = static_cast<double>(m_averageTime / 40.0f);
    m_timer = platform::Timer::scheduledTimer(interval, [indicator = weak_from_this()] {
        if (auto alive = indicator.lock())
            alive->updateProgressFromTimer();
    });
}

void ProgressIndicator::stopTimer()
{
    if (auto running = m_timer.lock())
        running->invalidate();
    m_timer.reset();
}

void ProgressIndicator::resetTimer()
{
    if (auto running = m_timer.lock())
        running->invalidate();
    m_timerCnt = 0;
}

void ProgressIndicator::show()
{
    if (!m_window)
        return;
    m_window->makeKeyAndVisible();
    m_window->setHidden(false);
}

void ProgressIndicator::hide()
{
    if (!m_window)
        return;
    m_window->resignKeyWindow();
    m_window->setHidden(true);
}

void ProgressIndicator::setDestination(float value)
{
    // NaN is kept: every comparison with it fails, so the bar simply holds.
    if (value < 0)
        value = 0;
    else if (value > 1)
        value = 1;
    m_destination.store(value, std::memory_order_relaxed);
}

std::shared_ptr<platform::Timer> ProgressIndicator::timer() const
{
    return m_timer.lock();
}

void ProgressIndicator::setTimer(std::weak_ptr<platform::Timer> timer)
{
    m_timer = std::move(timer);
}
