#include "Platform/Runtime/QueuePool.h"
#include "PlatformTests/HangGuard.h"

#include <gtest/gtest.h>

#include <atomic>
#include <fcntl.h>
#include <filesystem>
#include <future>
#include <mutex>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace mirelund::platform {
namespace {

using namespace std::chrono_literals;

[[nodiscard]] std::size_t countOf(const char* folder) {
    return static_cast<std::size_t>(
        std::distance(std::filesystem::directory_iterator(folder), std::filesystem::directory_iterator()));
}

// Many queues on two threads: each keeps its order and never overlaps itself, and none of them costs a thread
// or a descriptor.
TEST(QueuePool, ServesManyQueuesInOrderOnAFewThreads) {
    QueuePool pool(2);
    const auto threads = countOf("/proc/self/task");
    const auto descriptors = countOf("/proc/self/fd");
    constexpr int kQueues = 200;
    constexpr int kItems = 50;
    std::vector<std::unique_ptr<SerialQueue>> queues;
    std::vector<std::vector<int>> ran(kQueues);
    std::vector<std::atomic<bool>> inside(kQueues);
    std::atomic<int> faults{0};
    std::atomic<int> left{kQueues * kItems};
    std::promise<void> done;
    auto finished = done.get_future();
    for (int index = 0; index < kQueues; ++index) queues.push_back(pool.makeQueue("connection"));
    EXPECT_EQ(countOf("/proc/self/task"), threads);
    EXPECT_EQ(countOf("/proc/self/fd"), descriptors);
    for (int item = 0; item < kItems; ++item) {
        for (int index = 0; index < kQueues; ++index) {
            queues[index]->post([&, index, item] {
                if (inside[index].exchange(true) || !queues[index]->isCurrent()) ++faults;
                ran[index].push_back(item);
                inside[index] = false;
                if (--left == 0) done.set_value();
            });
        }
    }
    ASSERT_TRUE(arrives(finished));
    EXPECT_EQ(faults, 0);
    for (const auto& order : ran) EXPECT_TRUE(order.size() == kItems && std::is_sorted(order.begin(), order.end()));
    EXPECT_FALSE(queues.front()->isCurrent());
}

// A queue whose work blocks holds up only itself: the other queue's work, which the first waits for, still runs.
TEST(QueuePool, AQueueThatBlocksLeavesTheOthersRunning) {
    QueuePool pool(2);
    auto slow = pool.makeQueue("slow");
    auto other = pool.makeQueue("other");
    std::promise<void> otherRan;
    auto ranOther = otherRan.get_future().share();
    std::promise<bool> slowSaw;
    auto saw = slowSaw.get_future();
    slow->post([&] { slowSaw.set_value(ranOther.wait_for(10s) == std::future_status::ready); });
    other->post([&] { otherRan.set_value(); });
    ASSERT_TRUE(arrives(saw));
    EXPECT_TRUE(saw.get());
}

// A pool costs no thread until work comes, grows while its queues block, and never beyond its bound: work of
// a further queue then waits for a thread to come free.
TEST(QueuePool, StartsThreadsAsWorkNeedsThemUpToItsBound) {
    const auto threads = countOf("/proc/self/task");
    QueuePool pool(3);
    std::vector<std::unique_ptr<SerialQueue>> queues;
    for (int index = 0; index < 4; ++index) queues.push_back(pool.makeQueue("activity"));
    EXPECT_EQ(countOf("/proc/self/task"), threads);

    std::promise<void> release;
    const auto released = release.get_future().share();
    std::atomic<int> blocked{0};
    std::promise<void> allBlocked;
    auto blocking = allBlocked.get_future();
    for (int index = 0; index < 3; ++index) {
        // The gate by value: the work may still be waking from it once the test has let go of its own.
        queues[index]->post([&blocked, &allBlocked, released] {
            if (++blocked == 3) allBlocked.set_value();
            (void)released.wait_for(10s);
        });
    }
    ASSERT_TRUE(arrives(blocking));
    EXPECT_EQ(countOf("/proc/self/task"), threads + 3);
    std::promise<void> lastRan;
    auto last = lastRan.get_future();
    queues[3]->post([&] { lastRan.set_value(); });
    EXPECT_EQ(countOf("/proc/self/task"), threads + 3);
    EXPECT_EQ(last.wait_for(0s), std::future_status::timeout);
    release.set_value();
    EXPECT_TRUE(arrives(last));
}

TEST(QueuePool, TimersAndWatchesRunOnTheirQueue) {
    QueuePool pool(2);
    auto queue = pool.makeQueue("timers");
    int ends[2];
    ASSERT_EQ(::pipe2(ends, O_NONBLOCK), 0);
    std::promise<void> done;
    auto finished = done.get_future();
    std::vector<std::string> events;
    std::optional<Cancellable> repeating;
    Cancellable never;
    bool read = false;
    auto watch = queue->watchReadable(ends[0], [&] {
        char byte = 0;
        while (::read(ends[0], &byte, 1) == 1) events.push_back(queue->isCurrent() ? "read" : "read off the queue");
        if (!std::exchange(read, true)) done.set_value();
    });
    ASSERT_TRUE(watch);
    queue->post([&] {
        never = queue->postAfter(1ms, [&] { events.emplace_back("cancelled timer"); });
        never.cancel();
        repeating = queue->schedule({1ms, 1ms, {}}, [&] {
            events.emplace_back(queue->isCurrent() ? "tick" : "tick off the queue");
            if (events.size() < 2) return;
            repeating.reset();
            EXPECT_EQ(::write(ends[1], "x", 1), 1);
        });
    });
    ASSERT_TRUE(arrives(finished));
    EXPECT_EQ(events, (std::vector<std::string>{"tick", "tick", "read"}));
    ::close(ends[0]);
    ::close(ends[1]);
}

// An arrivals watch stays armed between its runs: each arrival runs it again, on its queue, until its handle
// lets go.
TEST(QueuePool, AnArrivalsWatchRunsOnItsQueueAtEachArrival) {
    QueuePool pool(2);
    auto queue = pool.makeQueue("arrivals");
    int ends[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, ends), 0);
    std::mutex readMutex;
    std::string read;
    std::vector<std::promise<void>> arrived(2);
    auto watch = queue->watchArrivals(ends[0], [&] {
        char bytes[16];
        for (ssize_t count; (count = ::read(ends[0], bytes, sizeof bytes)) > 0;) {
            const std::lock_guard lock(readMutex);
            read.append(bytes, static_cast<std::size_t>(count));
            if (!queue->isCurrent()) read += "(off the queue)";
            if (read.size() <= arrived.size()) arrived[read.size() - 1].set_value();
        }
    });
    ASSERT_TRUE(watch);
    for (std::size_t index = 0; index < arrived.size(); ++index) {
        ASSERT_EQ(::write(ends[1], "ab" + index, 1), 1);
        auto heard = arrived[index].get_future();
        ASSERT_TRUE(arrives(heard)) << index;
    }
    const auto flush = [&] {
        std::promise<void> flushed;
        auto after = flushed.get_future();
        queue->post([&] { flushed.set_value(); });
        return arrives(after);
    };
    ASSERT_TRUE(flush()); // the last run has returned
    watch->cancel();
    ASSERT_EQ(::write(ends[1], "c", 1), 1);
    ASSERT_TRUE(flush());
    const std::lock_guard lock(readMutex);
    EXPECT_EQ(read, "ab");
    ::close(ends[0]);
    ::close(ends[1]);
}

