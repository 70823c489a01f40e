#include "Platform/WorkerPool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

using platform::WorkerPool;

namespace {

// How many parts run at once, at most.
class Overlap {
public:
    void enter()
    {
        const int now = ++m_now;
        int seen = m_most.load();
        while (now > seen && !m_most.compare_exchange_weak(seen, now)) {
        }
    }
    void leave() { --m_now; }
    int most() const { return m_most.load(); }

private:
    std::atomic<int> m_now{0}, m_most{0};
};

TEST(WorkerPoolConcurrency, EveryPartRunsExactlyOnce)
{
    const struct {
        int cores, parts;
    } cases[] = {{1, 5}, {2, 1}, {2, 2}, {2, 7}, {4, 100}, {3, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.cores << " cores, " << c.parts << " parts");
        WorkerPool pool(c.cores);
        std::vector<std::atomic<int>> runs(size_t(std::max(c.parts, 1)));
        pool.run(c.parts, [&](int i) { ++runs[size_t(i)]; });
        for (int i = 0; i < c.parts; ++i)
            EXPECT_EQ(runs[size_t(i)].load(), 1) << "part " << i;
        EXPECT_EQ(pool.busy(), 0);
    }
}

TEST(WorkerPoolConcurrency, AFailingPartIsRethrownOnceAllHaveEnded)
{
    WorkerPool pool(2);
    std::atomic<int> ended{0};
    EXPECT_THROW(pool.run(6,
                          [&](int i) {
                              std::this_thread::sleep_for(std::chrono::milliseconds(2));
                              ++ended;
                              if (i == 2)
                                  throw std::runtime_error("part 2 failed");
                          }),
                 std::runtime_error);
    EXPECT_EQ(ended.load(), 6);
    EXPECT_EQ(pool.busy(), 0);
}

// A free core helps: two parts that each wait for the other finish only if
// a pool thread runs one of them beside the caller.
TEST(WorkerPoolConcurrency, AFreeCoreHelps)
{
    WorkerPool pool(2);
    std::mutex mutex;
    std::condition_variable bothThere;
    int arrived = 0;
    bool met = true;
    pool.run(2, [&](int) {
        std::unique_lock lock(mutex);
        ++arrived;
        bothThere.notify_all();
        if (!bothThere.wait_for(lock, std::chrono::seconds(20), [&] { return arrived == 2; }))
            met = false;
    });
    EXPECT_TRUE(met);
}

// Never more busy threads than cores: with one core held by other work (a
// page search running beside a scan), a two-core pool's parts run on the
// caller alone; nested runs count their thread once.
TEST(WorkerPoolConcurrency, NeverMoreBusyThreadsThanCores)
{
    WorkerPool pool(2);
    std::mutex mutex;
    std::condition_variable changed;
    bool holding = false, release = false;
    std::thread search([&] {
        const WorkerPool::Busy busy(pool);
        std::unique_lock lock(mutex);
        holding = true;
        changed.notify_all();
        changed.wait(lock, [&] { return release; });
    });
    {
        std::unique_lock lock(mutex);
        changed.wait(lock, [&] { return holding; });
    }
    EXPECT_EQ(pool.busy(), 1);

    Overlap overlap;
    const auto caller = std::this_thread::get_id();
    std::atomic<bool> onlyCaller{true};
    pool.run(8, [&](int) {
        overlap.enter();
        if (std::this_thread::get_id() != caller)
            onlyCaller = false;
        EXPECT_LE(pool.busy(), 2);
        pool.run(2, [&](int) { EXPECT_LE(pool.busy(), 2); });
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        overlap.leave();
    });
    EXPECT_TRUE(onlyCaller.load());
    EXPECT_EQ(overlap.most(), 1);

    {
        const std::lock_guard lock(mutex);
        release = true;
    }
    changed.notify_all();
    search.join();
    EXPECT_EQ(pool.busy(), 0);

    // With the core back, parts may run two at a time, never more.
    Overlap free;
    pool.run(16, [&](int) {
        free.enter();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        free.leave();
    });
    EXPECT_LE(free.most(), 2);
}

// Two working threads (a scan and a page search) share the cores: neither
// waits for the other's parts, and together they keep no more threads busy
// than cores.
TEST(WorkerPoolConcurrency, TwoCallersShareTheCores)
{
    WorkerPool pool(2);
    Overlap overlap;
    std::atomic<int> runs{0}, working{0};
    auto caller = [&] {
        const WorkerPool::Busy busy(pool);
        ++working;
        while (working.load() < 2)
            std::this_thread::yield();
        pool.run(20, [&](int) {
            overlap.enter();
            ++runs;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            overlap.leave();
        });
    };
    std::thread other(caller);
    caller();
    other.join();
    EXPECT_EQ(runs.load(), 40);
    EXPECT_LE(overlap.most(), 2);
    EXPECT_EQ(pool.busy(), 0);
}

} // namespace
