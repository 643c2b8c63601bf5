/*
 * Turns clock readings into session time. The state carries its last reading; each tick asks
 * credit how much time passed since then, adds it to the consumed time and stores a new reading
 * for the next tick. Credit first asks rebooted which clock can be compared. The functions take
 * and return values, so the caller must keep the returned state.
 */
#include "DaemonCore/Timekeeper.h"

#include <algorithm>

namespace mirelund::daemon {
namespace {

// The seconds from `earlier` to `later`; 0 when that is negative or not a number.
double forwardGap(double earlier, double later) {
    const double gap = later - earlier;
    // Comparisons with NaN are false, so this form turns NaN into 0; testing for a negative gap
    // instead would let it into the consumed time.
    return gap >= 0 ? gap : 0;
}

} // namespace

std::expected<void, DaemonError> Timekeeper::validate(double duration) {
    if (!SessionLimits::contains(duration)) return std::unexpected(DaemonError::durationOutOfRange);
    return {};
}

std::expected<std::vector<BreakWindow>, DaemonError> Timekeeper::breaks(const std::optional<BreakPattern>& pattern,
                                                                        double duration) {
    if (!pattern) return std::vector<BreakWindow>{};
    if (!pattern->fits(duration)) return std::unexpected(DaemonError::invalidBreaks);
    // Offset 0 because the rhythm of a session started by hand begins with the session.
    return pattern->windows(duration, 0);
}

std::vector<BreakWindow> Timekeeper::scheduledBreaks(const std::optional<BreakPattern>& pattern, double duration,
                                                     double offset) {
    if (!pattern) return {};
    auto windows = pattern->windows(duration, offset);
    if (windows.size() > BreakPattern::maxWindows) windows.resize(BreakPattern::maxWindows);
    return windows;
}

std::expected<SessionState, DaemonError> Timekeeper::start(std::vector<std::string> domains, double duration,
                                                           std::vector<BreakWindow> breaks, const TimeSource& now,
                                                           std::optional<Uuid> scheduleID,
                                                           std::optional<std::string> scheduleName,
                                                           std::vector<AppRule> apps) {
    if (auto valid = validate(duration); !valid) return std::unexpected(valid.error());
    const Tick lastTick = tick(now);
    SessionState state{
        .schemaVersion = SessionState::currentSchemaVersion,
        .id = Uuid::random(),
        .domains = std::move(domains),
        .totalDuration = duration,
        .consumed = 0,
        .lastTick = lastTick,
        .startedAt = now.wallClock(),
        .scheduleID = std::move(scheduleID),
        .scheduleName = std::move(scheduleName),
        .breaks = std::move(breaks),
        .apps = std::move(apps),
    };
    // The windows are checked here whoever made them, so a caller that skipped breaks() is held to
    // the same rule.
    if (!state.hasValidBreaks()) return std::unexpected(DaemonError::invalidBreaks);
    return state;
}

SessionState Timekeeper::extend(SessionState state, double seconds) {
    state.totalDuration += seconds;
    return state;
}

Tick Timekeeper::tick(const TimeSource& now) {
    // Braced initialisation reads the four values in the order written.
    return Tick{.wallClock = now.wallClock(),
                .bootTime = now.bootTime(),
                .continuous = now.continuous(),
                .bootID = now.bootID()};
}

bool Timekeeper::rebooted(const Tick& last, const TimeSource& now) {
    const std::string bootID = now.bootID();
    // Two known identifiers decide alone, since after a restart the clock may already have passed
    // its old reading: 100 before, 500 in the new boot.
    if (!bootID.empty() && !last.bootID.empty()) return bootID != last.bootID;
    return now.continuous() < last.continuous;
}

// Within one boot, a monotonic clock going from 1000 to 1030 credits 30, even if the wall clock
// jumped an hour. After a restart with a cap of 600, a wall-clock gap of 45 credits 45, one of
// 3,600 credits 600, and a clock set back credits 0.
double Timekeeper::credit(const Tick& last, const TimeSource& now, double downtimeCap) {
    if (!rebooted(last, now)) return forwardGap(last.continuous, now.continuous());
    return std::min(forwardGap(last.wallClock.sinceReferenceDate, now.wallClock().sinceReferenceDate), downtimeCap);
}

SessionState Timekeeper::tick(SessionState state, const TimeSource& now) {
    // The credit must be taken before lastTick is replaced, or the gap would vanish. With 3,590 of
    // 3,600 consumed, a credit of 30 gives 3,600, which meets the coordinator's test for the end.
    state.consumed =
        std::min(state.consumed + credit(state.lastTick, now, maxDowntimeCreditPerBoot), state.totalDuration);
    state.lastTick = tick(now);
    return state;
}

} // namespace mirelund::daemon
