#pragma once

// Written to the shape in Platform/Runtime/CoroutineShape.h: these are plain functions that set the work out and
// return the awaitable, so a coroutine only ever awaits them by name.

#include "Platform/Runtime/Suspended.h"

#include <boost/asio/awaitable.hpp>

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <type_traits>

namespace mirelund::platform {

namespace detail {

// The task waiting for a blocking call, shared by the call's thread and the task's cancellation.
template <typename T>
struct BlockingWaiter {
    using Task = std::conditional_t<std::is_void_v<T>, Suspended<>, Suspended<T>>;
    std::mutex mutex;
    Task task;
};

template <typename T>
void startBlocking(std::function<T()> work, typename BlockingWaiter<T>::Task task) {
    auto waiter = std::make_shared<BlockingWaiter<T>>();
    waiter->task = std::move(task);
    waiter->task.whenCancelled([weak = std::weak_ptr<BlockingWaiter<T>>(waiter)] {
        if (auto live = weak.lock()) {
            std::lock_guard lock(live->mutex);
            live->task.abort();
        }
    });
    std::thread([waiter, work = std::move(work)]() mutable {
        if constexpr (std::is_void_v<T>) {
            work();
            std::lock_guard lock(waiter->mutex);
            waiter->task.resume({});
        } else {
            auto result = work();
            std::lock_guard lock(waiter->mutex);
            waiter->task.resume({}, std::move(result));
        }
    }).detach();
}

template <typename T>
boost::asio::awaitable<T> takeResult(boost::asio::awaitable<void> running, std::shared_ptr<std::optional<T>> result) {
    co_await std::move(running);
    co_return std::move(**result);
}

template <typename T>
boost::asio::awaitable<T> runInPlace(std::function<T()> work) {
    co_return work();
}

} // namespace detail

// Runs `work`, which blocks (a subprocess, a file read), on a thread of its own and resumes the awaiting task
// on its own queue with the result. Cancelling the task resumes it at once with the cancellation; the work
// still runs to its end on its thread, so it must be bounded and own everything it touches, and its result is
// then dropped.
template <typename T>
[[nodiscard]] boost::asio::awaitable<T> blockingCall(std::function<T()> work) {
    using Task = typename detail::BlockingWaiter<T>::Task;
    auto start = [work = std::move(work)](Task task) mutable {
        detail::startBlocking<T>(std::move(work), std::move(task));
    };
    if constexpr (std::is_void_v<T>) return detail::suspendTask<>(std::move(start));
    else return detail::suspendTask<T>(std::move(start));
}

// How a client record runs its blocking operations: the live form sends each to a thread of its own
// (`blockingCall<void>`); unset, as the test forms leave it, each runs in place on the task's queue.
using BlockingRunner = std::function<boost::asio::awaitable<void>(std::function<void()>)>;

// `work` run to its end through `runner`, its result handed back to the awaiting task. Nothing runs before the
// task awaits.
template <typename T>
[[nodiscard]] boost::asio::awaitable<T> blockingThrough(const BlockingRunner& runner, std::function<T()> work) {
    if (!runner) return detail::runInPlace<T>(std::move(work));
    if constexpr (std::is_void_v<T>) {
        return runner(std::move(work));
    } else {
        // Shared with the work, which outlives the task when the task is cancelled.
        auto result = std::make_shared<std::optional<T>>();
        auto running = runner([result, work = std::move(work)] { result->emplace(work()); });
        return detail::takeResult<T>(std::move(running), std::move(result));
    }
}

} // namespace mirelund::platform
