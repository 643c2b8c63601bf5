#pragma once

#include "Platform/Runtime/Suspended.h"

#include <boost/asio/awaitable.hpp>

#include <memory>
#include <mutex>
#include <optional>

namespace mirelund::platform {

// A value that arrives at most once, from any thread, for one task to await: how an answer that comes by
// callback meets a coroutine. Copies share the value, so every callback that might answer holds one. The
// first `settle` wins; a later one is dropped, and so is one that comes after the waiting task was
// cancelled. Race `wait()` against a deadline with `within` to settle a request exactly once.
template <typename T>
class OneShot {
public:
    OneShot() : state_(std::make_shared<State>()) {}

    // True if this call settled it; false if it was settled or abandoned before.
    bool settle(T value) const {
        detail::Suspended<std::optional<T>> waiting;
        {
            std::lock_guard lock(state_->mutex);
            if (state_->closed) return false;
            state_->closed = true;
            if (!state_->waiting.waiting()) {
                state_->value = std::move(value);
                return true;
            }
            waiting = std::exchange(state_->waiting, {});
        }
        waiting.resume({}, std::move(value));
        return true;
    }

    // Suspends until the value is settled and gives it; a value settled before comes at once, though still
    // through the queue. One task waits, once: a second wait, like a cancelled one, throws
    // `boost::asio::error::operation_aborted`, and cancelling the wait abandons the value.
    [[nodiscard]] boost::asio::awaitable<T> wait() const {
        return unwrap(detail::suspendTask<std::optional<T>>(
            [state = state_](Waiter waiter) { State::suspend(state, std::move(waiter)); }));
    }

private:
    using Waiter = detail::Suspended<std::optional<T>>;

    static boost::asio::awaitable<T> unwrap(boost::asio::awaitable<std::optional<T>> waiting) {
        co_return std::move(*co_await std::move(waiting));
    }

    struct State {
        std::mutex mutex;
        bool closed = false;    // settled or abandoned
        std::optional<T> value; // settled, not yet taken
        Waiter waiting;

        static void suspend(const std::shared_ptr<State>& state, Waiter waiter) {
            std::unique_lock lock(state->mutex);
            if (state->closed) {
                auto value = std::exchange(state->value, std::nullopt);
                lock.unlock();
                if (value) waiter.resume({}, std::move(value));
                else waiter.abort();
                return;
            }
            waiter.whenCancelled([weak = std::weak_ptr<State>(state)] {
                auto live = weak.lock();
                if (!live) return;
                Waiter abandoned;
                {
                    std::lock_guard guard(live->mutex);
                    live->closed = true;
                    abandoned = std::exchange(live->waiting, {});
                }
                abandoned.abort();
            });
            state->waiting = std::move(waiter);
        }
    };

    std::shared_ptr<State> state_;
};

} // namespace mirelund::platform
