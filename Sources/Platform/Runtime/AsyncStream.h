#pragma once

#include "Platform/Runtime/SerialQueue.h"
#include "Platform/Runtime/Suspended.h"

#include <boost/asio/awaitable.hpp>

#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>

namespace mirelund::platform {

namespace detail {

enum class StreamEnd { finished, readerLeft, readerCancelled };

template <typename T>
struct StreamState {
    using Consumer = Suspended<std::optional<T>>;

    explicit StreamState(std::size_t keep) : keepNewest(keep) {}

    std::mutex mutex;
    const std::size_t keepNewest;
    std::deque<T> buffered;
    bool ended = false; // nothing more will be fed
    Work onTermination;
    Consumer consumer;

    // Ends the stream from either side, once: a waiting consumer gets nothing (or the cancellation), and the
    // termination handler runs here, after the lock is let go. What was kept is read only after a finish.
    void end(StreamEnd how) {
        Consumer waiting;
        Work terminate;
        {
            std::lock_guard lock(mutex);
            if (how != StreamEnd::finished) buffered.clear();
            if (ended) return;
            ended = true;
            waiting = std::exchange(consumer, {});
            terminate = std::exchange(onTermination, nullptr);
        }
        if (how == StreamEnd::readerCancelled) waiting.abort();
        else waiting.resume({}, std::nullopt);
        if (terminate) terminate();
    }
};

} // namespace detail

// What became of a value fed to a stream: taken or kept; kept in place of the oldest kept value; or dropped,
// the stream having ended.
enum class YieldResult { enqueued, droppedOlder, terminated };

// The feeding end of an AsyncStream. Copies feed the same stream; any thread may feed.
template <typename T>
class StreamFeed {
public:
    explicit StreamFeed(std::shared_ptr<detail::StreamState<T>> state) : state_(std::move(state)) {}

    // Hands `value` to the waiting consumer, or keeps it, dropping the oldest kept value beyond the stream's
    // limit. After the stream ended it is dropped. Says which of these happened.
    YieldResult yield(T value) const {
        typename detail::StreamState<T>::Consumer waiting;
        {
            std::lock_guard lock(state_->mutex);
            if (state_->ended) return YieldResult::terminated;
            if (!state_->consumer.waiting()) {
                state_->buffered.push_back(std::move(value));
                if (state_->buffered.size() <= state_->keepNewest) return YieldResult::enqueued;
                state_->buffered.pop_front();
                return YieldResult::droppedOlder;
            }
            waiting = std::exchange(state_->consumer, {});
        }
        waiting.resume({}, std::move(value));
        return YieldResult::enqueued;
    }

    // Ends the stream; the consumer still takes what was kept, then learns of the end.
    void finish() const { state_->end(detail::StreamEnd::finished); }

    // Runs `handler` once when the stream ends, whichever side ends it, on the thread that ends it; at once if
    // it has ended already. Releases whatever feeds the stream.
    void onTermination(Work handler) const {
        {
            std::lock_guard lock(state_->mutex);
            if (!state_->ended) {
                state_->onTermination = std::move(handler);
                return;
            }
        }
        handler();
    }

private:
    std::shared_ptr<detail::StreamState<T>> state_;
};

// The consuming end of a stream of values that arrive over time, for one task to read in the order they
// were fed. The stream ends when the feed finishes it, when the reading task is cancelled, or when this end
// is destroyed; it never ends by itself.
template <typename T>
class AsyncStream {
public:
    explicit AsyncStream(std::shared_ptr<detail::StreamState<T>> state) : state_(std::move(state)) {}
    AsyncStream(AsyncStream&&) noexcept = default;
    AsyncStream& operator=(AsyncStream&& other) noexcept {
        if (this != &other) {
            leave();
            state_ = std::move(other.state_);
        }
        return *this;
    }
    AsyncStream(const AsyncStream&) = delete;
    AsyncStream& operator=(const AsyncStream&) = delete;
    ~AsyncStream() { leave(); }

    // The next value, or nothing once the stream has ended and what was kept has been read. Cancelling the
    // reading task ends the stream and throws `boost::asio::error::operation_aborted`.
    [[nodiscard]] boost::asio::awaitable<std::optional<T>> next() {
        return detail::suspendTask<std::optional<T>>(
            [state = state_](Consumer consumer) { suspend(state, std::move(consumer)); });
    }

private:
    using State = detail::StreamState<T>;
    using Consumer = typename State::Consumer;

    static void suspend(const std::shared_ptr<State>& state, Consumer consumer) {
        std::unique_lock lock(state->mutex);
        if (!state->buffered.empty() || state->ended) {
            std::optional<T> value;
            if (!state->buffered.empty()) {
                value = std::move(state->buffered.front());
                state->buffered.pop_front();
            }
            lock.unlock();
            consumer.resume({}, std::move(value));
            return;
        }
        consumer.whenCancelled([weak = std::weak_ptr<State>(state)] {
            if (auto live = weak.lock()) live->end(detail::StreamEnd::readerCancelled);
        });
        state->consumer = std::move(consumer);
    }

    void leave() {
        if (auto state = std::exchange(state_, nullptr)) state->end(detail::StreamEnd::readerLeft);
    }

    std::shared_ptr<State> state_;
};

template <typename T>
struct StreamEnds {
    AsyncStream<T> stream;
    StreamFeed<T> feed;
};

// A new stream that keeps at most `keepNewest` values its reader has not taken yet; with 1, values fed
// while the reader is busy collapse into the newest.
template <typename T>
[[nodiscard]] StreamEnds<T> makeStream(std::size_t keepNewest) {
    auto state = std::make_shared<detail::StreamState<T>>(keepNewest);
    return {AsyncStream<T>(state), StreamFeed<T>(state)};
}

} // namespace mirelund::platform
