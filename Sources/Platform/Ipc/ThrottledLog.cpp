/*
 * Passes error lines on to a logger up to a set number per interval and counts the rest. The first
 * line that finds no interval open starts one by posting a delayed close on the queue, and that
 * close resets the counters and reports what was left out. Callers and the close share the
 * counters under one mutex, and both write to the logger only after releasing it.
 */
#include "Platform/Ipc/ThrottledLog.h"

#include <fmt/format.h>

#include <chrono>
#include <mutex>

namespace mirelund::platform {

struct ThrottledLog::State {
    State(Logger logger, SerialQueue& serving, std::size_t lines, Duration length)
        : log(std::move(logger)), queue(&serving), allowed(lines), interval(length) {}

    Logger log;
    SerialQueue* queue; // until stopped
    const std::size_t allowed;
    const Duration interval;

    std::mutex mutex;
    bool open = false; // an interval is running
    std::size_t written = 0;
    std::size_t leftOut = 0;
    Cancellable end;

    // On the queue.
    void close() {
        std::size_t told = 0;
        {
            const std::lock_guard lock(mutex);
            told = std::exchange(leftOut, 0);
            written = 0;
            open = false;
        }
        if (told == 0) return;
        const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(interval).count();
        log.error(fmt::format("{} more such lines in the last {} s were not logged", told, seconds));
    }
};

ThrottledLog::ThrottledLog(Logger log, SerialQueue& queue, std::size_t lines, Duration interval)
    : state_(std::make_shared<State>(std::move(log), queue, lines, interval)) {}

ThrottledLog::~ThrottledLog() { stop(); }

void ThrottledLog::stop() {
    const std::lock_guard lock(state_->mutex);
    state_->queue = nullptr;
    state_->end.cancel();
}

void ThrottledLog::error(std::string_view line) {
    {
        const std::lock_guard lock(state_->mutex);
        if (!state_->open && state_->queue != nullptr) {
            state_->open = true;
            // The task holds a weak reference, so a pending one neither keeps the state alive nor
            // touches it once it is gone.
            state_->end = state_->queue->postAfter(state_->interval, [weak = std::weak_ptr<State>(state_)] {
                if (auto state = weak.lock()) state->close();
            });
        }
        // With 3 lines allowed and 5 arriving in one interval, three are written and leftOut
        // reaches 2.
        if (state_->written == state_->allowed) {
            ++state_->leftOut;
            return;
        }
        ++state_->written;
    }
    state_->log.error(line);
}

} // namespace mirelund::platform
