#include "Platform/RunLoop.h"

#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace {

TEST(RunLoop, WorkPostedOnTheMainThreadRunsOnALaterTurn)
{
    ASSERT_TRUE(platform::isMainThread());
    bool ran = false;
    platform::runOnMainThread([&] { ran = true; });
    EXPECT_FALSE(ran) << "posting must not run the work inside the call";
    EXPECT_TRUE(testsupport::runLoopUntil([&] { return ran; }));
}

TEST(RunLoop, EmptyWorkIsIgnored)
{
    platform::runOnMainThread({});
    bool ran = false;
    platform::runOnMainThread([&] { ran = true; });
    EXPECT_TRUE(testsupport::runLoopUntil([&] { return ran; }));
}

// Several threads post at once; everything runs on the main thread, and each
// thread's work in the order that thread posted it.
TEST(RunLoopConcurrency, WorkFromWorkerThreadsRunsOnTheMainThreadInOrder)
{
    constexpr int kThreads = 4;
    constexpr int kPerThread = 200;
    // Touched on the main thread only, by the posted work.
    std::vector<std::vector<int>> seen(kThreads);
    int offMain = 0;

    std::vector<std::thread> threads;
    std::vector<char> workerSawMain(kThreads, 1); // not vector<bool>: one byte per thread
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            workerSawMain[t] = platform::isMainThread();
            for (int i = 0; i < kPerThread; ++i) {
                platform::runOnMainThread([&, t, i] {
                    if (!platform::isMainThread())
                        ++offMain;
                    seen[t].push_back(i);
                });
            }
        });
    }
    for (auto& thread : threads)
        thread.join();

    ASSERT_TRUE(testsupport::runLoopUntil([&] {
        for (const auto& s : seen)
            if (s.size() < kPerThread)
                return false;
        return true;
    }));
    EXPECT_EQ(offMain, 0);
    for (int t = 0; t < kThreads; ++t) {
        EXPECT_FALSE(workerSawMain[t]);
        ASSERT_EQ(seen[t].size(), static_cast<size_t>(kPerThread));
        for (int i = 0; i < kPerThread; ++i)
            ASSERT_EQ(seen[t][i], i) << "thread " << t;
    }
}

} // namespace
