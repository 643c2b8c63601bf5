/*
 * Reads the monotonic and boot clocks and works out from two such readings how long the system was
 * suspended. Only the change in the distance between the clocks counts, not their values.
 */
#include "Platform/Power/SuspendGap.h"

#include <fmt/format.h>

#include <time.h>

#include <cerrno>
#include <system_error>

namespace mirelund::platform {
namespace {

[[nodiscard]] std::expected<std::chrono::nanoseconds, PowerError> read(clockid_t clock, const char* name) {
    timespec now{};
    if (::clock_gettime(clock, &now) != 0) {
        return std::unexpected(PowerError{fmt::format("clock_gettime {}", name), errno});
    }
    return std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
}

} // namespace

std::string PowerError::describe() const { return fmt::format("{}: {}", call, std::generic_category().message(code)); }

std::optional<std::chrono::nanoseconds> suspendedBetween(const ClockReadings& earlier, const ClockReadings& later) {
    // With boot and monotonic both at 100 s earlier, and at 170 s and 110 s later, the distance
    // grew from 0 to 60 s: a suspension of 60 s.
    const auto gained = (later.boottime - later.monotonic) - (earlier.boottime - earlier.monotonic);
    if (gained < kShortestSuspension) return std::nullopt;
    return gained;
}

std::expected<ClockReadings, PowerError> readSystemClocks() {
    // Either clock failing fails the whole reading, since one alone tells nothing.
    const auto monotonic = read(CLOCK_MONOTONIC, "CLOCK_MONOTONIC");
    if (!monotonic) return std::unexpected(monotonic.error());
    const auto boottime = read(CLOCK_BOOTTIME, "CLOCK_BOOTTIME");
    if (!boottime) return std::unexpected(boottime.error());
    return ClockReadings{*boottime, *monotonic};
}

} // namespace mirelund::platform
