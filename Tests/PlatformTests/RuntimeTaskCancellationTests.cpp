/*
 * Cancels coroutine tasks at different points of their life and checks that the wait ends, that no
 * virtual timer stays armed and that later steps do not run. Most of it is driven by a virtual
 * clock: a TaskProbe holds the task, and the test moves it on with advance or runReady, so an
 * hour's sleep costs no real time. A OneShot carries the reply into the waiting task, and settle
 * tells whether the value was taken. The two tests on a LiveSerialQueue have a real thread
 * instead, so their outcome comes back through a promise with a bounded wait.
 */
#include "PlatformTests/VirtualMain.h"
#include "Platform/Runtime/LiveSerialQueue.h"
#include "Platform/Testing/TaskProbe.h"

#include <boost/system/system_error.hpp>
#include <gtest/gtest.h>

#include <future>
#include <string>
#include <thread>

namespace mirelund::platform {
namespace {

using namespace std::chrono_literals;
using testing::ManualClock;
using testing::TaskProbe;

// The clock and the task queue come in as members of the base, and gtest builds a new fixture for
// each test, so neither time nor timers carry over from one test to the next.
struct TaskCancellation : ::testing::Test, VirtualMain {};

TEST_F(TaskCancellation, CancellingTheCallerEndsTheWaitDisarmsTheDeadlineAndDropsTheLateReply) {
    int sent = 0;
    OneShot<std::string> reply;
    TaskProbe probe(tasks, request(tasks, sent, reply, 20s));
    // Only 2s of the 20s limit pass, so the request is out and its deadline still armed when the
    // cancellation arrives.
    clock.advance(2s);
    probe.cancel();
    clock.runReady();
    EXPECT_TRUE(probe.endedByCancellation());
    EXPECT_TRUE(clock.pendingTimers().empty());
    // Nothing settled this reply before, so the refusal comes from the cancelled wait having given
    // it up.
    EXPECT_FALSE(reply.settle("too late"));
    EXPECT_EQ(sent, 1);
}

// A caller that was cancelled before it asks throws at the call, before the request's body runs.
TEST_F(TaskCancellation, ACallerAlreadyCancelledSendsNothing) {
    struct Case {
        const char* name;
        bool cancelledBeforeItsFirstTurn;
    };
    // In the first case the cancellation lands before the coroutine has taken a step; in the
    // second it interrupts the 1h sleep after 2s.
    for (const auto c : {Case{"before its first turn", true}, Case{"during an earlier wait it outlived", false}}) {
        SCOPED_TRACE(c.name);
        VirtualMain fresh;
        int sent = 0;
        OneShot<std::string> reply;
        auto caller = [&]() -> boost::asio::awaitable<std::optional<std::string>> {
            try {
                // Swallowing the error lets the coroutine run on while its cancellation state
                // stays set, so the request below meets a caller that is already cancelled.
                co_await fresh.tasks.sleep(1h);
            } catch (const boost::system::system_error&) {}
            co_return co_await request(fresh.tasks, sent, reply, 10s);
        };
        TaskProbe probe(fresh.tasks, caller());
        if (!c.cancelledBeforeItsFirstTurn) fresh.clock.advance(2s);
        probe.cancel();
        fresh.clock.runReady();
        EXPECT_TRUE(probe.endedByCancellation());
        EXPECT_EQ(sent, 0);
        EXPECT_TRUE(fresh.clock.pendingTimers().empty());
    }
}

TEST_F(TaskCancellation, ReachesATaskSleepingInsideNestedCalls) {
    std::vector<std::string> steps;
    auto inner = [&]() -> boost::asio::awaitable<void> {
        co_await tasks.sleep(1h);
        steps.push_back("inner woke");
    };
    auto outer = [&]() -> boost::asio::awaitable<void> {
        steps.push_back("outer started");
        co_await inner();
        steps.push_back("outer went on");
    };
    TaskProbe probe(tasks, outer());
    clock.advance(5s);
    // Two coroutines are suspended but only one timer exists: outer waits for inner to return, not
    // on the clock.
    ASSERT_EQ(clock.pendingTimers().size(), 1u);
    probe.cancel();
    clock.runReady();
    EXPECT_TRUE(probe.endedByCancellation());
    // The clock still stands at 5s, so the sleep ended by cancellation and not by its hour running
    // out. The exception then unwinds through both coroutines, which is why neither later step is
    // noted.
    EXPECT_EQ(clock.now(), 5s);
    EXPECT_TRUE(clock.pendingTimers().empty());
    EXPECT_EQ(steps, std::vector<std::string>{"outer started"});
}

TEST_F(TaskCancellation, AValueSettledBeforeTheWaitIsKeptForItAndOnlyTheFirstCounts) {
    OneShot<int> reply;
    // No waiter is needed to settle: 1 is stored, 2 is refused, and the wait that begins
    // afterwards gets 1.
    EXPECT_TRUE(reply.settle(1));
    EXPECT_FALSE(reply.settle(2));
    TaskProbe probe(tasks, reply.wait());
    clock.runReady();
    EXPECT_EQ(probe.value(), 1);
}

TEST(TaskQueueSleep, TasksOnOneQueueWakeInDeadlineOrderExactlyOnTime) {
    ManualClock clock;
    auto queue = clock.makeQueue("main");
    TaskQueue tasks(*queue);
    std::vector<std::pair<std::string, Duration>> woke;
    auto sleeper = [&](std::string name, Duration delay) -> boost::asio::awaitable<void> {
        co_await tasks.sleep(delay);
        woke.emplace_back(name, clock.now());
    };
    TaskProbe late(tasks, sleeper("late", 3s));
    TaskProbe early(tasks, sleeper("early", 1s));
    TaskProbe none(tasks, sleeper("negative", -1s));
    // One advance covers all three deadlines, yet each sleeper must read its own time: 0s for the
    // delay of -1s, which is already due, then 1s and 3s. Reading 3s three times would mean the
    // clock had jumped.
    clock.advance(3s);
    EXPECT_EQ(woke, (std::vector<std::pair<std::string, Duration>>{{"negative", 0s}, {"early", 1s}, {"late", 3s}}));
}

// On a live queue the same task runs on the queue's own thread, with a steady timer as its deadline, and the
// answer may come from any thread.
TEST(LiveTasks, AReplyFromAnotherThreadWinsItsRaceOnTheQueuesThread) {
    LiveSerialQueue queue("com.example.mirelund.tests.tasks");
    TaskQueue tasks(queue);
    OneShot<std::string> reply;
    std::promise<std::pair<std::optional<std::string>, bool>> outcome;
    auto answered = outcome.get_future();
    auto task = [&]() -> boost::asio::awaitable<std::pair<std::optional<std::string>, bool>> {
        // The limit of 1h lies far beyond the 10s the test waits, so a result in time can only be
        // the reply.
        auto result = co_await within(tasks, 1h, reply.wait());
        // Read after the wait has resumed, this shows that the task went on upon the queue's
        // thread and not on the one that settled the reply.
        co_return std::pair(result, queue.isCurrent());
    };
    boost::asio::co_spawn(tasks.executor(), task(),
                          [&](std::exception_ptr, auto result) { outcome.set_value(result); });
    // The captured copy shares its state with the OneShot the task waits on. The thread may settle
    // it before or after that wait begins; both orders must give the same answer.
    std::thread answering([reply] { reply.settle("answer"); });
    answering.join();
    ASSERT_EQ(answered.wait_for(10s), std::future_status::ready);
    EXPECT_EQ(answered.get(), std::pair(std::optional<std::string>("answer"), true));
}

TEST(LiveTasks, CancellingASleepDisarmsItsSteadyTimer) {
    LiveSerialQueue queue("com.example.mirelund.tests.tasks");
    TaskQueue tasks(queue);
    boost::asio::cancellation_signal signal;
    std::promise<void> sleeping;
    std::promise<bool> outcome;
    auto ended = outcome.get_future();
    auto task = [&]() -> boost::asio::awaitable<void> {
        sleeping.set_value();
        co_await tasks.sleep(1h);
    };
    boost::asio::co_spawn(tasks.executor(), task(),
                          boost::asio::bind_cancellation_slot(signal.slot(), [&](std::exception_ptr failure) {
                              outcome.set_value(isCancellation(failure));
                          }));
    // The sleep is armed in the item that said so; a signal is emitted where its task runs.
    sleeping.get_future().wait();
    queue.post([&] { signal.emit(boost::asio::cancellation_type::terminal); });
    ASSERT_EQ(ended.wait_for(10s), std::future_status::ready);
    EXPECT_TRUE(ended.get());
}

} // namespace
} // namespace mirelund::platform
