#pragma once

// Timing constants the daemon and the application must agree on, in seconds.

namespace mirelund {

namespace SessionLimits {
inline constexpr double minimum = 60;
inline constexpr double maximum = 86'400;
// Both bounds belong to the range.
[[nodiscard]] constexpr bool contains(double duration) { return duration >= minimum && duration <= maximum; }
} // namespace SessionLimits

namespace TickCadence {
inline constexpr double interval = 15;
// The tolerance granted to a timer of `interval` seconds: a third of it, at most 5 s (5 s when not a number).
[[nodiscard]] constexpr double leeway(double forInterval) {
    const double third = forInterval / 3;
    return third < 5 ? third : 5;
}
inline constexpr double longestGap = 20;
inline constexpr double shortestReliableWindow = 80;
} // namespace TickCadence

namespace HandoverTiming {
inline constexpr double quietPeriod = 5;
inline constexpr double window = 30;
} // namespace HandoverTiming

} // namespace mirelund
