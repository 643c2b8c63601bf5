#pragma once

#include "MirelundCore/AppRule.h"
#include "MirelundCore/BreakPattern.h"
#include "MirelundCore/DaemonError.h"
#include "MirelundCore/SessionLimits.h"
#include "MirelundCore/SessionState.h"
#include "MirelundCore/Tick.h"
#include "MirelundCore/TimeSource.h"
#include "MirelundCore/Uuid.h"

#include <expected>
#include <optional>
#include <string>
#include <vector>

namespace mirelund::daemon {

// The arithmetic of session time. Session time keeps counting through sleep and ignores changes of the wall
// clock: within one boot it grows by the monotonic clock. Across a restart the monotonic clock starts again, so
// only the wall-clock gap can be used, and at most `maxDowntimeCreditPerBoot` of it counts. Reads nothing but
// the time source it is handed and holds no state.
struct Timekeeper {
    static constexpr double minSession = SessionLimits::minimum;
    static constexpr double maxSession = SessionLimits::maximum;
    static constexpr double maxDowntimeCreditPerBoot = 600;

    // durationOutOfRange unless 60 s ≤ duration ≤ 86,400 s (a value that is not a number is outside).
    [[nodiscard]] static std::expected<void, DaemonError> validate(double duration);
    // The windows of a session started by hand: none without a pattern, else the pattern's windows when it
    // fits the duration, else invalidBreaks.
    [[nodiscard]] static std::expected<std::vector<BreakWindow>, DaemonError>
    breaks(const std::optional<BreakPattern>& pattern, double duration);
    // The windows of a scheduled session, whose rhythm began `offset` seconds before it: at most the first 64.
    [[nodiscard]] static std::vector<BreakWindow> scheduledBreaks(const std::optional<BreakPattern>& pattern,
                                                                  double duration, double offset);
    // A new session with a new identifier, nothing consumed and `now` as its last reading; durationOutOfRange
    // or invalidBreaks when those are not acceptable.
    [[nodiscard]] static std::expected<SessionState, DaemonError>
    start(std::vector<std::string> domains, double duration, std::vector<BreakWindow> breaks, const TimeSource& now,
          std::optional<Uuid> scheduleID, std::optional<std::string> scheduleName, std::vector<AppRule> apps);
    // The state with `seconds` more in total; nothing is checked.
    [[nodiscard]] static SessionState extend(SessionState state, double seconds);
    // One reading of `now`: wall clock, boot time, monotonic clock and boot identifier, read in that order.
    [[nodiscard]] static Tick tick(const TimeSource& now);
    // Whether the machine restarted since `last`: the boot identifiers differ, or, where either is unknown,
    // the monotonic clock went backwards.
    [[nodiscard]] static bool rebooted(const Tick& last, const TimeSource& now);
    // The session seconds that passed since `last`: the monotonic difference within one boot, else the
    // wall-clock gap up to `downtimeCap`; never negative.
    [[nodiscard]] static double credit(const Tick& last, const TimeSource& now, double downtimeCap);
    // The state brought up to `now`: consumed time grown by the credit, never past the total, and `now` as
    // its last reading.
    [[nodiscard]] static SessionState tick(SessionState state, const TimeSource& now);
};

} // namespace mirelund::daemon
