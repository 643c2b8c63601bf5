/*
 * Judges an update from one health reading and the time since another build was first seen, and
 * tells when to look again. The answer depends on the arguments alone, so the caller keeps
 * `dueSince` and passes it in each time.
 */
#include "DaemonClient/DaemonHandover.h"

#include <cmath>

namespace mirelund::app {

namespace {

constexpr double kFirstLook = 30;

} // namespace

DaemonHandover judgeHandover(const DaemonHealthState& health, const std::string& ownBuild, bool hasSession,
                             std::optional<Date> dueSince, Date now) {
    using Kind = DaemonHealthState::Kind;
    // Reads `dueSince` unchecked, so call it only after the test for an empty mark. Exactly 60 s
    // counts as past the grace.
    const auto pastTheGrace = [&] { return (now - *dueSince) >= handoverGrace; };
    switch (health.kind) {
    case Kind::ok:
        // An answer that names no build counts as another build.
        if (health.health && health.health->build && *health.health->build == ownBuild) return DaemonHandover::inStep;
        if (hasSession) return DaemonHandover::waitingForSession;
        // Another build with no session to wait for is judged by time, just like a refusal.
        [[fallthrough]];
    case Kind::refused:
        if (!dueSince) return DaemonHandover::finishing;
        return pastTheGrace() ? DaemonHandover::restartNeeded : DaemonHandover::finishing;
    case Kind::unreachable: {
        if (!dueSince) return DaemonHandover::unknown;
        // A clock set to nonsense says nothing rather than "finishing".
        const double elapsed = now - *dueSince;
        // After 59 s silence still reads as `finishing`; from 60 s on it is `unknown`, not
        // `restartNeeded`, because no other build has answered.
        return std::isfinite(elapsed) && elapsed < handoverGrace ? DaemonHandover::finishing : DaemonHandover::unknown;
    }
    case Kind::unknown: return DaemonHandover::unknown;
    }
    return DaemonHandover::unknown;
}

std::optional<double> nextHandoverLook(Date dueSince, Date now) {
    // With a mark at 100, now = 110 gives 20, now = 130 gives 30 (the second look), and now = 160
    // gives none.
    if (const double first = (dueSince + kFirstLook) - now; first > 0) return first;
    if (const double second = (dueSince + handoverGrace) - now; second > 0) return second;
    return std::nullopt;
}

} // namespace mirelund::app
