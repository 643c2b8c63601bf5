#include "Platform/Power/SuspendGapDetector.h"

namespace mirelund::platform {

struct SuspendGapDetector::State {
    ReadClocks readClocks;
    ClockReadings last;
    OnWake onWake;

    void poll() {
        const auto now = readClocks();
        if (!now) return;
        const auto asleep = suspendedBetween(last, *now);
        last = *now;
        if (asleep) onWake(WakeNotice{*asleep});
    }
};

SuspendGapDetector::SuspendGapDetector(SerialQueue& queue, ReadClocks readClocks)
    : queue_(queue), state_(std::make_shared<State>()) {
    state_->readClocks = std::move(readClocks);
}

std::expected<void, PowerError> SuspendGapDetector::start(OnWake onWake) {
    const auto first = state_->readClocks();
    if (!first) return std::unexpected(first.error());
    state_->last = *first;
    state_->onWake = std::move(onWake);
    poll_ = queue_.schedule(TimerSpec{kPollInterval, kPollInterval, Leeway::upTo(kPollInterval / 2)},
                            [state = state_] { state->poll(); });
    return {};
}

} // namespace mirelund::platform
