/*
 * Keeps one listener and calls it on the thread that calls `wake`. The mutex guards the listener
 * and the set failure, and is released before the listener runs.
 */
#include "Platform/Testing/ManualPowerNotices.h"

namespace mirelund::platform::testing {

void ManualPowerNotices::failStart(PowerError error) {
    std::lock_guard lock(mutex_);
    failure_ = std::move(error);
}

bool ManualPowerNotices::started() const {
    std::lock_guard lock(mutex_);
    return onWake_.has_value();
}

void ManualPowerNotices::wake(std::chrono::nanoseconds asleep) {
    std::unique_lock lock(mutex_);
    if (!onWake_) return;
    auto& onWake = *onWake_;
    lock.unlock(); // the listener may ask whether we started
    onWake(WakeNotice{asleep});
}

// A set failure makes this and every later call fail, and leaves a listener stored earlier in
// place.
std::expected<void, PowerError> ManualPowerNotices::start(OnWake onWake) {
    std::lock_guard lock(mutex_);
    if (failure_) return std::unexpected(*failure_);
    onWake_ = std::move(onWake);
    return {};
}

} // namespace mirelund::platform::testing
