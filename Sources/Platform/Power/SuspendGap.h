#pragma once

#include "Platform/Power/PowerNotices.h"

#include <chrono>
#include <expected>
#include <optional>

namespace mirelund::platform {

// One reading of the two clocks that tell a suspension: the boot clock counts through suspend, the monotonic
// clock stands still in it, and otherwise they run together.
struct ClockReadings {
    std::chrono::nanoseconds boottime{0};
    std::chrono::nanoseconds monotonic{0};

    bool operator==(const ClockReadings&) const = default;
};

// Less than this is the noise of taking two readings one after the other, not a suspension.
inline constexpr std::chrono::nanoseconds kShortestSuspension = std::chrono::seconds(1);

// How long the system was suspended between two readings: how much the boot clock gained on the monotonic
// clock, when that is at least kShortestSuspension.
[[nodiscard]] std::optional<std::chrono::nanoseconds> suspendedBetween(const ClockReadings& earlier,
                                                                       const ClockReadings& later);

[[nodiscard]] std::expected<ClockReadings, PowerError> readSystemClocks();

} // namespace mirelund::platform
