/*
 * Races work against a deadline on the virtual clock and checks that one side decides the outcome,
 * that the loser leaves no deadline armed and that a late reply changes nothing. Replies are
 * posted with postAfter at a chosen time, the racing task is held by a TaskProbe, and the clock is
 * stepped to the moment that decides. A missed deadline shows as an empty optional, while an error
 * in the work comes out as the task's own failure.
 */
#include "PlatformTests/VirtualMain.h"
#include "Platform/Testing/TaskProbe.h"

#include <boost/asio/experimental/awaitable_operators.hpp>
#include <gtest/gtest.h>

#include <string>

namespace mirelund::platform {
namespace {

using namespace std::chrono_literals;
using testing::TaskProbe;

struct TaskRace : ::testing::Test, VirtualMain {};

TEST_F(TaskRace, TheFirstOfReplyAndDeadlineSettlesTheRequestOnce) {
    struct Case {
        const char* name;
        Duration limit;
        // Empty when no reply is ever posted.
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
        // Each case needs its own clock, because the one before has been moved on by more than an
        // hour.
        VirtualMain fresh;
        int sent = 0;
        OneShot<std::string> reply;
        std::optional<bool> replyTaken;
        Cancellable answer;
        if (c.replyAt) answer = fresh.queue->postAfter(*c.replyAt, [&] { replyTaken = reply.settle("answer"); });
        TaskProbe probe(fresh.tasks, request(fresh.tasks, sent, reply, c.limit));

        // One nanosecond before the expected end the task must still be waiting, which pins the
        // end to the exact instant.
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
        // Three outcomes: true for the reply at 3s, false for the one refused at 10.1s, and empty
        // where the posted work never existed.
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
    // At 10s the first request times out unanswered, while the second has 10s left and gets its
    // reply at 15s.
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
    using namespace boost::asio::experimental::awaitable_operators;
    auto race = [this](OneShot<int> reply) -> boost::asio::awaitable<std::size_t> {
        // The index names the winner: 0 for the reply, 1 for the sleep.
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
    auto failing = [this]() -> boost::asio::awaitable<int> {
        co_await tasks.sleep(1s);
        throw std::runtime_error("reply unreadable");
    };
    TaskProbe probe(tasks, within(tasks, 10s, failing()));
    // The work fails 9s before the limit, and the race must end now instead of sitting out the
    // deadline.
    clock.advance(1s);
    ASSERT_TRUE(probe.ended());
    EXPECT_FALSE(probe.endedByCancellation());
    EXPECT_THROW(std::rethrow_exception(probe.failure()), std::runtime_error);
    EXPECT_TRUE(clock.pendingTimers().empty());
}

} // namespace
} // namespace mirelund::platform
