/*
 * Operations pass from m_queued, a first-in first-out deque, to m_running under one mutex.
 * addOperation starts workers lazily, up to the limit. Each worker takes the front operation
 * whenever fewer than the limit are running, runs main() outside the lock and marks it finished.
 * It then drops the queue's reference and erases the running entry. One condition variable wakes
 * the workers, the waiters and the destructor alike.
 */
#include "Platform/OperationQueue.h"

#include "Platform/Log.h"
#include "Platform/WorkerPool.h"

#include <algorithm>
#include <exception>
#include <iterator>
#include <optional>
#include <typeinfo>

namespace platform {
namespace {

// Catching everything keeps an exception from leaving the worker's thread function, which would
// end the program.
void runMain(Operation& operation)
{
    try {
        operation.main();
    } catch (const std::exception& e) {
        log("Operation %s ended with an exception: %s", typeid(operation).name(), e.what());
    } catch (...) {
        log("Operation %s ended with an exception of unknown type", typeid(operation).name());
    }
}

} // namespace

// A count of 0 or -3 becomes 1.
OperationQueue::OperationQueue(int maxConcurrentOperationCount, WorkerPool* pool)
    : m_maxConcurrent(std::max(1, maxConcurrentOperationCount))
    , m_pool(pool)
{
}

OperationQueue::~OperationQueue()
{
    // Cancelling first makes the remaining mains stop at their first check. Workers exit only once
    // m_stopping is set and the queue is empty, so they drain what is left before the joins
    // return.
    cancelAllOperations();
    std::vector<std::thread> workers;
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
        workers.swap(m_workers);
    }
    m_changed.notify_all();
    // Joined without the lock, which the workers need in order to finish.
    for (auto& worker : workers)
        worker.join();
}

void OperationQueue::setMaxConcurrentOperationCount(int count)
{
    {
        std::lock_guard lock(m_mutex);
        m_maxConcurrent = std::max(1, count);
        // Workers are started as operations arrive, never more than the limit.
        while (m_workers.size() < std::min<std::size_t>(m_maxConcurrent, m_queued.size() + m_running.size()))
            m_workers.emplace_back(&OperationQueue::work, this);
    }
    // A raised limit may let waiting workers take more operations.
    m_changed.notify_all();
}

int OperationQueue::maxConcurrentOperationCount() const
{
    std::lock_guard lock(m_mutex);
    return m_maxConcurrent;
}

void OperationQueue::addOperation(std::shared_ptr<Operation> operation)
{
    if (!operation) {
        log("OperationQueue: refused an empty operation");
        return;
    }
    // The atomic exchange lets only the first of two concurrent adds of one operation through.
    if (operation->m_added.exchange(true)) {
        log("OperationQueue: refused an operation that was already added to a queue");
        return;
    }
    {
        std::lock_guard lock(m_mutex);
        if (m_stopping) {
            log("OperationQueue: refused an operation added while the queue shuts down");
            return;
        }
        m_queued.push_back(std::move(operation));
        // Each add starts at most one worker. With a limit of 2, three adds start two workers.
        if (m_workers.size() < static_cast<std::size_t>(m_maxConcurrent))
            m_workers.emplace_back(&OperationQueue::work, this);
    }
    m_changed.notify_all();
}

void OperationQueue::cancelAllOperations()
{
    std::vector<std::shared_ptr<Operation>> all;
    {
        std::lock_guard lock(m_mutex);
        all.assign(m_queued.begin(), m_queued.end());
        // A running entry is empty for a moment while its operation is released.
        std::copy_if(m_running.begin(), m_running.end(), std::back_inserter(all),
                     [](const auto& running) { return running != nullptr; });
    }
    // Outside the lock: a subclass's cancel() may call back into the queue.
    for (auto& operation : all)
        operation->cancel();
}

void OperationQueue::waitUntilAllOperationsAreFinished()
{
    // A worker waiting here would keep its own running entry alive forever.
    if (isWorkerThread()) {
        log("OperationQueue: an operation cannot wait for its own queue to finish");
        return;
    }
    std::unique_lock lock(m_mutex);
    m_changed.wait(lock, [this] { return m_queued.empty() && m_running.empty(); });
}

std::size_t OperationQueue::operationCount() const
{
    std::lock_guard lock(m_mutex);
    return m_queued.size() + m_running.size();
}

bool OperationQueue::isWorkerThread() const
{
    std::lock_guard lock(m_mutex);
    const auto self = std::this_thread::get_id();
    return std::any_of(m_workers.begin(), m_workers.end(),
                       [self](const std::thread& worker) { return worker.get_id() == self; });
}

void OperationQueue::work()
{
    std::unique_lock lock(m_mutex);
    for (;;) {
        // A lowered limit takes effect here: no new operation starts until fewer than the limit
        // are running.
        m_changed.wait(lock, [this] {
            return (m_stopping && m_queued.empty())
                || (!m_queued.empty() && m_running.size() < static_cast<std::size_t>(m_maxConcurrent));
        });
        if (m_queued.empty())
            return; // stopping, and nothing left to run
        // Kept so the entry can be found again after the shared pointer has moved into m_running.
        Operation* operation = m_queued.front().get();
        m_running.push_back(std::move(m_queued.front()));
        m_queued.pop_front();
        lock.unlock();

        {
            // The pool counts this thread as busy only while main() runs.
            std::optional<WorkerPool::Busy> busy;
            if (m_pool)
                busy.emplace(*m_pool);
            runMain(*operation);
        }
        operation->m_finished.store(true);

        // Release the queue's reference before the operation stops counting
        // as running, so whoever waits for the queue finds it destroyed, and
        // outside the lock, as its destructor may call back into the queue.
        lock.lock();
        auto entry = std::find_if(m_running.begin(), m_running.end(),
                                  [operation](const auto& running) { return running.get() == operation; });
        // The move leaves an empty entry behind, which cancelAllOperations skips and which still
        // counts as running.
        std::shared_ptr<Operation> finished = std::move(*entry);
        lock.unlock();
        finished.reset();
        lock.lock();
        // Any empty entry will do, since they are interchangeable when several workers finish at
        // once.
        m_running.erase(std::find(m_running.begin(), m_running.end(), nullptr));
        m_changed.notify_all();
    }
}

} // namespace platform
