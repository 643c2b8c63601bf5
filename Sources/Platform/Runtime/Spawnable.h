#pragma once

// Boost.Asio's spawn looks once more for a cancellation after a task's body has ended, outside the body's own
// error handling, when the body never suspended after its cancellation came: a task cancelled while it ran (a
// view task whose own change drops its view, a task that cancels its group) and that then ends without waiting
// again throws "co_await: Operation canceled" from the spawn itself, and that ends the program. Every task handed
// to `co_spawn` with a way to cancel it goes through `spawnable`, which turns that last look off once the body is
// over: the body's own outcome, a cancellation included, still reaches the completion.

#include <boost/asio/awaitable.hpp>
#include <boost/asio/this_coro.hpp>

#include <exception>
#include <optional>
#include <type_traits>
#include <utility>

namespace mirelund::platform {

template <typename T>
[[nodiscard]] boost::asio::awaitable<T> spawnable(boost::asio::awaitable<T> task) {
    std::exception_ptr failure;
    if constexpr (std::is_void_v<T>) {
        try {
            co_await std::move(task);
        } catch (...) {
            failure = std::current_exception();
        }
        co_await boost::asio::this_coro::throw_if_cancelled(false);
        if (failure) std::rethrow_exception(failure);
    } else {
        std::optional<T> result;
        try {
            result.emplace(co_await std::move(task));
        } catch (...) {
            failure = std::current_exception();
        }
        co_await boost::asio::this_coro::throw_if_cancelled(false);
        if (failure) std::rethrow_exception(failure);
        co_return std::move(*result);
    }
}

} // namespace mirelund::platform
