#include "Platform/Runtime/LiveSerialQueue.h"
#include "Platform/Runtime/OneShot.h"
#include "Platform/Runtime/TaskQueue.h"
#include "Platform/Runtime/Within.h"
#include "Platform/Testing/ManualClock.h"
#include "Platform/Testing/TaskProbe.h"

#include <asio/experimental/awaitable_operators.hpp>
#include <gtest/gtest.h>

#include <future>
#include <string>
#include <thread>

namespace mirelund::platform {
namespace {

using namespace std::chrono_literals;
using testing::ManualClock;
using testing::TaskProbe;

// The application's main queue on a virtual clock, and its tasks.
struct VirtualMain {
    ManualClock clock;
    std::unique_ptr<SerialQueue> queue = clock.makeQueue("main");
    TaskQueue tasks{*queue};
};

struct TaskRace : ::testing::Test, VirtualMain {};
struct TaskCancellation : ::testing::Test, VirtualMain {};

// A request as the daemon client makes one: the message goes out, its answer comes back by callback into a
// OneShot, and the wait races that answer against a deadline.
asio::awaitable<std::optional<std::string>> request(const TaskQueue& tasks, int& sent, OneShot<std::string> reply,
                                                    Duration limit) {
    ++sent;
    co_return co_await within(tasks, limit, reply.wait());
}

TEST_F(TaskRace, TheFirstOfReplyAndDeadlineSettlesTheRequestOnce) {
    struct Case {
        const char* name;
        Duration limit;
        std::optional<Duration> replyAt;
        Duration endsAt;
        std::optional<std::string> result;
    };
    const Case cases[] = {
        {"reply first", 10s, 3s, 3s, "answer"},
        {"reply a moment after the deadline", 10s, 10100ms, 10s, std::nullopt},
        {"no reply at all", 20s, std::nullopt, 20s, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        VirtualMain fresh;
        int sent = 0;
        OneShot<std::string> reply;
        std::optional<bool> replyTaken;
        Cancellable answer;
        if (c.replyAt) answer = fresh.queue->postAfter(*c.replyAt, [&] { replyTaken = reply.settle("answer"); });
        TaskProbe probe(fresh.tasks, request(fresh.tasks, sent, reply, c.limit));

        fresh.clock.advance(c.endsAt - 1ns);
        EXPECT_FALSE(probe.ended());
        fresh.clock.advance(1ns);
        ASSERT_TRUE(probe.ended());
        EXPECT_FALSE(probe.failure());
        ASSERT_TRUE(probe.value());
        EXPECT_EQ(*probe.value(), c.result);
        // The loser was cancelled: no deadline is left armed, only a reply still to come.
        EXPECT_EQ(fresh.clock.pendingTimers().size(), c.replyAt > c.endsAt ? 1u : 0u);

        fresh.clock.advance(1h);
        EXPECT_EQ(*probe.value(), c.result);
        EXPECT_EQ(replyTaken, c.replyAt ? std::optional(c.result.has_value()) : std::optional<bool>());
        EXPECT_EQ(sent, 1);
    }
}

TEST_F(TaskRace, RequestsInFlightTogetherEachKeepTheirOwnDeadlineAndReply) {
    int sent = 0;
    OneShot<std::string> first, second;
    TaskProbe query(tasks, request(tasks, sent, first, 10s));
    TaskProbe change(tasks, request(tasks, sent, second, 20s));
    auto answer = queue->postAfter(15s, [&] { second.settle("stored"); });
    clock.advance(10s);
    ASSERT_TRUE(query.value());
    EXPECT_EQ(*query.value(), std::nullopt);
    EXPECT_FALSE(change.ended());
    clock.advance(5s);
    ASSERT_TRUE(change.value());
    EXPECT_EQ(*change.value(), "stored");
}

// The operator form races on the virtual clock just the same.
TEST_F(TaskRace, AwaitableOrOperatorIsDecidedByTheVirtualClock) {
    using namespace asio::experimental::awaitable_operators;
    auto race = [this](OneShot<int> reply) -> asio::awaitable<std::size_t> {
        auto winner = co_await (reply.wait() || tasks.sleep(10s));
        co_return winner.index();
    };
    OneShot<int> answered, silent;
    TaskProbe replied(tasks, race(answered));
    TaskProbe timedOut(tasks, race(silent));
    auto answer = queue->postAfter(4s, [&] { answered.settle(7); });
    clock.advance(4s);
    EXPECT_EQ(replied.value(), 0u);
    EXPECT_FALSE(timedOut.ended());
    clock.advance(6s);
    EXPECT_EQ(timedOut.value(), 1u);
}

TEST_F(TaskRace, AFailingWorkEndsTheRaceAtOnceWithItsOwnError) {
    auto failing = [this]() -> asio::awaitable<int> {
        co_await tasks.sleep(1s);
        throw std::runtime_error("reply unreadable");
    };
    TaskProbe probe(tasks, within(tasks, 10s, failing()));
    clock.advance(1s);
    ASSERT_TRUE(probe.ended());
    EXPECT_FALSE(probe.endedByCancellation());
    EXPECT_THROW(std::rethrow_exception(probe.failure()), std::runtime_error);
    EXPECT_TRUE(clock.pendingTimers().empty());
}

TEST_F(TaskCancellation, CancellingTheCallerEndsTheWaitDisarmsTheDeadlineAndDropsTheLateReply) {
    int sent = 0;
    OneShot<std::string> reply;
    TaskProbe probe(tasks, request(tasks, sent, reply, 20s));
    clock.advance(2s);
    probe.cancel();
    clock.runReady();
    EXPECT_TRUE(probe.endedByCancellation());
    EXPECT_TRUE(clock.pendingTimers().empty());
    EXPECT_FALSE(reply.settle("too late"));
    EXPECT_EQ(sent, 1);
}

// A caller that was cancelled before it asks throws at the call, before the request's body runs.
TEST_F(TaskCancellation, ACallerAlreadyCancelledSendsNothing) {
    struct Case {
        const char* name;
        bool cancelledBeforeItsFirstTurn;
    };
    for (const auto c : {Case{"before its first turn", true}, Case{"during an earlier wait it outlived", false}}) {
        SCOPED_TRACE(c.name);
        VirtualMain fresh;
        int sent = 0;
        OneShot<std::string> reply;
        auto caller = [&]() -> asio::awaitable<std::optional<std::string>> {
            try {
                co_await fresh.tasks.sleep(1h);
            } catch (const std::system_error&) {
            }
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
    auto inner = [&]() -> asio::awaitable<void> {
        co_await tasks.sleep(1h);
        steps.push_back("inner woke");
    };
    auto outer = [&]() -> asio::awaitable<void> {
        steps.push_back("outer started");
        co_await inner();
        steps.push_back("outer went on");
    };
    TaskProbe probe(tasks, outer());
    clock.advance(5s);
    ASSERT_EQ(clock.pendingTimers().size(), 1u);
    probe.cancel();
    clock.runReady();
    EXPECT_TRUE(probe.endedByCancellation());
    EXPECT_EQ(clock.now(), 5s);
    EXPECT_TRUE(clock.pendingTimers().empty());
    EXPECT_EQ(steps, std::vector<std::string>{"outer started"});
}

TEST_F(TaskCancellation, AValueSettledBeforeTheWaitIsKeptForItAndOnlyTheFirstCounts) {
    OneShot<int> reply;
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
    auto sleeper = [&](std::string name, Duration delay) -> asio::awaitable<void> {
        co_await tasks.sleep(delay);
        woke.emplace_back(name, clock.now());
    };
    TaskProbe late(tasks, sleeper("late", 3s));
    TaskProbe early(tasks, sleeper("early", 1s));
    TaskProbe none(tasks, sleeper("negative", -1s));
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
    auto task = [&]() -> asio::awaitable<std::pair<std::optional<std::string>, bool>> {
        auto result = co_await within(tasks, 1h, reply.wait());
        co_return std::pair(result, queue.isCurrent());
    };
    asio::co_spawn(tasks.executor(), task(), [&](std::exception_ptr, auto result) { outcome.set_value(result); });
    std::thread answering([reply] { reply.settle("answer"); });
    answering.join();
    ASSERT_EQ(answered.wait_for(10s), std::future_status::ready);
    EXPECT_EQ(answered.get(), std::pair(std::optional<std::string>("answer"), true));
}

TEST(LiveTasks, CancellingASleepDisarmsItsSteadyTimer) {
    LiveSerialQueue queue("com.example.mirelund.tests.tasks");
    TaskQueue tasks(queue);
    asio::cancellation_signal signal;
    std::promise<void> sleeping;
    std::promise<bool> outcome;
    auto ended = outcome.get_future();
    auto task = [&]() -> asio::awaitable<void> {
        sleeping.set_value();
        co_await tasks.sleep(1h);
    };
    asio::co_spawn(tasks.executor(), task(), asio::bind_cancellation_slot(signal.slot(), [&](std::exception_ptr failure) {
                       outcome.set_value(isCancellation(failure));
                   }));
    // The sleep is armed in the item that said so; a signal is emitted where its task runs.
    sleeping.get_future().wait();
    queue.post([&] { signal.emit(asio::cancellation_type::terminal); });
    ASSERT_EQ(ended.wait_for(10s), std::future_status::ready);
    EXPECT_TRUE(ended.get());
}

} // namespace
} // namespace mirelund::platform
