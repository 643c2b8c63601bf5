#pragma once

#include "Platform/Runtime/Cancellation.h"
#include "Platform/Runtime/TaskQueue.h"

#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/co_spawn.hpp>

#include <exception>
#include <memory>
#include <optional>
#include <type_traits>
#include <variant>

namespace mirelund::platform::testing {

// Starts one task on a TaskQueue and records how it ended, so that a test can advance the clock, cancel the
// task between advances, and look. The task starts at the queue's next turn. Dropping the probe cancels a task
// that still runs.
template <typename T>
class TaskProbe {
public:
    using Value = std::conditional_t<std::is_void_v<T>, std::monostate, T>;

    TaskProbe(const TaskQueue& tasks, boost::asio::awaitable<T> task) : outcome_(std::make_shared<Outcome>()) {
        boost::asio::co_spawn(
            tasks.executor(), std::move(task),
            boost::asio::bind_cancellation_slot(outcome_->signal.slot(),
                                                [outcome = outcome_](std::exception_ptr failure, auto... value) {
                                                    outcome->ended = true;
                                                    outcome->failure = failure;
                                                    if (!failure) outcome->value.emplace(std::move(value)...);
                                                }));
    }
    ~TaskProbe() {
        if (!outcome_->ended) cancel();
    }
    TaskProbe(const TaskProbe&) = delete;
    TaskProbe& operator=(const TaskProbe&) = delete;

    void cancel() { outcome_->signal.emit(boost::asio::cancellation_type::terminal); }

    [[nodiscard]] bool ended() const { return outcome_->ended; }
    // What the task returned, once it has returned.
    [[nodiscard]] const std::optional<Value>& value() const { return outcome_->value; }
    [[nodiscard]] const std::exception_ptr& failure() const { return outcome_->failure; }
    [[nodiscard]] bool endedByCancellation() const { return ended() && isCancellation(outcome_->failure); }

private:
    // Shared with the completion, as the task's cancellation state hangs on the signal until it ends.
    struct Outcome {
        boost::asio::cancellation_signal signal;
        bool ended = false;
        std::optional<Value> value;
        std::exception_ptr failure;
    };
    std::shared_ptr<Outcome> outcome_;
};

} // namespace mirelund::platform::testing
