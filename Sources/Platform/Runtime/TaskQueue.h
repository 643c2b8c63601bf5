#pragma once

#include "Platform/Runtime/SerialQueue.h"

#include <boost/asio/awaitable.hpp>
#include <boost/asio/execution.hpp>
#include <boost/asio/execution_context.hpp>

#include <memory>
#include <utility>

namespace mirelund::platform {

// The executor of the tasks on a TaskQueue: running something on it posts it onto the queue, never inline.
// Cheap to copy, and may be used from any thread. Once its TaskQueue is gone, what is handed to it is
// destroyed on the spot instead of run, so a suspended task that is dropped late unwinds without a queue.
class TaskExecutor {
public:
    struct Link;

    explicit TaskExecutor(std::shared_ptr<Link> link) noexcept : link_(std::move(link)) {}

    [[nodiscard]] boost::asio::execution_context& query(boost::asio::execution::context_t) const noexcept;
    [[nodiscard]] static constexpr boost::asio::execution::blocking_t
    query(boost::asio::execution::blocking_t) noexcept {
        return boost::asio::execution::blocking.never;
    }
    [[nodiscard]] TaskExecutor require(boost::asio::execution::blocking_t::never_t) const noexcept { return *this; }

    template <typename Function>
    void execute(Function&& function) const {
        post(Work(std::forward<Function>(function)));
    }

    friend bool operator==(const TaskExecutor&, const TaskExecutor&) noexcept = default;

private:
    void post(Work work) const;

    std::shared_ptr<Link> link_;
};

// Runs coroutine tasks (`boost::asio::awaitable`) on a serial queue and is their clock. A task resumes only as an
// item of the queue, so the state the queue owns may be touched between suspensions without a lock. Sleeps
// count on the queue's own timers: steady timers on a live queue, virtual time on a queue of the test
// ManualClock, where a race between some work and a deadline is decided by how far the test advances.
// The queue must outlive this object, and this object every task, timer and channel that uses its executor.
// Tasks still suspended when it goes never resume; they are destroyed with the queue's pending work.
class TaskQueue {
public:
    explicit TaskQueue(SerialQueue& queue);
    ~TaskQueue();
    TaskQueue(const TaskQueue&) = delete;
    TaskQueue& operator=(const TaskQueue&) = delete;

    [[nodiscard]] TaskExecutor executor() const { return TaskExecutor(link_); }

    // Suspends the calling task, one of this queue's, for `delay` (none if not positive). The time counts as
    // the queue's timers count it, standing still while the machine is suspended. Cancelling the task disarms
    // the timer and ends the sleep at once with `boost::asio::error::operation_aborted`, as every awaitable here
    // reports cancellation.
    [[nodiscard]] boost::asio::awaitable<void> sleep(Duration delay) const;

private:
    SerialQueue& queue_;
    boost::asio::execution_context context_;
    std::shared_ptr<TaskExecutor::Link> link_;
};

} // namespace mirelund::platform
