/*
 * Keeps the last clock reading and compares it with a new one at each look, posting a wake notice
 * to the queue when the gap is long enough. The state is shared so that a posted notice can hold
 * it weakly and find it gone.
 */
#include "Platform/Power/SuspendGapDetector.h"

#include <mutex>
#include <optional>

namespace mirelund::platform {

// Looks come from the owner's threads, notices go out on the queue: the mutex keeps the last reading whole.
struct SuspendGapDetector::State {
    ReadClocks readClocks;
    std::mutex mutex;
    std::optional<ClockReadings> last; // absent until started
    OnWake onWake;
};

SuspendGapDetector::SuspendGapDetector(SerialQueue& queue, ReadClocks readClocks)
    : queue_(queue), state_(std::make_shared<State>()) {
    state_->readClocks = std::move(readClocks);
}

std::expected<void, PowerError> SuspendGapDetector::start(OnWake onWake) {
    const auto first = state_->readClocks();
    if (!first) return std::unexpected(first.error());
    const std::scoped_lock lock(state_->mutex);
    state_->last = *first;
    state_->onWake = std::move(onWake);
    return {};
}

void SuspendGapDetector::look() {
    std::optional<std::chrono::nanoseconds> asleep;
    {
        const std::scoped_lock lock(state_->mutex);
        if (!state_->last) return;
        // Read under the lock, so that of two looks at once the older reading cannot replace the
        // newer.
        const auto now = state_->readClocks();
        if (!now) return;
        asleep = suspendedBetween(*state_->last, *now);
        // Replaced even after a suspension, so that it is told once.
        state_->last = *now;
    }
    if (!asleep) return;
    queue_.post([weak = std::weak_ptr(state_), notice = WakeNotice{*asleep}] {
        if (const auto state = weak.lock()) state->onWake(notice);
    });
}

} // namespace mirelund::platform
