#include "Platform/RunLoop.h"

#include "Platform/Log.h"

#include <QCoreApplication>
#include <QEvent>
#include <QThread>

#include <deque>
#include <mutex>

namespace platform {
namespace {

// Posted work waits in our own queue under a standard mutex rather than
// inside a Qt event. The hand-over between threads is then one that the
// thread sanitizer can see, and a burst of posts costs a single wake-up of
// the main loop.
struct MainQueue {
    std::mutex mutex;
    std::deque<std::function<void()>> work;
    bool wakePending = false;
};

// Never destroyed: worker threads may still post while the process exits.
MainQueue& mainQueue()
{
    static MainQueue* queue = new MainQueue;
    return *queue;
}

void drainMainQueue()
{
    MainQueue& queue = mainQueue();
    std::deque<std::function<void()>> batch;
    {
        std::lock_guard lock(queue.mutex);
        batch.swap(queue.work);
        queue.wakePending = false;
    }
    // Run outside the lock so the work may post more work.
    for (auto& work : batch)
        work();
}

// Receives the wake-up on the main thread. A plain event to an object of our
// own, rather than a queued call through a Qt slot object: the slot object's
// reference count lives inside Qt, where the thread sanitizer cannot see it,
// and it then reports the object's release on the posting thread as a race.
class MainQueueWaker : public QObject {
public:
    bool event(QEvent* e) override
    {
        // The wake-up event was made by the posting thread under the queue's
        // lock; taking the lock here first is what orders that thread's
        // writes before this read, for the thread sanitizer as for the
        // memory model (Qt's own hand-over is invisible to the sanitizer).
        {
            std::lock_guard lock(mainQueue().mutex);
        }
        if (e->type() != QEvent::User)
            return QObject::event(e);
        drainMainQueue();
        return true;
    }
};

// Never destroyed, like the queue it drains.
MainQueueWaker* mainQueueWaker(QCoreApplication* app)
{
    static MainQueueWaker* waker = [app] {
        auto* object = new MainQueueWaker;
        object->moveToThread(app->thread());
        return object;
    }();
    return waker;
}

} // namespace

void runOnMainThread(std::function<void()> work)
{
    if (!work)
        return;
    QCoreApplication* app = QCoreApplication::instance();
    if (!app) {
        log("runOnMainThread: there is no main run loop; the work is dropped");
        return;
    }
    MainQueue& queue = mainQueue();
    QObject* waker = mainQueueWaker(app);
    QEvent* wakeUp = nullptr;
    {
        std::lock_guard lock(queue.mutex);
        queue.work.push_back(std::move(work));
        if (!queue.wakePending)
            wakeUp = new QEvent(QEvent::User);
        queue.wakePending = true;
    }
    if (wakeUp)
        QCoreApplication::postEvent(waker, wakeUp);
}

bool isMainThread()
{
    QCoreApplication* app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread();
}

} // namespace platform
