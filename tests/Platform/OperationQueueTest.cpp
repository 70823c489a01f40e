#include "Platform/OperationQueue.h"

#include "Platform/Log.h"
#include "Platform/RunLoop.h"
#include "Platform/WorkerPool.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
using platform::Operation;
using platform::OperationQueue;

// An operation whose main is a function given by the test.
class TestOperation : public Operation {
public:
    explicit TestOperation(std::function<void(TestOperation&)> body)
        : m_body(std::move(body))
    {
    }
    void main() override { m_body(*this); }

    std::atomic<bool> sawCancelAtStart{false};

private:
    std::function<void(TestOperation&)> m_body;
};

// Spins until `condition` holds or a deadline passes; for worker threads,
// which have no run loop to poll.
bool waitFor(const std::function<bool()>& condition, std::chrono::milliseconds deadline = 10s)
{
    const auto end = std::chrono::steady_clock::now() + deadline;
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= end)
            return false;
        std::this_thread::yield();
    }
    return true;
}

TEST(OperationQueueConcurrency, SerialQueueRunsOneAtATimeInOrderOffTheMainThread)
{
    OperationQueue queue;
    ASSERT_EQ(queue.maxConcurrentOperationCount(), 1);
    std::atomic<int> active{0};
    std::atomic<int> maxActive{0};
    std::atomic<int> onMain{0};
    std::mutex orderMutex;
    std::vector<int> order;

    for (int i = 0; i < 5; ++i) {
        queue.addOperation(std::make_shared<TestOperation>([&, i](TestOperation&) {
            const int now = ++active;
            int seen = maxActive.load();
            while (now > seen && !maxActive.compare_exchange_weak(seen, now)) {
            }
            if (platform::isMainThread())
                ++onMain;
            // Long enough for a second worker, if there were one, to start.
            std::this_thread::sleep_for(10ms);
            {
                std::lock_guard lock(orderMutex);
                order.push_back(i);
            }
            --active;
        }));
    }
    queue.waitUntilAllOperationsAreFinished();
    EXPECT_EQ(maxActive.load(), 1);
    EXPECT_EQ(onMain.load(), 0);
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4}));
    EXPECT_EQ(queue.operationCount(), 0u);
}

TEST(OperationQueueConcurrency, HigherLimitRunsOperationsSideBySide)
{
    OperationQueue queue(2);
    std::atomic<int> arrived{0};
    std::atomic<int> metPartner{0};
    for (int i = 0; i < 2; ++i) {
        queue.addOperation(std::make_shared<TestOperation>([&](TestOperation&) {
            ++arrived;
            if (waitFor([&] { return arrived.load() == 2; }))
                ++metPartner;
        }));
    }
    queue.waitUntilAllOperationsAreFinished();
    EXPECT_EQ(metPartner.load(), 2);
}

TEST(OperationQueueConcurrency, CancelAllMarksRunningAndQueuedAndEveryMainStillRuns)
{
    OperationQueue queue;
    std::atomic<bool> started{false};
    std::atomic<bool> sawCancelWhileRunning{false};
    auto running = std::make_shared<TestOperation>([&](TestOperation& self) {
        started = true;
        sawCancelWhileRunning = waitFor([&] { return self.isCancelled(); });
    });
    auto queued = std::make_shared<TestOperation>(
        [](TestOperation& self) { self.sawCancelAtStart = self.isCancelled(); });
    queue.addOperation(running);
    queue.addOperation(queued);
    ASSERT_TRUE(waitFor([&] { return started.load(); }));

    queue.cancelAllOperations();
    queue.waitUntilAllOperationsAreFinished();
    EXPECT_TRUE(sawCancelWhileRunning);
    EXPECT_TRUE(queued->sawCancelAtStart) << "a cancelled operation's main still runs, and sees the flag";
    EXPECT_TRUE(running->isFinished());
    EXPECT_TRUE(queued->isFinished());
}

// Each main delivers a completion to the main thread on its way out, as the
// scan operation does: every operation's arrives, once, on the main thread,
// whether it was cancelled before it started, while it ran, or not at all.
TEST(OperationQueueConcurrency, CompletionArrivesOnceOnTheMainThreadForEveryOperation)
{
    OperationQueue queue;
    std::map<int, int> deliveries; // main thread only
    std::map<int, bool> deliveredCancelled;
    int offMain = 0;
    std::atomic<bool> release{false};

    auto deliver = [&](int id, bool cancelled) {
        platform::runOnMainThread([&, id, cancelled] {
            offMain += platform::isMainThread() ? 0 : 1;
            ++deliveries[id];
            deliveredCancelled[id] = cancelled;
        });
    };
    queue.addOperation(std::make_shared<TestOperation>([&](TestOperation& self) {
        waitFor([&] { return release.load(); });
        deliver(0, self.isCancelled());
    }));
    for (int id = 1; id < 4; ++id)
        queue.addOperation(std::make_shared<TestOperation>([&, id](TestOperation& self) {
            deliver(id, self.isCancelled());
        }));
    queue.cancelAllOperations();
    release = true;
    queue.addOperation(std::make_shared<TestOperation>([&](TestOperation& self) {
        deliver(4, self.isCancelled());
    }));
    queue.waitUntilAllOperationsAreFinished();

    // Work posted to the main thread runs in order, so once this marker has
    // run every delivery, and any duplicate, has run too.
    bool marker = false;
    platform::runOnMainThread([&] { marker = true; });
    ASSERT_TRUE(testsupport::runLoopUntil([&] { return marker; }));

    EXPECT_EQ(offMain, 0);
    ASSERT_EQ(deliveries.size(), 5u);
    for (const auto& [id, count] : deliveries)
        EXPECT_EQ(count, 1) << "operation " << id;
    for (int id = 0; id < 4; ++id)
        EXPECT_TRUE(deliveredCancelled[id]) << "operation " << id;
    EXPECT_FALSE(deliveredCancelled[4]) << "added after the cancellation";
}