// The pool's one thread is held by another queue meanwhile, so everything of the doomed queue is still pending
// when it goes.
TEST(QueuePool, DestroyingAQueueDropsItsWorkAndLetsGoOfItsDescriptors) {
    QueuePool pool(1);
    auto blocker = pool.makeQueue("blocker");
    auto queue = pool.makeQueue("doomed");
    int ends[2];
    ASSERT_EQ(::pipe2(ends, O_NONBLOCK), 0);
    std::promise<void> started, release;
    auto holding = started.get_future();
    blocker->post([&, released = release.get_future()] {
        started.set_value();
        released.wait();
    });
    ASSERT_TRUE(arrives(holding));
    std::atomic<bool> ran{false};
    auto watch = queue->watchReadable(ends[0], [&] { ran = true; });
    ASSERT_TRUE(watch);
    const auto watching = countOf("/proc/self/fd");
    auto timer = queue->postAfter(0ms, [&] { ran = true; });
    queue->post([&] { ran = true; });
    ASSERT_EQ(::write(ends[1], "x", 1), 1);
    queue.reset();
    release.set_value();
    // The doomed queue's leftovers take a turn or two of the thread; each item of the blocker marks a turn.
    for (int turn = 0; turn < 10 && countOf("/proc/self/fd") != watching - 1; ++turn) {
        std::promise<void> flushed;
        auto after = flushed.get_future();
        blocker->post([&] { flushed.set_value(); });
        ASSERT_TRUE(arrives(after));
    }
    EXPECT_FALSE(ran);
    EXPECT_EQ(countOf("/proc/self/fd"), watching - 1);
    ::close(ends[0]);
    ::close(ends[1]);
}

TEST(QueuePool, DestroyingAQueueFromAnotherThreadWaitsForTheItemInProgress) {
    QueuePool pool(1);
    auto queue = pool.makeQueue("doomed");
    std::atomic<bool> itemFinished{false};
    std::atomic<bool> destroying{false};
    std::promise<void> started, release;
    auto running = started.get_future();
    queue->post([&, released = release.get_future()] {
        started.set_value();
        released.wait();
        itemFinished = true;
    });
    ASSERT_TRUE(arrives(running));
    bool finishedFirst = false;
    std::thread destroyer([&] {
        destroying = true;
        queue.reset();
        finishedFirst = itemFinished;
    });
    while (!destroying) std::this_thread::yield();
    release.set_value();
    destroyer.join();
    EXPECT_TRUE(finishedFirst);
}

TEST(QueuePool, AQueueDestroyedFromItsOwnWorkReturnsAtOnce) {
    QueuePool pool(1);
    auto queue = pool.makeQueue("doomed");
    std::atomic<bool> laterRan{false};
    std::promise<void> destroyed;
    auto gone = destroyed.get_future();
    // The first item waits until the second is posted, so that it cannot destroy the queue under that post.
    std::promise<void> bothPosted;
    auto posting = bothPosted.get_future();
    queue->post([&] {
        posting.wait();
        queue.reset();
        destroyed.set_value();
    });
    queue->post([&] { laterRan = true; });
    bothPosted.set_value();
    ASSERT_TRUE(arrives(gone));
    std::promise<void> flushed;
    auto after = flushed.get_future();
    auto next = pool.makeQueue("next");
    next->post([&] { flushed.set_value(); });
    ASSERT_TRUE(arrives(after));
    EXPECT_FALSE(laterRan);
}

} // namespace
} // namespace mirelund::platform
