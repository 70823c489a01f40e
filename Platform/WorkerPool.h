#pragma once

#include <condition_variable>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace platform {

// The machine's cores, shared by all of the application's own work, so that
// a scan and a page search running together never keep more threads busy
// than there are cores.
//
// Busy threads are counted: each of the pool's threads while it works, and
// each thread that says it works (an operation running on a queue that was
// given the pool, a caller inside run()). Work that can be shared (a warp's
// rows, a second edge search) is cut into parts; the calling thread takes
// parts itself, and a pool thread joins in only while fewer threads than
// cores are busy. On a busy machine the caller simply does every part. A
// thread that starts working while a pool thread helps gets its core back as
// soon as that pool thread's current part ends.
class WorkerPool {
public:
    // `cores` below 1 counts as 1; the pool keeps one thread fewer, since a
    // caller always works too.
    explicit WorkerPool(int cores = int(std::thread::hardware_concurrency()));
    // Waits for the pool's threads, which finish the parts they took.
    ~WorkerPool();
    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;

    int cores() const { return m_cores; }
    // How many threads are busy now, by the count above.
    int busy() const;

    // Runs part(0) ... part(parts - 1), each exactly once, on the calling
    // thread and on any pool thread free to help; returns when all have run.
    // Parts run in no set order and may run at the same time. The first
    // exception a part throws is rethrown here once every part has ended.
    void run(int parts, const std::function<void(int)>& part);

    // While one lives, the thread that made it counts as busy (once, however
    // many it makes). Operation queues hold one around each operation.
    class Busy {
    public:
        explicit Busy(WorkerPool& pool);
        ~Busy();
        Busy(const Busy&) = delete;
        Busy& operator=(const Busy&) = delete;

    private:
        WorkerPool* m_pool;
        bool m_counted;
    };

private:
    struct Job;

    void work();
    // Takes a core for the calling thread unless it already holds one;
    // whether it took one.
    bool enter();
    void leave();
    // Runs parts of `job` until none is left; the calling thread is busy. A
    // helping pool thread stops early when more threads than cores are busy.
    static void takeParts(Job& job, bool helping);

    const int m_cores;
    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<std::shared_ptr<Job>> m_jobs; // jobs with parts nobody has taken yet
    int m_busy = 0;
    bool m_stopping = false;
    std::vector<std::thread> m_threads;
};

} // namespace platform
