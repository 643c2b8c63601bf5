/*
 * Checks how a TaskGroup looks after the tasks spawned into it: join waits for them, cancel
 * reaches them, and a child's failure is logged without stopping its siblings. The fixture's child
 * coroutines append to `ended` with the virtual second, so comparing one vector checks both order
 * and time. Tests spawn children, move the clock to let them run, then compare `ended` and the
 * captured log. An empty log counts as a result too, since it shows that cancellation was not
 * taken for a failure.
 */
#include "Platform/Runtime/OneShot.h"
#include "Platform/Runtime/TaskGroup.h"
#include "Platform/Runtime/TaskQueue.h"
#include "Platform/Testing/CaptureLogSink.h"
#include "Platform/Testing/ManualClock.h"
#include "Platform/Testing/TaskProbe.h"

#include <boost/asio/this_coro.hpp>
#include <boost/system/system_error.hpp>
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace mirelund::platform {
namespace {

using namespace std::chrono_literals;
using testing::CaptureLogSink;
using testing::ManualClock;
using testing::TaskProbe;

// The order of the members matters: the clock makes the queue, the task queue refers to it, and
// the logger takes the sink. Each must be declared after what it is built from, and destruction
// runs in reverse.
struct TaskGroupTest : ::testing::Test {
    ManualClock clock;
    std::unique_ptr<SerialQueue> queue = clock.makeQueue("main");
    TaskQueue tasks{*queue};
    std::shared_ptr<CaptureLogSink> log = std::make_shared<CaptureLogSink>();
    Logger logger{log, "com.example.mirelund.app", "tasks"};
    std::vector<std::string> ended;

    // Runs until cancelled, and notes how it ended.
    boost::asio::awaitable<void> forever(std::string name) {
        try {
            for (;;) co_await tasks.sleep(1s);
        } catch (const boost::system::system_error&) {
            // Dividing by 1s cuts the time to whole seconds, so 5s is noted as "5".
            ended.push_back(name + " cancelled at " + std::to_string(clock.now() / 1s));
            // Thrown on so that the group sees a child ended by cancellation, not one that
            // returned normally.
            throw;
        }
    }

    // Once cancelled, takes `saving` more to put its state away.
    boost::asio::awaitable<void> savesOnCancel(std::string name, Duration saving) {
        try {
            for (;;) co_await tasks.sleep(1s);
        } catch (const boost::system::system_error&) {}
        // Without this reset the coroutine would still count as cancelled, and the next co_await
        // would throw at once instead of sleeping for `saving`.
        co_await boost::asio::this_coro::reset_cancellation_state();
        co_await tasks.sleep(saving);
        ended.push_back(name + " saved at " + std::to_string(clock.now() / 1s));
    }

    boost::asio::awaitable<void> returnsAfter(std::string name, Duration delay) {
        co_await tasks.sleep(delay);
        ended.push_back(name + " returned at " + std::to_string(clock.now() / 1s));
    }
};

// The shape of the application's lifetime: long-running children under one group that the caller's
// cancellation stops, every child ended before the caller goes on.
TEST_F(TaskGroupTest, CancellingTheJoiningTaskCancelsEveryChildAndWaitsForTheirCleanUp) {
    auto run = [this]() -> boost::asio::awaitable<void> {
        // The group lives in the coroutine's own frame, so it is destroyed only after the join
        // below has returned and the last line has been noted.
        TaskGroup group(tasks, logger);
        group.spawn("session", forever("session"));
        group.spawn("doorbell", forever("doorbell"));
        group.spawn("relink", returnsAfter("relink", 0s));
        group.spawn("updater", savesOnCancel("updater", 2s));
        co_await group.join();
        ended.push_back("run returned at " + std::to_string(clock.now() / 1s));
    };
    TaskProbe probe(tasks, run());
    clock.advance(5s);
    EXPECT_EQ(ended, std::vector<std::string>{"relink returned at 0"});
    probe.cancel();
    // Cancelled at 5s, the updater needs 2s more, so at one nanosecond short of 7s the join must
    // still be holding the caller back, though session and doorbell ended at 5s.
    clock.advance(2s - 1ns);
    EXPECT_FALSE(probe.ended());
    clock.advance(1ns);
    ASSERT_TRUE(probe.ended());
    EXPECT_FALSE(probe.failure()) << "joining never fails";
    EXPECT_EQ(ended, (std::vector<std::string>{"relink returned at 0", "session cancelled at 5",
                                               "doorbell cancelled at 5", "updater saved at 7", "run returned at 7"}));
    EXPECT_TRUE(log->messages().empty());
    EXPECT_TRUE(clock.pendingTimers().empty());
}

TEST_F(TaskGroupTest, JoinReturnsWhenTheLastChildReturnsByItself) {
    TaskGroup group(tasks, logger);
    group.spawn("first", returnsAfter("first", 1s));
    group.spawn("second", returnsAfter("second", 3s));
    TaskProbe join(tasks, group.join());
    // The first child has been gone since 1s; the join still waits because the second is due at
    // 3s.
    clock.advance(3s - 1ns);
    EXPECT_FALSE(join.ended());
    clock.advance(1ns);
    EXPECT_TRUE(join.value());

    TaskProbe again(tasks, group.join());
    clock.runReady();
    EXPECT_TRUE(again.value()) << "a group with nothing running is joined at once";
}

TEST_F(TaskGroupTest, AChildsFailureIsLoggedWithItsNameAndLeavesTheOthersRunning) {
    // The failure keeps its static type when thrown, so the group meets a runtime_error, a
    // system_error and a plain int in turn.
    auto failing = [this](Duration after, auto failure) -> boost::asio::awaitable<void> {
        co_await tasks.sleep(after);
        throw failure;
    };
    TaskGroup group(tasks, logger);
    group.spawn("session", forever("session"));
    group.spawn("widget", failing(1s, std::runtime_error("socket gone")));
    // An aborted operation that nobody asked to cancel is a failure like any other.
    const boost::system::system_error aborted(boost::asio::error::operation_aborted, "read");
    group.spawn("filter", failing(2s, aborted));
    // An int is no std::exception and has no what(), hence the fixed wording in the log.
    group.spawn("lastCall", failing(3s, 42));
    clock.advance(3s);
    EXPECT_EQ(log->messages(LogLevel::error),
              (std::vector<std::string>{"task widget failed: socket gone",
                                        "task filter failed: " + std::string(aborted.what()),
                                        "task lastCall failed: an exception of unknown type"}));
    // Three siblings have failed by now, and session is still looping, so it has noted no end.
    EXPECT_TRUE(ended.empty());

    group.cancel();
    TaskProbe join(tasks, group.join());
    clock.runReady();
    EXPECT_TRUE(join.value());
    EXPECT_EQ(ended, std::vector<std::string>{"session cancelled at 3"});
    // The three records are those of widget, filter and lastCall. Session also ended by an
    // exception, but after the group was cancelled, so it adds none.
    EXPECT_EQ(log->records().size(), 3u) << "a child ended by the group's cancellation is not a failure";
    EXPECT_EQ(log->records().front().category, "tasks");
}

TEST_F(TaskGroupTest, AGroupThatGoesCancelsWhatStillRuns) {
    {
        TaskGroup group(tasks, logger);
        group.spawn("session", forever("session"));
        clock.advance(2s);
    }
    // A session still running would wake each second of this hour. The note says 2, so the
    // cancellation took effect before the clock moved on.
    clock.advance(1h);
    EXPECT_EQ(ended, std::vector<std::string>{"session cancelled at 2"});
    EXPECT_TRUE(clock.pendingTimers().empty());
    EXPECT_TRUE(log->messages().empty());
}

TEST_F(TaskGroupTest, ACancelledGroupStartsItsNewChildrenCancelled) {
    TaskGroup group(tasks, logger);
    group.cancel();
    // With a delay of 0s this child would note its return at once if it ran normally, so an empty
    // `ended` shows that it was stopped at or before its sleep.
    group.spawn("late", returnsAfter("late", 0s));
    TaskProbe join(tasks, group.join());
    clock.runReady();
    EXPECT_TRUE(join.value());
    EXPECT_TRUE(ended.empty());
    EXPECT_TRUE(log->messages().empty());
}

} // namespace
} // namespace mirelund::platform
