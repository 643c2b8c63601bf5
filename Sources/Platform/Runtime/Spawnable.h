#pragma once

// Boost.Asio's spawn looks for a cancellation twice outside the task's own error handling, and a cancellation it
// finds there throws "co_await: Operation canceled" out of the event loop, which ends the program:
//   - before the task's first step, which on a queue that never runs work inline is a turn after the spawn: a
//     task cancelled in between (a view replaced again at once, a bounded wait whose caller is cancelled right
//     after it began);
//   - after the task's body has ended, when the body never suspended after its cancellation came (a view task
//     whose own change drops its view, a task that cancels its group).
// Every task that may be cancelled is started by `spawnTask`, which closes both: a cancellation that comes
// before the first step is held back and ends the task at that step instead, and the last look is turned off
// once the body is over. The body's own outcome, a cancellation included, still reaches the completion.
//
// The spawn also hands a cancellation on to its task by posting a call that reaches into the memory of the
// spawner's slot. On such a queue the task can end, and its awaiting caller clear that slot, before the call
// runs: a read of freed memory. `spawnTask` keeps what that call reaches alive until a turn after it.

#include <boost/asio/associated_cancellation_slot.hpp>
#include <boost/asio/associated_executor.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/error.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/system/system_error.hpp>

#include <exception>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>

namespace mirelund::platform {

// `task`, with the spawn's last look for a cancellation turned off once it is over.
template <typename T>
[[nodiscard]] boost::asio::awaitable<T> spawnable(boost::asio::awaitable<T> task) {
    std::exception_ptr failure;
    if constexpr (std::is_void_v<T>) {
        try {
            co_await std::move(task);
        } catch (...) { failure = std::current_exception(); }
        co_await boost::asio::this_coro::throw_if_cancelled(false);
        if (failure) std::rethrow_exception(failure);
    } else {
        std::optional<T> result;
        try {
            result.emplace(co_await std::move(task));
        } catch (...) { failure = std::current_exception(); }
        co_await boost::asio::this_coro::throw_if_cancelled(false);
        if (failure) std::rethrow_exception(failure);
        co_return std::move(*result);
    }
}

namespace detail {

// Stands between the spawner's cancellation slot and the task's: what comes before the task's first step waits
// for that step, where it ends the task; what comes after goes straight through. The spawner's slot and the
// task share it.
class StartGate {
public:
    void operator()(boost::asio::cancellation_type_t type) {
        if (started_) task_.emit(type);
        else held_ = held_ | type;
    }
    [[nodiscard]] boost::asio::cancellation_slot taskSlot() { return task_.slot(); }
    // The task's first step: whether it was cancelled before it.
    [[nodiscard]] bool start() {
        started_ = true;
        return held_ != boost::asio::cancellation_type::none;
    }

private:
    boost::asio::cancellation_signal task_;
    boost::asio::cancellation_type_t held_ = boost::asio::cancellation_type::none;
    bool started_ = false;
};

// The gate in the spawner's slot. Each cancellation it passes on keeps the gate, and with it what the spawn's
// posted call reaches, alive until a turn of the task's queue after that call.
template <typename Executor>
struct SharedGate {
    SharedGate(std::shared_ptr<StartGate> shared, Executor on) : gate(std::move(shared)), executor(std::move(on)) {}
    void operator()(boost::asio::cancellation_type_t type) {
        (*gate)(type);
        boost::asio::post(executor, [kept = gate] {});
    }

    std::shared_ptr<StartGate> gate;
    Executor executor;
};

template <typename T>
boost::asio::awaitable<T> gated(std::shared_ptr<StartGate> gate, boost::asio::awaitable<T> task) {
    if (gate->start()) throw boost::system::system_error(boost::asio::error::operation_aborted);
    if constexpr (std::is_void_v<T>) {
        co_await std::move(task);
    } else {
        auto result = co_await std::move(task);
        co_return result;
    }
}

// A completion handler heard through the gate's slot instead of its own, run where it would have run.
template <typename Handler>
struct GatedHandler {
    using cancellation_slot_type = boost::asio::cancellation_slot;
    [[nodiscard]] cancellation_slot_type get_cancellation_slot() const noexcept { return slot; }
    template <typename... Outcome>
    void operator()(Outcome&&... outcome) {
        std::move(handler)(std::forward<Outcome>(outcome)...);
    }

    cancellation_slot_type slot;
    Handler handler;
};

template <typename T>
struct SpawnCompletion {
    using type = void(std::exception_ptr, T);
};
template <>
struct SpawnCompletion<void> {
    using type = void(std::exception_ptr);
};

} // namespace detail

// `co_spawn(executor, task, token)` for a task that may be cancelled through the token's slot.
template <typename Executor, typename T, typename CompletionToken>
auto spawnTask(const Executor& executor, boost::asio::awaitable<T> task, CompletionToken&& token) {
    return boost::asio::async_initiate<std::remove_reference_t<CompletionToken>,
                                       typename detail::SpawnCompletion<T>::type>(
        [executor](auto handler, boost::asio::awaitable<T> body) {
            auto slot = boost::asio::get_associated_cancellation_slot(handler);
            if (!slot.is_connected()) {
                boost::asio::co_spawn(executor, spawnable(std::move(body)), std::move(handler));
                return;
            }
            auto gate = std::make_shared<detail::StartGate>();
            slot.template emplace<detail::SharedGate<Executor>>(gate, executor);
            auto taskSlot = gate->taskSlot();
            boost::asio::co_spawn(executor, spawnable(detail::gated(std::move(gate), std::move(body))),
                                  detail::GatedHandler<decltype(handler)>{taskSlot, std::move(handler)});
        },
        token, std::move(task));
}

} // namespace mirelund::platform

// A caller's handler that resumes on its own executor (an awaiting coroutine's) keeps it through the gate.
template <typename Handler, typename Executor>
struct boost::asio::associated_executor<mirelund::platform::detail::GatedHandler<Handler>, Executor>
    : boost::asio::associated_executor<Handler, Executor> {
    static auto get(const mirelund::platform::detail::GatedHandler<Handler>& gated,
                    const Executor& fallback = Executor()) noexcept {
        return boost::asio::associated_executor<Handler, Executor>::get(gated.handler, fallback);
    }
};
