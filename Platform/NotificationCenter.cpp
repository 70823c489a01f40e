/*
 * Keeps observers in one map keyed by tokens that only increase, so a post reaches them in the
 * order they were added. Post copies the matching observers under the mutex and calls them after
 * releasing it. Registering for the termination notification ties the running Qt application's
 * aboutToQuit signal to a post of that notification, once per application object.
 */
#include "Platform/NotificationCenter.h"

#include <QCoreApplication>

#include <vector>

namespace platform {

NotificationCenter& NotificationCenter::defaultCenter()
{
    // Allocated and never deleted, so the returned reference stays valid through static
    // destruction.
    static NotificationCenter* center = new NotificationCenter;
    return *center;
}

NotificationCenter::Token NotificationCenter::addObserver(const std::string& name, Observer observer)
{
    Token token = 0;
    {
        const std::lock_guard lock(m_mutex);
        token = m_nextToken++;
        m_observers.emplace(token, std::make_pair(name, std::move(observer)));
    }
    if (name == kApplicationWillTerminateNotification)
        watchApplication();
    return token;
}

void NotificationCenter::removeObserver(Token token)
{
    const std::lock_guard lock(m_mutex);
    m_observers.erase(token);
}

void NotificationCenter::post(const std::string& name)
{
    std::vector<Observer> toCall;
    {
        const std::lock_guard lock(m_mutex);
        for (const auto& [token, entry] : m_observers) {
            if (entry.first == name)
                toCall.push_back(entry.second);
        }
    }
    // Called without the lock held, so observers may use the centre.
    for (const Observer& observer : toCall)
        observer();
}

void NotificationCenter::watchApplication()
{
    QCoreApplication* application = QCoreApplication::instance();
    {
        const std::lock_guard lock(m_mutex);
        // With no application yet, or one already connected, nothing is connected, so a second
        // termination observer never doubles the posts.
        if (!application || application == m_watchedApplication)
            return;
        m_watchedApplication = application;
    }
    // The direct connection posts on the thread that emits aboutToQuit.
    QObject::connect(application, &QCoreApplication::aboutToQuit, application,
                     [this] { post(kApplicationWillTerminateNotification); }, Qt::DirectConnection);
}

} // namespace platform
