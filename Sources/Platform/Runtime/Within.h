#pragma once

#include "Platform/Runtime/Spawnable.h"
#include "Platform/Runtime/TaskQueue.h"

#include <boost/asio/deferred.hpp>
#include <boost/asio/experimental/parallel_group.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <exception>
#include <optional>

namespace mirelund::platform {

namespace detail {

template <typename T>
boost::asio::awaitable<std::optional<T>> optionally(boost::asio::awaitable<T> work) {
    co_return co_await std::move(work);
}

} // namespace detail

// Races `work` against a deadline `limit` from now on the clock of `tasks`. The first to end decides, and the
// other is cancelled and awaited before this returns: the result of `work`, or nothing when the deadline
// came first. Whatever `work` throws is rethrown at once; and cancelling the caller cancels both and throws
// `boost::asio::error::operation_aborted`. (Asio's `work || sleep` would instead take a failed `work` for a
// timeout once the full limit has passed, and wrap a cancellation in `multiple_exceptions`.)
template <typename T>
[[nodiscard]] boost::asio::awaitable<std::optional<T>> within(const TaskQueue& tasks, Duration limit,
                                                              boost::asio::awaitable<T> work) {
    auto executor = co_await boost::asio::this_coro::executor;
    auto [order, workFailure, result, deadlineFailure] =
        co_await boost::asio::experimental::make_parallel_group(
            spawnTask(executor, detail::optionally(std::move(work)), boost::asio::deferred),
            spawnTask(executor, tasks.sleep(limit), boost::asio::deferred))
            .async_wait(boost::asio::experimental::wait_for_one(), boost::asio::use_awaitable);
    if (order[0] == 0) {
        if (workFailure) std::rethrow_exception(workFailure);
        co_return std::move(result);
    }
    if (deadlineFailure) std::rethrow_exception(deadlineFailure);
    co_return std::nullopt;
}

} // namespace mirelund::platform
