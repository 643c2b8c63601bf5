/*
 * Exercises the queue, main-queue and alarm implementations that run against the real system, with
 * actual threads, timers, descriptors and the wall clock. Work is posted or armed on a queue,
 * reports through a promise, and the test thread waits for the matching future with a bound before
 * it looks at what the work wrote. That wait is also what lets the work fill plain vectors and
 * strings without a lock. Real time can run late, so timings are checked only against lower
 * bounds, and the absence of a call is shown by work that was sure to come later or by a released
 * capture.
 */
#include "Platform/Clocks/TimerFdAlarms.h"
#include "Platform/Runtime/LiveSerialQueue.h"
#include "Platform/Runtime/MainQueue.h"
#include "Platform/Runtime/TaskQueue.h"
#include "Platform/Testing/ManualClock.h"
#include "PlatformTests/HangGuard.h"

#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_future.hpp>

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <ctime>
#include <fcntl.h>
#include <future>
#include <thread>
#include <sys/socket.h>
#include <unistd.h>

namespace mirelund::platform {
namespace {

using namespace std::chrono_literals;

// Tells when the work that holds it has been destroyed, whether it ran or was dropped.
struct DestroyedSignal {
    // Shared with the guards, so a guard destroyed on the queue's thread has a live promise to set
    // whatever has become of this object.
    std::shared_ptr<std::promise<void>> promise = std::make_shared<std::promise<void>>();
    struct Guard {
        std::shared_ptr<std::promise<void>> promise;
        ~Guard() {
            // A guard is made empty and given its promise afterwards, so the pointer can be null
            // here.
            if (promise) promise->set_value();
        }
    };
    // Copies of the work share one Guard, so the promise is set when the last copy goes. Use it
    // once per signal: a second guard would set the same promise again, and the exception leaving
    // its destructor would end the process.
    [[nodiscard]] std::shared_ptr<Guard> guard() const {
        auto guard = std::make_shared<Guard>();
        guard->promise = promise;
        return guard;
    }
};

TEST(LiveSerialQueue, RunsItemsOneAtATimeInPostingOrderOnItsOwnThread) {
    LiveSerialQueue queue("com.example.mirelund.tests.serial");
    EXPECT_EQ(queue.label(), "com.example.mirelund.tests.serial");
    constexpr int kItems = 2000;
    // One vector per producer, since the order between the two threads is free and only each
    // thread's own posts must stay in order.
    std::vector<int> ran[2];
    std::atomic<bool> inside{false};
    std::atomic<int> faults{0};
    auto produce = [&](int producer) {
        for (int index = 0; index < kItems; ++index) {
            queue.post([&, producer, index] {
                // The exchange returns true if another item is still between here and the reset
                // below, so overlapping items count as faults, as does running off the queue.
                if (inside.exchange(true) || !queue.isCurrent()) ++faults;
                ran[producer].push_back(index);
                inside = false;
            });
        }
    };
    std::thread first(produce, 0), second(produce, 1);
    first.join();
    second.join();
    // Both producers have been joined, so this item is posted behind all 4000 others, and its
    // arrival means the vectors are complete.
    std::promise<void> done;
    auto finished = done.get_future();
    queue.post([&] { done.set_value(); });
    ASSERT_TRUE(arrives(finished));
    EXPECT_EQ(faults, 0);
    for (const auto& order : ran) {
        ASSERT_EQ(order.size(), std::size_t{kItems});
        EXPECT_TRUE(std::is_sorted(order.begin(), order.end()));
    }
    EXPECT_FALSE(queue.isCurrent());
}

TEST(LiveSerialQueue, FiresTimersAndNeverRunsWorkCancelledOnTheQueue) {
    LiveSerialQueue queue("timers");
    std::atomic<int> ownerRuns{0};
    std::vector<std::chrono::steady_clock::duration> firings;
    std::optional<Cancellable> repeating;
    Cancellable oneShot;
    std::promise<void> done;
    auto finished = done.get_future();
    const auto start = std::chrono::steady_clock::now();
    queue.post([&] {
        // An owner that goes away with its timer armed; the timer must never reach it.
        struct Owner {
            std::atomic<int>& runs;
            Cancellable timer;
        };
        auto owner = std::make_unique<Owner>(Owner{ownerRuns, {}});
        // The work holds a raw pointer, so destroying the owner has to disarm the timer through
        // its handle. Doing that on the queue means the firing cannot be under way at the same
        // moment.
        owner->timer = queue.postAfter(1ms, [owner = owner.get()] { ++owner->runs; });
        owner.reset();
        // First due after 2 ms, then every 1 ms, with up to 1 ms of leeway.
        repeating = queue.schedule({2ms, 1ms, Leeway::upTo(1ms)}, [&] {
            firings.push_back(std::chrono::steady_clock::now() - start);
            if (firings.size() < 3) return;
            // Dropping the handle inside the third firing ends the repetition, which the count of
            // exactly three checks later.
            repeating.reset();
            // Due after the next whole interval, so that a fourth firing would have shown.
            oneShot = queue.postAfter(5ms, [&] { done.set_value(); });
        });
    });
    ASSERT_TRUE(arrives(finished));
    EXPECT_EQ(ownerRuns, 0);
    ASSERT_EQ(firings.size(), 3u);
    // The start was read before anything was armed, so the first firing cannot come before 2 ms,
    // nor the third before 2 + 2 × 1 = 4 ms.
    EXPECT_GE(firings[0], 2ms);
    EXPECT_GE(firings[2], 4ms);
}

// The queue is held busy past both deadlines, so both firings are already due when the first one runs.
TEST(LiveSerialQueue, WorkAlreadyDueNeverRunsOnceCancelled) {
    LiveSerialQueue queue("ticker");
    std::atomic<bool> replacedRan{false};
    Cancellable replacing;
    Cancellable replaced;
    std::promise<void> done;
    auto finished = done.get_future();
    queue.post([&] {
        const auto start = std::chrono::steady_clock::now();
        // Due first, at 1 ms, this cancels the 2 ms timer while that one is already waiting its
        // turn. The further 5 ms before the promise is set give a wrongly kept firing time to
        // show.
        replacing = queue.postAfter(1ms, [&] {
            replaced.cancel();
            replacing = queue.postAfter(5ms, [&] { done.set_value(); });
        });
        replaced = queue.postAfter(2ms, [&] { replacedRan = true; });
        // Spinning keeps the queue's only thread occupied, so neither timer can run before this
        // item returns.
        while (std::chrono::steady_clock::now() - start < 3ms) {}
    });
    ASSERT_TRUE(arrives(finished));
    EXPECT_FALSE(replacedRan);
}

TEST(LiveSerialQueue, CancellingFromAnotherThreadReleasesTheWorkAtOnce) {
    LiveSerialQueue queue("timers");
    DestroyedSignal released;
    auto destroyed = released.promise->get_future();
    std::atomic<bool> ran{false};
    // With a deadline an hour away the work cannot be released by running, so the guard's end can
    // only come from the cancel. The guard is moved straight into the work, which leaves no other
    // owner to delay it.
    auto timer = queue.postAfter(1h, [&ran, guard = released.guard()] { ran = true; });
    timer.cancel();
    EXPECT_TRUE(arrives(destroyed));
    EXPECT_FALSE(ran);
}

TEST(LiveSerialQueue, DestroyedFromItsOwnWorkDropsWhatIsPending) {
    auto queue = std::make_unique<LiveSerialQueue>("doomed");
    DestroyedSignal pending;
    auto dropped = pending.promise->get_future();
    std::atomic<bool> ranAfter{false};
    std::promise<void> bothPosted;
    // Waits until the second item has been posted, so that one is certainly pending when the queue
    // is destroyed on its own thread.
    queue->post([&, posted = bothPosted.get_future()] {
        posted.wait();
        queue.reset();
    });
    queue->post([&ranAfter, guard = pending.guard()] { ranAfter = true; });
    // From here on the queue may be destroyed at any moment, so the test must not touch it again.
    bothPosted.set_value();
    ASSERT_TRUE(arrives(dropped));
    EXPECT_FALSE(ranAfter);
}

TEST(LiveSerialQueue, WatchRunsOnTheQueueAndNeverClosesTheCallersDescriptor) {
    int ends[2];
    // Non-blocking, so that the read loop in the watch ends when the pipe is empty instead of
    // holding up the queue's thread.
    ASSERT_EQ(::pipe2(ends, O_NONBLOCK), 0);
    {
        LiveSerialQueue queue("watchers");
        std::promise<std::string> readOnQueue;
        auto received = readOnQueue.get_future();
        std::string data;
        auto watch = queue.watchReadable(ends[0], [&] {
            char buffer[16];
            for (ssize_t count; (count = ::read(ends[0], buffer, sizeof buffer)) > 0;) data.append(buffer, count);
            // The three bytes may come in more than one run, so the promise waits for the full
            // count. A run on the wrong thread sends a text that fails the comparison.
            if (data.size() == 3) readOnQueue.set_value(queue.isCurrent() ? data : "off the queue");
        });
        ASSERT_TRUE(watch);
        ASSERT_EQ(::write(ends[1], "abc", 3), 3);
        ASSERT_TRUE(arrives(received));
        EXPECT_EQ(received.get(), "abc");

        std::promise<void> cancelled;
        auto afterCancel = cancelled.get_future();
        // Cancelled on the queue, where the watch's own work cannot be running, so the byte
        // written next has no reader left but the test.
        queue.post([&] {
            watch->cancel();
            cancelled.set_value();
        });
        ASSERT_TRUE(arrives(afterCancel));
        ASSERT_EQ(::write(ends[1], "d", 1), 1);
    }
    // Neither the cancelled watch nor the queue's end took the caller's descriptor with it.
    char left = 0;
    // Reading the byte here also shows that the cancelled watch did not take it.
    EXPECT_EQ(::read(ends[0], &left, 1), 1);
    EXPECT_EQ(left, 'd');
    ::close(ends[0]);
    ::close(ends[1]);
}

TEST(LiveSerialQueue, WritableWatchRunsOnTheQueueOnceTheDescriptorHasRoom) {
    int ends[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0, ends), 0);
    const std::string block(4096, 'x');
    // Fills the socket until a write fails, so the descriptor has no room when the watch is armed.
    while (::write(ends[0], block.data(), block.size()) > 0) {}
    {
        LiveSerialQueue queue("writer");
        std::promise<bool> roomOnQueue;
        auto room = roomOnQueue.get_future();
        std::atomic<bool> drained{false};
        std::optional<Cancellable> watch;
        std::promise<void> armed;
        auto watching = armed.get_future();
        // Armed on the queue so that the handle is in place before the watch's work, which resets
        // it, can get a turn.
        queue.post([&] {
            auto made = queue.watchWritable(ends[0], [&] {
                // The descriptor stays writable, so without this the work would run again and set
                // the promise a second time.
                watch.reset();
                roomOnQueue.set_value(drained && queue.isCurrent());
            });
            if (made) watch.emplace(std::move(*made));
            armed.set_value();
        });
        ASSERT_TRUE(arrives(watching));
        // Set before the first read: a run caused by the freed room sees true, while one that came
        // on the full socket would have reported false.
        drained = true;
        char buffer[65536];
        while (::read(ends[1], buffer, sizeof buffer) > 0) {}
        ASSERT_TRUE(arrives(room));
        EXPECT_TRUE(room.get());
    }
    ::close(ends[0]);
    ::close(ends[1]);
}

// Both forms refuse the same descriptors with the same errors.
TEST(SerialQueue, RefusesToWatchWhatTheKernelCannotWaitOn) {
    testing::ManualClock clock;
    auto manual = clock.makeQueue("manual");
    LiveSerialQueue live("live");
    // Kept open through the loop, since the descriptor taken from it belongs to this stream.
    std::FILE* file = std::tmpfile();
    ASSERT_NE(file, nullptr);
    // The call name "watch" stands for whichever method is under test and is replaced in the loop;
    // a failing fstat is reported alike by both methods.
    struct Case {
        const char* name;
        int descriptor;
        WatchError error;
    };
    const Case cases[] = {
        {"regular file", ::fileno(file), {"watch", EPERM}},
        {"closed descriptor", 1000, {"fstat", EBADF}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The cast gives both elements one pointer type, which the braced list needs.
        for (SerialQueue* queue : {manual.get(), static_cast<SerialQueue*>(&live)}) {
            SCOPED_TRACE(queue->label());
            for (const bool readable : {true, false}) {
                auto watch =
                    readable ? queue->watchReadable(c.descriptor, [] {}) : queue->watchWritable(c.descriptor, [] {});
                ASSERT_FALSE(watch);
                auto expected = c.error;
                if (expected.call == "watch") expected.call = readable ? "watchReadable" : "watchWritable";
                EXPECT_EQ(watch.error(), expected);
            }
        }
    }
    EXPECT_EQ((WatchError{"fstat", EBADF}).describe(), "fstat: Bad file descriptor");
    std::fclose(file);
}

TEST(MainQueue, ServesWorkOnTheThreadThatRunsItUntilStopped) {
    auto main = std::make_unique<MainQueue>();
    std::vector<std::string> ran;
    DestroyedSignal pending;
    auto dropped = pending.promise->get_future();
    std::thread poster([&] {
        // Runs inside run() on the test's thread, so the vector needs no lock although the posting
        // is done elsewhere.
        main->post([&] { ran.emplace_back(main->isCurrent() ? "first" : "first off the queue"); });
        main->post([&] {
            ran.emplace_back("stops");
            main->stop();
            // Posted once the queue has stopped: it must not run, and it stays held until the
            // queue is destroyed.
            main->post([&ran, guard = pending.guard()] { ran.emplace_back("after stop"); });
        });
    });
    main->run();
    // The work may stop the queue before the poster has returned from its last post, so the thread
    // is joined before the queue is used further and destroyed.
    poster.join();
    main->run(); // stopped for good: returns at once
    EXPECT_FALSE(main->isCurrent());
    main.reset();
    // Destroying the queue drops its work on this thread, so the promise must be set already and
    // no waiting is allowed.
    EXPECT_EQ(dropped.wait_for(0s), std::future_status::ready);
    EXPECT_EQ(ran, (std::vector<std::string>{"first", "stops"}));
}

// The system's alarms on a live queue, each task's end waited for with a bound only a hang reaches.
struct LiveAlarms {
    // Declared first because the two members below are built on it, and so destroyed last.
    LiveSerialQueue queue{"com.example.mirelund.tests.alarms"};
    TaskQueue tasks{queue};
    TimerFdAlarms alarms{queue};

    template <typename T>
    [[nodiscard]] std::future<T> start(boost::asio::awaitable<T> task, boost::asio::cancellation_signal& signal) {
        // The future carries the task's result or its exception to the test's thread. The signal
        // must outlive the task bound to its slot.
        return boost::asio::co_spawn(tasks.executor(), std::move(task),
                                     boost::asio::bind_cancellation_slot(signal.slot(), boost::asio::use_future));
    }
    // Once this returns, what the tasks started so far have armed is in place.
    void settle() {
        // The queue runs items in posting order, so this turn comes after those of the tasks
        // started before it. A failed assertion leaves only this function, not the calling test.
        std::promise<void> turn;
        auto done = turn.get_future();
        queue.post([&] { turn.set_value(); });
        ASSERT_TRUE(arrives(done));
    }
};

[[nodiscard]] WallTime systemWallClock() {
    return std::chrono::time_point_cast<Duration>(std::chrono::system_clock::now());
}

TEST(TimerFdAlarms, ReachesAPastMomentSleepsAndCancels) {
    LiveAlarms live;
    // A signal per task: a slot holds one task's handler, and a second task bound to it frees the first's.
    boost::asio::cancellation_signal pastUnused, nothingUnused, cancelling;
    auto past = live.start(live.alarms.waitUntil(systemWallClock() - 1s), pastUnused);
    auto nothing = live.start(live.alarms.sleep(0s), nothingUnused);
    // A day away, so nothing but the cancellation can end it during the test.
    auto far = live.start(live.alarms.waitUntil(systemWallClock() + 24h), cancelling);
    ASSERT_TRUE(arrives(past));
    EXPECT_EQ(past.get(), AlarmWake::reached);
    ASSERT_TRUE(arrives(nothing));
    live.settle();
    // Emitted on the queue, where the task runs, because a cancellation signal may not be used
    // from two threads at once.
    live.queue.post([&] { cancelling.emit(boost::asio::cancellation_type::terminal); });
    ASSERT_TRUE(arrives(far));
    try {
        (void)far.get();
        ADD_FAILURE() << "a cancelled wait returned";
    } catch (const boost::system::system_error& error) {
        // A cancelled wait ends by throwing this error, not by returning an AlarmWake value.
        EXPECT_EQ(error.code(), boost::asio::error::operation_aborted);
    }
}

// Setting the wall clock needs the right to; it is set to what it reads, so it moves by the time the call takes.
TEST(TimerFdAlarms, ASetOfTheWallClockEndsAWaitAndIsObserved) {
    LiveAlarms live;
    std::promise<void> observed;
    auto heard = observed.get_future();
    auto observing = live.alarms.observeClockChanges([&, told = false]() mutable {
        // One set of the clock may be heard more than once, but a promise takes a single value.
        if (!std::exchange(told, true)) observed.set_value();
    });
    ASSERT_TRUE(observing) << observing.error().describe();
    boost::asio::cancellation_signal unused;
    auto wait = live.start(live.alarms.waitUntil(systemWallClock() + 24h), unused);
    // The wait has to be armed before the clock is set, or it would start after the change and
    // last the full day.
    live.settle();
    timespec now{};
    ASSERT_EQ(::clock_gettime(CLOCK_REALTIME, &now), 0);
    if (::clock_settime(CLOCK_REALTIME, &now) != 0)
        GTEST_SKIP() << "the wall clock cannot be set here: errno " << errno;
    ASSERT_TRUE(arrives(wait));
    EXPECT_EQ(wait.get(), AlarmWake::clockChanged);
    EXPECT_TRUE(arrives(heard));
}

} // namespace
} // namespace mirelund::platform
