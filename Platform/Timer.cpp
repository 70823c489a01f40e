#include "Platform/Timer.h"

#include <QTimer>

#include <chrono>
#include <cmath>
#include <limits>

namespace platform {
namespace {

double usableInterval(double interval)
{
    // Also catches NaN, which fails every comparison.
    if (!(interval >= Timer::kMinimumInterval))
        return Timer::kMinimumInterval;
    return interval;
}

std::chrono::milliseconds toMilliseconds(double seconds)
{
    constexpr double kLongest = static_cast<double>(std::numeric_limits<int>::max());
    const double ms = std::round(seconds * 1000.0);
    return std::chrono::milliseconds(static_cast<int>(ms < kLongest ? ms : kLongest));
}

} // namespace

Timer::Timer(Passkey, double interval, Callback callback)
    : m_interval(usableInterval(interval))
    , m_callback(std::move(callback))
    , m_qtimer(std::make_unique<QTimer>())
{
    m_qtimer->setTimerType(Qt::PreciseTimer);
    m_qtimer->setInterval(toMilliseconds(m_interval));
    QObject::connect(m_qtimer.get(), &QTimer::timeout, [this] { fire(); });
}

Timer::~Timer() = default;

std::shared_ptr<Timer> Timer::scheduledTimer(double interval, Callback callback)
{
    auto timer = std::make_shared<Timer>(Passkey{}, interval, std::move(callback));
    timer->m_scheduled = timer;
    timer->m_qtimer->start();
    return timer;
}

void Timer::fire()
{
    if (!m_valid || !m_callback)
        return;
    // The callback may invalidate the timer and with it drop the run loop's
    // reference; keep the timer alive until the callback has returned.
    auto self = shared_from_this();
    m_callback();
}

void Timer::invalidate()
{
    if (!m_valid)
        return;
    m_valid = false;
    m_qtimer->stop();
    m_scheduled.reset();
}

} // namespace platform
