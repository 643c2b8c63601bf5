#pragma once

#include "Platform/Runtime/SerialQueue.h"

#include <algorithm>
#include <expected>
#include <string_view>

// Rules that every form of serial queue follows, kept in one place so that the live and the test forms agree.
namespace mirelund::platform::queue_rules {

[[nodiscard]] inline Duration firstDelay(const TimerSpec& timer) { return std::max(timer.delay, Duration::zero()); }

[[nodiscard]] inline std::optional<Duration> repeatInterval(const TimerSpec& timer) {
    if (timer.interval && *timer.interval > Duration::zero()) return timer.interval;
    return std::nullopt;
}

// The first deadline on the grid `previous + k * interval` (k ≥ 1) that is later than `now`, so that a busy
// queue skips the firings it missed instead of running them back to back.
template <typename TimePoint>
[[nodiscard]] TimePoint nextFiring(TimePoint previous, Duration interval, TimePoint now) {
    auto next = previous + interval;
    if (next <= now) next += ((now - next) / interval + 1) * interval;
    return next;
}

// Refuses what the kernel cannot wait on, the same way for every form of queue; `operation` names the watch
// in the error.
[[nodiscard]] std::expected<void, WatchError> checkWatchable(int descriptor, std::string_view operation);

} // namespace mirelund::platform::queue_rules
