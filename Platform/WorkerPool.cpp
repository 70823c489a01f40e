#include "Platform/WorkerPool.h"

#include <algorithm>
#include <atomic>

namespace platform {

namespace {

// The pool the calling thread is counted busy in, if any: a thread already
// counted (an operation's worker, a pool thread) is not counted twice when it
// calls run().
thread_local const WorkerPool* countedIn = nullptr;

} // namespace

struct WorkerPool::Job {
    int parts = 0;
    const std::function<void(int)>* part = nullptr;
    std::atomic<int> next{0};
    // Guarded by the pool's mutex.
    int ended = 0;
    int helpers = 0; // pool threads inside takeParts for this job
    std::exception_ptr failure;
    WorkerPool* pool = nullptr;
};

WorkerPool::WorkerPool(int cores)
    : m_cores(std::max(1, cores))
{
    m_threads.reserve(size_t(m_cores - 1));
    for (int i = 1; i < m_cores; ++i)
        m_threads.emplace_back(&WorkerPool::work, this);
}

WorkerPool::~WorkerPool()
{
    {
        const std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_changed.notify_all();
    for (std::thread& thread : m_threads)
        thread.join();
}

int WorkerPool::busy() const
{
    const std::lock_guard lock(m_mutex);
    return m_busy;
}

bool WorkerPool::enter()
{
    if (countedIn == this)
        return false;
    const std::lock_guard lock(m_mutex);
    ++m_busy;
    countedIn = this;
    return true;
}

void WorkerPool::leave()
{
    {
        const std::lock_guard lock(m_mutex);
        --m_busy;
        countedIn = nullptr;
    }
    // A core is free: a pool thread may join a job now.
    m_changed.notify_all();
}

WorkerPool::Busy::Busy(WorkerPool& pool)
    : m_pool(&pool)
    , m_counted(pool.enter())
{
}

WorkerPool::Busy::~Busy()
{
    if (m_counted)
        m_pool->leave();
}

void WorkerPool::takeParts(Job& job, bool helping)
{
    for (;;) {
        // A pool thread gives its core back, between parts, to a thread that
        // started working meanwhile.
        if (helping) {
            const std::lock_guard lock(job.pool->m_mutex);
            if (job.pool->m_busy > job.pool->m_cores)
                return;
        }
        const int i = job.next.fetch_add(1);
        if (i >= job.parts)
            return;
        std::exception_ptr failure;
        try {
            (*job.part)(i);
        } catch (...) {
            failure = std::current_exception();
        }
        WorkerPool& pool = *job.pool;
        bool last = false;
        {
            const std::lock_guard lock(pool.m_mutex);
            if (failure && !job.failure)
                job.failure = failure;
            last = ++job.ended == job.parts;
        }
        if (last)
            pool.m_changed.notify_all();
    }
}

void WorkerPool::run(int parts, const std::function<void(int)>& part)
{
    if (parts <= 0)
        return;
    const Busy busy(*this);
    if (parts == 1 || m_cores == 1) {
        for (int i = 0; i < parts; ++i)
            part(i);
        return;
    }
    auto job = std::make_shared<Job>();
    job->parts = parts;
    job->part = &part;
    job->pool = this;
    {
        const std::lock_guard lock(m_mutex);
        m_jobs.push_back(job);
    }
    m_changed.notify_all();

    takeParts(*job, false);

    std::unique_lock lock(m_mutex);
    // Every part is taken now; no pool thread may look for this job again.
    m_jobs.erase(std::remove(m_jobs.begin(), m_jobs.end(), job), m_jobs.end());
    // Once run() returns no pool thread is inside the job any more, and each
    // one that helped no longer counts as busy.
    m_changed.wait(lock, [&] { return job->ended == job->parts && job->helpers == 0; });
    if (job->failure)
        std::rethrow_exception(job->failure);
}

void WorkerPool::work()
{
    countedIn = this; // a pool thread is counted while it works, below
    std::unique_lock lock(m_mutex);
    for (;;) {
        std::shared_ptr<Job> job;
        m_changed.wait(lock, [&] {
            if (m_stopping)
                return true;
            if (m_busy >= m_cores)
                return false;
            for (const auto& candidate : m_jobs) {
                if (candidate->next.load() < candidate->parts) {
                    job = candidate;
                    return true;
                }
            }
            return false;
        });
        if (m_stopping)
            return;
        ++m_busy;
        ++job->helpers;
        lock.unlock();
        takeParts(*job, true);
        lock.lock();
        --job->helpers;
        job.reset();
        --m_busy;
        // The core this thread gave back may let another thread help, and
        // the job's caller may be waiting for its helpers to leave.
        m_changed.notify_all();
    }
}

} // namespace platform
