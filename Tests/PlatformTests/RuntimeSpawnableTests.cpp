#include "Platform/Runtime/Cancellation.h"
#include "Platform/Runtime/LiveSerialQueue.h"
#include "Platform/Runtime/Spawnable.h"
#include "Platform/Runtime/TaskGroup.h"
#include "Platform/Runtime/TaskQueue.h"
#include "Platform/Runtime/Within.h"
#include "Platform/Testing/CaptureLogSink.h"
#include "Platform/Testing/ManualClock.h"
#include "PlatformTests/HangGuard.h"

#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/use_future.hpp>
#include <gtest/gtest.h>

#include <future>
#include <optional>
#include <stdexcept>
#include <string>

namespace mirelund::platform {
namespace {

namespace asio = boost::asio;
using namespace std::chrono_literals;
using testing::ManualClock;

// What a spawned task's completion was handed.
struct SpawnEnd {
    bool ran = false;
    std::exception_ptr failure;
    std::optional<int> value;
};

// A task cancelled while it runs — as a view task whose own change drops its view — that then ends without
// waiting again: the spawn's own last look must not throw it out of the event loop.
asio::awaitable<void> cancelsItselfThenReturns(asio::cancellation_signal& signal, bool&) {
    signal.emit(asio::cancellation_type::terminal);
    co_return;
}
asio::awaitable<void> cancelsItselfThenFails(asio::cancellation_signal& signal, bool&) {
    signal.emit(asio::cancellation_type::terminal);
    throw std::runtime_error("its own failure");
    co_return;
}
asio::awaitable<int> cancelsItselfThenAnswers(asio::cancellation_signal& signal, bool&) {
    signal.emit(asio::cancellation_type::terminal);
    co_return 7;
}
asio::awaitable<int> answers(asio::cancellation_signal&, bool& started) {
    started = true;
    co_return 7;
}

enum class CancelledAt { never, spawn };

// Spawned from a turn of the queue, as the view host and the task groups spawn. The queue never runs work
// inline, so a task's first step is a turn after its spawn.
template <typename Body>
SpawnEnd spawnAndRun(Body body, CancelledAt cancelled = CancelledAt::never, bool* started = nullptr) {
    ManualClock clock;
    auto queue = clock.makeQueue("main");
    TaskQueue tasks{*queue};
    asio::cancellation_signal signal;
    bool bodyStarted = false;
    SpawnEnd end;
    queue->post([&] {
        spawnTask(tasks.executor(), body(signal, bodyStarted),
                  asio::bind_cancellation_slot(signal.slot(), [&end](std::exception_ptr failure, auto... value) {
                      end.ran = true;
                      end.failure = failure;
                      if constexpr (sizeof...(value) == 1) end.value = (value, ...);
                  }));
        if (cancelled == CancelledAt::spawn) signal.emit(asio::cancellation_type::terminal);
    });
    clock.runReady();
    if (started) *started = bodyStarted;
    return end;
}

TEST(Spawnable, ATaskCancelledWhileItRunsEndsThroughItsCompletion) {
    const auto returned = spawnAndRun(cancelsItselfThenReturns);
    EXPECT_TRUE(returned.ran);
    EXPECT_FALSE(returned.failure);

    const auto failed = spawnAndRun(cancelsItselfThenFails);
    ASSERT_TRUE(failed.ran);
    ASSERT_TRUE(failed.failure);
    try {
        std::rethrow_exception(failed.failure);
    } catch (const std::runtime_error& error) { EXPECT_EQ(std::string(error.what()), "its own failure"); }

    const auto answered = spawnAndRun(cancelsItselfThenAnswers);
    EXPECT_TRUE(answered.ran);
    EXPECT_FALSE(answered.failure);
    EXPECT_EQ(answered.value, 7);
}

// Cancelled in the turn of its spawn, before its first step: it never starts, and says so through its
// completion rather than out of the event loop.
TEST(Spawnable, ATaskCancelledBeforeItsFirstStepNeverStarts) {
    bool started = true;
    const auto cancelled = spawnAndRun(answers, CancelledAt::spawn, &started);
    ASSERT_TRUE(cancelled.ran);
    EXPECT_FALSE(started);
    EXPECT_TRUE(isCancellation(cancelled.failure));

    const auto left = spawnAndRun(answers, CancelledAt::never, &started);
    EXPECT_TRUE(started);
    EXPECT_EQ(left.value, 7);
}

// A bounded wait spawns its work and its deadline; a caller cancelled in the very next turn cancels both before
// either has had a step.
TEST(Spawnable, ABoundedWaitCancelledRightAfterItBeganEndsItsCaller) {
    ManualClock clock;
    auto queue = clock.makeQueue("main");
    TaskQueue tasks{*queue};
    auto sink = std::make_shared<testing::CaptureLogSink>();
    TaskGroup group(tasks, Logger(sink, "com.example.mirelund.app", "tasks"));
    bool ended = false;
    auto answerLate = [](const TaskQueue& on) -> asio::awaitable<int> {
        co_await on.sleep(10s);
        co_return 7;
    };
    auto waiting = [answerLate](const TaskQueue& on, bool* done) -> asio::awaitable<void> {
        auto answering = within(on, 5s, answerLate(on));
        co_await std::move(answering);
        *done = true;
    };
    group.spawn("waiting", waiting(tasks, &ended));
    group.cancel();
    clock.advance(60s);
    EXPECT_FALSE(ended);
    EXPECT_TRUE(sink->messages(LogLevel::error).empty());
}

// A caller awaits a task, and its cancellation comes once the task has ended, before the task's answer reaches
// it. On a live queue, which never runs work inline, the spawn hands that cancellation on to the task in a turn of
// its own, which then runs after the caller has let go of its cancellation slot: what the handing on reaches must
// still be there (a read of freed memory under the sanitizers before).
TEST(Spawnable, ACallerCancelledAsItsTaskAnswersStillHearsTheAnswer) {
    LiveSerialQueue queue{"com.example.mirelund.tests.spawnable"};
    TaskQueue tasks{queue};
    asio::cancellation_signal callerSignal;
    auto answersThenCancelsCaller = [](const TaskQueue& on, asio::cancellation_signal* caller) -> asio::awaitable<int> {
        asio::post(on.executor(), [caller] { caller->emit(asio::cancellation_type::terminal); });
        co_return 7;
    };
    auto awaiting = [](const TaskQueue& on, asio::awaitable<int> task) -> asio::awaitable<int> {
        auto answering = spawnTask(on.executor(), std::move(task), asio::use_awaitable);
        co_return co_await std::move(answering);
    };
    std::promise<std::future<int>> spawned;
    queue.post([&] {
        spawned.set_value(asio::co_spawn(tasks.executor(),
                                         awaiting(tasks, answersThenCancelsCaller(tasks, &callerSignal)),
                                         asio::bind_cancellation_slot(callerSignal.slot(), asio::use_future)));
    });
    auto ended = spawned.get_future().get();
    ASSERT_TRUE(arrives(ended));
    EXPECT_EQ(ended.get(), 7);
}

} // namespace
} // namespace mirelund::platform
