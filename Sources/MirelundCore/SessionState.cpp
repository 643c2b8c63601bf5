/*
 * Works out from a session's stored clock position and break windows what the session is doing,
 * and converts the record to and from JSON. `phase(position)` is the centre: the break test, the
 * blocked domains and the time to the next change ask it about `consumed`, so for an unchanged
 * record they agree. Nothing here advances `consumed`; the answers are computed afresh on each
 * call.
 */
#include "MirelundCore/SessionState.h"

#include "MirelundCore/Coding/Json.h"

#include <algorithm>
#include <iterator>

namespace mirelund {

double SessionState::remaining() const { return std::max(totalDuration - consumed, 0.0); }

std::vector<std::string> SessionState::blockedDomains() const {
    if (isOnBreak()) return {};
    return domains;
}

// With one break from 1,500 to 1,800 in a session of 3,600 s, position 1,500 is on a break until
// 1,800. Position 1,800 is neither inside the window nor before it, so the loop runs out and the
// answer is blocking until 3,600.
SessionPhase SessionState::phase(double position) const {
    for (const auto& window : breaks) {
        if (window.contains(position)) return SessionPhase::onBreak(window.end());
        // Windows are in increasing order, so none further on can contain the position.
        if (window.start > position) return SessionPhase::blocking(window.start);
    }
    return SessionPhase::blocking(totalDuration);
}

// Once `consumed` has passed the total, the phase still ends at the total: 3,610 of 3,600 s would
// give -10 without the clamp.
double SessionState::untilNextChange() const { return std::max(phase().until - consumed, 0.0); }

std::vector<BreakWindow> SessionState::breaksAhead(double position) const {
    std::vector<BreakWindow> ahead;
    std::ranges::copy_if(breaks, std::back_inserter(ahead),
                         [position](const BreakWindow& window) { return window.start > position; });
    return ahead;
}

// Apps are tested first because a record with both apps and breaks needs the higher version.
std::int64_t SessionState::lowestSchemaVersion() const {
    if (!apps.empty()) return appsSince;
    if (!breaks.empty()) return 4;
    return 3;
}

bool SessionState::hasValidBreaks() const {
    if (breaks.size() > BreakPattern::maxWindows) return false;
    // The start must be strictly greater than this, so a break at position 0 is rejected. At the
    // other end, with a total of 3,600 s, a 300 s break may start at 3,000 (3,000 + 600 = 3,600)
    // but not at 3,001.
    double previousEnd = 0;
    for (const auto& window : breaks) {
        // Stated as what must hold, so that a value that is not a number fails.
        const bool valid =
            window.length > 0 && window.start > previousEnd && window.start + 2 * window.length <= totalDuration;
        if (!valid) return false;
        previousEnd = window.end();
    }
    return true;
}

Json JsonCodec<SessionState>::encode(const SessionState& state) {
    return ObjectWriter()
        .field("schemaVersion", state.schemaVersion)
        .field("id", state.id)
        .field("domains", state.domains)
        .field("totalDuration", state.totalDuration)
        .field("consumed", state.consumed)
        .field("lastTick", state.lastTick)
        .field("startedAt", state.startedAt)
        .field("scheduleID", state.scheduleID)
        .field("scheduleName", state.scheduleName)
        .field("breaks", state.breaks)
        .field("apps", state.apps)
        .done();
}

// Takes the breaks as stored, without running `hasValidBreaks`.
Decoded<SessionState> JsonCodec<SessionState>::decode(const Json& json) {
    ObjectReader reader(json);
    SessionState state{
        .schemaVersion = reader.required<std::int64_t>("schemaVersion"),
        .id = reader.required<Uuid>("id"),
        .domains = reader.required<std::vector<std::string>>("domains"),
        .totalDuration = reader.required<double>("totalDuration"),
        .consumed = reader.required<double>("consumed"),
        .lastTick = reader.required<Tick>("lastTick"),
        .startedAt = reader.required<Date>("startedAt"),
        .scheduleID = reader.optional<Uuid>("scheduleID"),
        .scheduleName = reader.optional<std::string>("scheduleName"),
        .breaks = reader.optional<std::vector<BreakWindow>>("breaks", {}),
        .apps = reader.optional<std::vector<AppRule>>("apps", {}),
    };
    return reader.finish(std::move(state));
}

} // namespace mirelund