TEST(OperationQueueConcurrency, ExceptionFromMainIsLoggedAndTheQueueGoesOn)
{
    std::mutex linesMutex;
    std::vector<std::string> lines;
    platform::setLogToStandardError(false);
    platform::setLogObserver([&](const std::string& line) {
        std::lock_guard lock(linesMutex);
        lines.push_back(line);
    });

    OperationQueue queue;
    std::atomic<int> laterRan{0};
    queue.addOperation(std::make_shared<TestOperation>([](TestOperation&) { throw std::runtime_error("disk on fire"); }));
    queue.addOperation(std::make_shared<TestOperation>([](TestOperation&) { throw 42; }));
    queue.addOperation(std::make_shared<TestOperation>([&](TestOperation&) { ++laterRan; }));
    queue.waitUntilAllOperationsAreFinished();

    platform::setLogObserver({});
    platform::setLogToStandardError(true);
    EXPECT_EQ(laterRan.load(), 1);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_NE(lines[0].find("disk on fire"), std::string::npos) << lines[0];
    EXPECT_NE(lines[1].find("unknown type"), std::string::npos) << lines[1];
}

TEST(OperationQueueConcurrency, MisuseIsRefusedWithoutHarm)
{
    platform::setLogToStandardError(false);
    OperationQueue queue;
    std::atomic<int> runs{0};
    std::atomic<bool> waitReturned{false};
    auto operation = std::make_shared<TestOperation>([&](TestOperation&) {
        ++runs;
        // Waiting for its own queue could never end; it must return at once.
        queue.waitUntilAllOperationsAreFinished();
        waitReturned = true;
    });
    queue.addOperation(nullptr);
    queue.addOperation(operation);
    queue.addOperation(operation);
    OperationQueue other;
    other.addOperation(operation);
    queue.waitUntilAllOperationsAreFinished();
    other.waitUntilAllOperationsAreFinished();
    platform::setLogToStandardError(true);

    EXPECT_EQ(runs.load(), 1) << "an operation runs once however often it is added";
    EXPECT_TRUE(waitReturned);
}

TEST(OperationQueueConcurrency, DestructionCancelsRunsWhatIsLeftAndJoins)
{
    std::atomic<bool> started{false};
    auto running = std::make_shared<TestOperation>([&](TestOperation& self) {
        started = true;
        waitFor([&] { return self.isCancelled(); });
    });
    auto queued = std::make_shared<TestOperation>(
        [](TestOperation& self) { self.sawCancelAtStart = self.isCancelled(); });
    {
        OperationQueue queue;
        queue.addOperation(running);
        queue.addOperation(queued);
        ASSERT_TRUE(waitFor([&] { return started.load(); }));
    }
    EXPECT_TRUE(running->isCancelled());
    EXPECT_TRUE(running->isFinished());
    EXPECT_TRUE(queued->isFinished());
    EXPECT_TRUE(queued->sawCancelAtStart);
    // The queue has let go of both.
    EXPECT_EQ(running.use_count(), 1);
    EXPECT_EQ(queued.use_count(), 1);
}

} // namespace

namespace {

// Operations of a queue given the pool count as busy threads of it, so the
// parts an operation shares out go to a pool thread only where a core is
// free: two operations at once on two cores run their parts alone.
TEST(OperationQueueConcurrency, RunningOperationsCountAsBusyThreadsOfThePool)
{
    platform::WorkerPool pool(2);
    OperationQueue queue(2, &pool);
    std::atomic<int> started{0}, checked{0};
    std::atomic<bool> release{false}, helped{false};
    for (int i = 0; i < 2; ++i) {
        queue.addOperation(std::make_shared<TestOperation>([&](TestOperation&) {
            ++started;
            waitFor([&] { return started.load() == 2; });
            EXPECT_EQ(pool.busy(), 2);
            const auto self = std::this_thread::get_id();
            pool.run(4, [&](int) {
                if (std::this_thread::get_id() != self)
                    helped = true;
            });
            // Neither operation ends before both have shared their work out.
            ++checked;
            waitFor([&] { return release.load(); });
        }));
    }
    ASSERT_TRUE(waitFor([&] { return checked.load() == 2; }));
    release = true;
    queue.waitUntilAllOperationsAreFinished();
    EXPECT_FALSE(helped.load());
    EXPECT_EQ(pool.busy(), 0);
}

} // namespace
