/*
 * Exercises the virtual clock with the queues and alarms it makes, and pins down how they behave
 * for tests built on them. Time stands still until a test moves it, and due work runs on the
 * test's own thread inside the call that moves time or runs what is ready. So nothing here needs
 * locks or waits, and deadlines can be checked to the nanosecond. The later tests start coroutines
 * through a TaskProbe on a task queue and ask it how they ended, with suspensions and sets of the
 * wall clock as further ways of moving time.
 */
#include "Platform/Testing/ManualClock.h"
#include "Platform/Testing/TaskProbe.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <fcntl.h>
#include <stdexcept>
#include <sys/socket.h>
#include <unistd.h>

namespace mirelund::platform {
namespace {

using namespace std::chrono_literals;
using testing::ManualClock;
using testing::PendingTimer;

// Each event replaces the pending call, as an owner debouncing file events does.
TEST(ManualClock, DebounceCallsOnceAfterTheLastEventOfABurst) {
    ManualClock clock;
    auto queue = clock.makeQueue("watchers");
    std::vector<Duration> calls;
    Cancellable pending;
    for (int event = 0; event < 5; ++event) {
        // Assigning the new handle destroys the old one, which disarms the call still pending from
        // the event before.
        queue->post([&] { pending = queue->postAfter(250ms, [&] { calls.push_back(clock.now()); }); });
        clock.advance(50ms);
    }
    // The events ran at 0, 50, 100, 150 and 200 ms and the clock now stands at 250 ms. The last
    // call is due at 200 + 250 = 450 ms, so 199 ms more stops at 449 ms, just short of it.
    clock.advance(199ms);
    EXPECT_TRUE(calls.empty());
    clock.advance(1ms);
    EXPECT_EQ(calls, std::vector<Duration>{450ms});
    clock.advance(1h);
    EXPECT_EQ(calls.size(), 1u);
}

TEST(ManualClock, RepeatingTimerFiresOnItsGridUntilItCancelsItself) {
    ManualClock clock;
    auto queue = clock.makeQueue("watchers");
    std::vector<Duration> firings;
    std::optional<Cancellable> retry;
    retry = queue->schedule({1s, 1s, Leeway::upTo(200ms)}, [&] {
        firings.push_back(clock.now());
        // Resetting the handle inside the third firing ends the timer, so the hour that follows
        // adds nothing.
        if (firings.size() == 3) retry.reset();
    });
    clock.advance(2500ms);
    // At 2.5 s the firings of 1 s and 2 s are over, and the timer is listed with its next
    // deadline, 3 s. The leeway is reported as asked but does not shift a firing.
    EXPECT_EQ(clock.pendingTimers(), (std::vector<PendingTimer>{{"watchers", 3s, 1s, Leeway::upTo(200ms)}}));
    clock.advance(1h);
    EXPECT_EQ(firings, (std::vector<Duration>{1s, 2s, 3s}));
    EXPECT_TRUE(clock.pendingTimers().empty());
}

TEST(ManualClock, TimersFireExactlyAtTheirDeadlineAndReportWhatWasAsked) {
    // The expected deadline is counted from the moment of scheduling; the loop adds the hour the
    // clock has already run.
    struct Case {
        const char* name;
        TimerSpec timer;
        PendingTimer pending;
    };
    const Case cases[] = {
        {"strict", {10s, std::nullopt, Leeway::strict()}, {"ticker", 10s, std::nullopt, Leeway::strict()}},
        {"with leeway", {15s, std::nullopt, Leeway::upTo(5000ms)}, {"ticker", 15s, std::nullopt, Leeway::upTo(5s)}},
        {"negative delay counts as none", {-3s, std::nullopt, {}}, {"ticker", 0s, std::nullopt, {}}},
        {"zero interval fires once", {2s, 0s, {}}, {"ticker", 2s, std::nullopt, {}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ManualClock clock;
        // Starting away from zero tells a deadline on the clock from a plain delay: 10 s is listed
        // as 1 h + 10 s.
        clock.advance(1h);
        auto queue = clock.makeQueue("ticker");
        int fired = 0;
        auto timer = queue->schedule(c.timer, [&] { ++fired; });
        auto expected = c.pending;
        expected.deadline += 1h;
        EXPECT_EQ(clock.pendingTimers(), std::vector<PendingTimer>{expected});
        // Stops 1 ns short of the deadline. For the negative delay the deadline is 0 s, so this
        // advances by -1 ns, which must still run the timer that is already due.
        clock.advance(c.pending.deadline - 1ns);
        EXPECT_EQ(fired, c.pending.deadline > 0s ? 0 : 1);
        clock.advance(1ns);
        // A further hour shows that none of the cases repeats, the zero interval included.
        clock.advance(1h);
        EXPECT_EQ(fired, 1);
    }
}

TEST(ManualClock, RunsWorkInDueOrderThenPostingOrderEachOnItsOwnQueue) {
    ManualClock clock;
    auto a = clock.makeQueue("a");
    auto b = clock.makeQueue("b");
    std::vector<std::string> ran;
    // The returned work notes its name, with a suffix if it runs while its own queue is not
    // current or the other one is, so a wrong queue shows up in the compared list.
    auto record = [&](std::string name, SerialQueue& own, SerialQueue& other) {
        return [&ran, name, own = &own, other = &other] {
            ran.push_back(name + (own->isCurrent() && !other->isCurrent() ? "" : " off its queue"));
        };
    };
    // Armed out of due order on purpose. At 1 s the work of b goes before that of a because it was
    // armed first, and the 2 s timer comes last although it was armed before both. The handles are
    // kept, since dropping one cancels its timer.
    auto a2 = a->postAfter(2s, record("a at 2 s", *a, *b));
    auto b1 = b->postAfter(1s, record("b at 1 s", *b, *a));
    auto a1 = a->postAfter(1s, record("a at 1 s", *a, *b));
    b->post(record("b posted", *b, *a));
    a->post([&] {
        // Called on the spot, not posted, so it is noted as part of this item.
        record("a posted", *a, *b)();
        b->post(record("b posted by a", *b, *a));
    });
    // Also runs what the ready work itself posts, here the second item for b, without moving the
    // time.
    clock.runReady();
    EXPECT_EQ(ran, (std::vector<std::string>{"b posted", "a posted", "b posted by a"}));
    clock.advance(2s);
    EXPECT_EQ(ran,
              (std::vector<std::string>{"b posted", "a posted", "b posted by a", "b at 1 s", "a at 1 s", "a at 2 s"}));
    EXPECT_FALSE(a->isCurrent());
}

TEST(ManualClock, CancelledWorkNeverRuns) {
    ManualClock clock;
    auto queue = clock.makeQueue("ticker");
    std::vector<std::string> ran;
    auto note = [&](const char* name) { return [&ran, name] { ran.emplace_back(name); }; };

    auto cancelled = queue->postAfter(1s, note("cancelled"));
    cancelled.cancel();
    { auto dropped = queue->postAfter(1s, note("dropped handle")); }
    // Replacing a pending timer, as a ticker does on every firing, disarms the old one.
    auto replaced = queue->postAfter(1s, note("replaced"));
    // The replacement is armed before the assignment drops the old handle, so for a moment both
    // are pending; only the newer may run.
    replaced = queue->postAfter(2s, note("replacement"));
    // Due at the same instant, the first cancels the second before it can run.
    Cancellable second;
    // Both are due at 3 s and this one was armed first, so it runs first and finds the other
    // handle already assigned.
    auto first = queue->postAfter(3s, [&] { second.cancel(); });
    second = queue->postAfter(3s, note("cancelled by work due with it"));

    clock.advance(1h);
    EXPECT_EQ(ran, std::vector<std::string>{"replacement"});
}

// Work holding a handle is dropped with its queue; dropping it must disarm that handle, not deadlock.
TEST(ManualClock, DestroyingAQueueDropsItsWorkAndWhatThatWorkHeld) {
    ManualClock clock;
    auto queue = clock.makeQueue("doomed");
    auto other = clock.makeQueue("other");
    std::vector<std::string> ran;
    auto held = std::make_shared<Cancellable>(other->postAfter(1s, [&] { ran.emplace_back("held by dropped work"); }));
    queue->post([&, held] { ran.emplace_back("posted"); });
    auto timer = queue->postAfter(1s, [&] { ran.emplace_back("timer"); });
    // Leaves the posted work as the only owner of the handle, so dropping that work is what
    // disarms the timer on the other queue.
    held.reset();
    queue.reset();
    clock.advance(1h);
    EXPECT_TRUE(ran.empty());
    // The handle has outlived its queue, and cancelling it must still do nothing and return.
    timer.cancel();
}

TEST(ManualClock, OwnersAndQueuesMayGoAwayBeforeTheirWork) {
    std::vector<std::string> ran;
    Cancellable outlivesEverything;
    {
        ManualClock clock;
        auto queue = clock.makeQueue("watchers");
        struct Owner {
            std::vector<std::string>& ran;
            Cancellable retry;
        };
        auto owner = std::make_unique<Owner>(Owner{ran, {}});
        // The work reaches its owner through a raw pointer, so destroying the owner has to disarm
        // the timer through its member handle.
        owner->retry = queue->schedule({1s, 1s, {}}, [owner = owner.get()] { owner->ran.emplace_back("owner"); });
        owner.reset();
        queue->post([&] {
            ran.emplace_back("destroys its queue");
            // The queue is destroyed from its own running work; the item posted behind it must
            // then be dropped.
            queue.reset();
        });
        queue->post([&] { ran.emplace_back("after the queue went"); });
        // The queue is a temporary that ends with this statement, so its timer has lost its queue
        // before any time passes.
        outlivesEverything = clock.makeQueue("gone")->postAfter(1s, [&] { ran.emplace_back("gone"); });
        clock.advance(1h);
    }
    // By now the clock is gone too, and the handle has nothing left to disarm.
    outlivesEverything.cancel();
    EXPECT_EQ(ran, std::vector<std::string>{"destroys its queue"});
}

TEST(ManualClock, WatchRunsWhileItsDescriptorHasDataUntilCancelled) {
    ManualClock clock;
    auto queue = clock.makeQueue("watchers");
    int ends[2];
    // Non-blocking, as the watch's read loop runs on the test's thread and would otherwise hang it
    // on an empty pipe.
    ASSERT_EQ(::pipe2(ends, O_NONBLOCK), 0);
    std::string received;
    auto watch = queue->watchReadable(ends[0], [&] {
        char buffer[16];
        for (ssize_t count; (count = ::read(ends[0], buffer, sizeof buffer)) > 0;) received.append(buffer, count);
    });
    ASSERT_TRUE(watch);
    clock.runReady();
    EXPECT_EQ(received, "");
    ASSERT_EQ(::write(ends[1], "ab", 2), 2);
    // A descriptor that has become readable counts as ready work, so no time needs to pass.
    clock.runReady();
    EXPECT_EQ(received, "ab");
    watch->cancel();
    ASSERT_EQ(::write(ends[1], "c", 1), 1);
    clock.advance(1h);
    EXPECT_EQ(received, "ab");
    ::close(ends[0]);
    ::close(ends[1]);
}

TEST(ManualClock, WritableWatchRunsOnlyWhileTheDescriptorHasRoom) {
    ManualClock clock;
    auto queue = clock.makeQueue("writer");
    int ends[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0, ends), 0);
    const std::string block(4096, 'x');
    // Fills the socket until a write fails, so that the watch starts without room.
    while (::write(ends[0], block.data(), block.size()) > 0) {}
    // A writer with nothing left to write cancels its watch, as it would otherwise run again at once.
    int runs = 0;
    std::optional<Cancellable> watch;
    auto armed = queue->watchWritable(ends[0], [&] {
        ++runs;
        watch.reset();
    });
    ASSERT_TRUE(armed);
    // Work runs only when the clock is driven, so the handle can be moved here after arming and is
    // still in place before the first run resets it.
    watch.emplace(std::move(*armed));
    clock.advance(1h);
    EXPECT_EQ(runs, 0);
    char drained[65536];
    while (::read(ends[1], drained, sizeof drained) > 0) {}
    clock.advance(1h);
    EXPECT_EQ(runs, 1);
    ::close(ends[0]);
    ::close(ends[1]);
}

// The refusal is a logic_error thrown into the work, which catches it and ends normally; the clock
// has not moved.
TEST(ManualClock, RefusesToAdvanceFromWorkItIsRunning) {
    ManualClock clock;
    auto queue = clock.makeQueue("ticker");
    bool refused = false;
    queue->post([&] {
        try {
            clock.advance(1s);
        } catch (const std::logic_error&) { refused = true; }
    });
    clock.runReady();
    EXPECT_TRUE(refused);
    EXPECT_EQ(clock.now(), 0s);
}

using testing::TaskProbe;

const WallTime kWallStart{std::chrono::seconds(1'800'000'000)};

// Alarms of the virtual clock on its main queue.
struct VirtualAlarms {
    // The order matters: each member below is built from one above it, and they are destroyed in
    // reverse.
    ManualClock clock{kWallStart};
    std::unique_ptr<SerialQueue> queue = clock.makeQueue("main");
    TaskQueue tasks{*queue};
    std::shared_ptr<Alarms> alarms = clock.makeAlarms(*queue);
};

TEST(ManualAlarms, ABootSleepCountsTheSuspensionWhereAQueueTimerDoesNot) {
    VirtualAlarms world;
    TaskProbe<void> throughSleep(world.tasks, world.alarms->sleep(10min));
    TaskProbe<void> awake(world.tasks, world.tasks.sleep(10min));
    world.clock.advance(1min);
    // The queue timer has used 1 of its 10 minutes and stands still. The boot clock goes from 1 to
    // 21 minutes, past the sleep's 10, and the sleep has ended by the time this call returns.
    world.clock.suspend(20min);
    EXPECT_TRUE(throughSleep.ended()) << "due during the suspension: ends at the wake";
    EXPECT_FALSE(awake.ended());
    EXPECT_EQ(world.clock.now(), 1min);
    EXPECT_EQ(world.clock.bootClock(), 21min);
    EXPECT_EQ(world.clock.wallClock(), kWallStart + 21min);
    world.clock.advance(9min);
    EXPECT_TRUE(awake.ended());

    TaskProbe<void> longSleep(world.tasks, world.alarms->sleep(1h));
    world.clock.advance(59min);
    EXPECT_FALSE(longSleep.ended());
    longSleep.cancel();
    // The cancellation needs a turn of the queue to reach the task and end it.
    world.clock.runReady();
    EXPECT_TRUE(longSleep.endedByCancellation());
    EXPECT_TRUE(world.clock.pendingTimers().empty());
}

// The wake tells why the wait ended: any jump gives clockChanged, even one that carries the clock
// past the awaited moment, and only time running on gives reached.
TEST(ManualAlarms, AWallWaitEndsAtItsMomentOrWhenTheWallClockJumps) {
    const struct {
        const char* name;
        void (*move)(ManualClock&);
        AlarmWake wake;
    } cases[] = {
        {"the moment comes", [](ManualClock& c) { c.advance(1h); }, AlarmWake::reached},
        {"a suspension past the moment", [](ManualClock& c) { c.suspend(2h); }, AlarmWake::clockChanged},
        {"a suspension short of it", [](ManualClock& c) { c.suspend(10min); }, AlarmWake::clockChanged},
        {"the clock set forward past it", [](ManualClock& c) { c.setWallClock(kWallStart + 2h); },
         AlarmWake::clockChanged},
        {"the clock set back", [](ManualClock& c) { c.setWallClock(kWallStart - 1h); }, AlarmWake::clockChanged},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        VirtualAlarms world;
        TaskProbe<AlarmWake> wait(world.tasks, world.alarms->waitUntil(kWallStart + 1h));
        // Gives the wait a turn to be armed before the clock is moved.
        world.clock.advance(1min);
        ASSERT_FALSE(wait.ended());
        c.move(world.clock);
        ASSERT_TRUE(wait.value());
        EXPECT_EQ(*wait.value(), c.wake);
        EXPECT_TRUE(world.clock.pendingTimers().empty());
    }

    VirtualAlarms world;
    TaskProbe<AlarmWake> onTheDot(world.tasks, world.alarms->waitUntil(kWallStart + 1h));
    // One nanosecond short of the moment, to show that the wait does not end early.
    world.clock.advance(1h - 1ns);
    EXPECT_FALSE(onTheDot.ended());
    world.clock.advance(1ns);
    EXPECT_EQ(onTheDot.value(), AlarmWake::reached);
    // This moment is an hour gone, so the wait ends as reached without time moving.
    TaskProbe<AlarmWake> past(world.tasks, world.alarms->waitUntil(kWallStart));
    world.clock.runReady();
    EXPECT_EQ(past.value(), AlarmWake::reached);
}

TEST(ManualAlarms, ClockChangeObserversHearSetsAndWakesUntilDropped) {
    VirtualAlarms world;
    int heard = 0;
    auto observing = world.alarms->observeClockChanges([&] { ++heard; });
    ASSERT_TRUE(observing);
    world.clock.advance(1h);
    EXPECT_EQ(heard, 0) << "time running on is no change";
    // Sets the clock back by the hour just run. The observer has been called by the time the set
    // returns.
    world.clock.setWallClock(kWallStart);
    EXPECT_EQ(heard, 1);
    world.clock.suspend(1h);
    EXPECT_EQ(heard, 2);
    observing->cancel();
    // The suspension left the wall clock an hour ahead, so this is a real change that a kept
    // observer would have heard.
    world.clock.setWallClock(kWallStart);
    EXPECT_EQ(heard, 2);
}

} // namespace
} // namespace mirelund::platform
