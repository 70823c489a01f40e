#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace platform {

class WorkerPool;

// One job for an OperationQueue. Subclasses put the work in main(); the queue
// calls it once, on one of its worker threads.
//
// Cancellation is only a request: cancel() marks the operation and main()
// asks isCancelled() at the points where it can stop. Subclasses may replace
// both with their own flag; the queue calls cancel() and nothing else.
class Operation {
public:
    Operation() = default;
    virtual ~Operation() = default;
    Operation(const Operation&) = delete;
    Operation& operator=(const Operation&) = delete;

    virtual void main() = 0;

    // Callable from any thread, at any time, more than once.
    virtual void cancel() { m_cancelled.store(true); }
    virtual bool isCancelled() const { return m_cancelled.load(); }

    // True once main() has returned (or thrown).
    bool isFinished() const { return m_finished.load(); }

private:
    friend class OperationQueue;

    std::atomic<bool> m_cancelled{false};
    std::atomic<bool> m_added{false};
    std::atomic<bool> m_finished{false};
};

// An operation whose work is a function.
class BlockOperation final : public Operation {
public:
    explicit BlockOperation(std::function<void()> block) : m_block(std::move(block)) {}
    void main() override
    {
        if (m_block)
            m_block();
    }

private:
    std::function<void()> m_block;
};

// Runs operations in the order they were added on worker threads of its own,
// at most maxConcurrentOperationCount at a time (1 makes it a serial queue).
//
// Every operation added runs main() exactly once, including one cancelled
// before it started: main() then finds isCancelled() set at its first check
// and stops there, and whatever it promises to deliver on its way out (a
// completion to the main thread) still arrives exactly once.
//
// An exception escaping main() is logged with the operation's type and
// swallowed; the worker goes on with the next operation.
//
// The queue's methods may be called from any thread. Destroying the queue
// cancels every operation, lets the workers run what is left (the cancelled
// mains stop at their first check) and joins them.
class OperationQueue {
public:
    // With a pool, each running operation counts as a busy thread of it, so
    // the work it shares out never oversubscribes the cores. The pool must
    // outlive the queue.
    explicit OperationQueue(int maxConcurrentOperationCount = 1, WorkerPool* pool = nullptr);
    ~OperationQueue();
    OperationQueue(const OperationQueue&) = delete;
    OperationQueue& operator=(const OperationQueue&) = delete;

    // Values below 1 are taken as 1. A lower limit applies as running
    // operations finish; none is interrupted.
    void setMaxConcurrentOperationCount(int count);
    int maxConcurrentOperationCount() const;

    // Queues the operation and keeps it alive until its main() has returned.
    // An empty pointer, or an operation already added to a queue, is refused
    // with a logged line.
    void addOperation(std::shared_ptr<Operation> operation);

    // Calls cancel() on every queued and running operation.
    void cancelAllOperations();

    // Blocks until no operation is queued or running. For tools and tests; it
    // does not run the main run loop, so work the operations post to the main
    // thread waits until the caller returns to it. Called from an operation
    // of this queue it would never return: it logs and returns at once.
    void waitUntilAllOperationsAreFinished();

    // Queued plus running operations.
    std::size_t operationCount() const;

private:
    void work();
    bool isWorkerThread() const;

    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<std::shared_ptr<Operation>> m_queued;
    std::vector<std::shared_ptr<Operation>> m_running;
    std::vector<std::thread> m_workers;
    int m_maxConcurrent;
    bool m_stopping = false;
    WorkerPool* m_pool;
};

} // namespace platform
