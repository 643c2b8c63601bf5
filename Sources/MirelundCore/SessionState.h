#pragma once

#include "MirelundCore/AppRule.h"
#include "MirelundCore/BreakPattern.h"
#include "MirelundCore/Coding/JsonCodec.h"
#include "MirelundCore/Date.h"
#include "MirelundCore/Tick.h"
#include "MirelundCore/Uuid.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace mirelund {

// The running session, as the daemon keeps it and every program sees it. Every position (consumed time, break
// windows, phases) is in seconds on the session clock, which starts at 0 and runs only while the session runs;
// the session is over once `consumed` reaches `totalDuration`.
//
// The derived values rely on `breaks` being in increasing order and apart, which `hasValidBreaks` checks; on a
// record that fails it they still answer, by walking the windows in stored order, but the answers mean little.
struct SessionState {
    // The version the record was written with. Decoding accepts any number; readers that must understand the
    // record check it against the two bounds below.
    std::int64_t schemaVersion = currentSchemaVersion;
    Uuid id;
    std::vector<std::string> domains;
    double totalDuration = 0;
    double consumed = 0;
    // The clock reading at which `consumed` was last advanced.
    Tick lastTick;
    Date startedAt;
    // The schedule that started the session and its name at the time; both absent for a start by hand.
    std::optional<Uuid> scheduleID;
    std::optional<std::string> scheduleName;
    std::vector<BreakWindow> breaks;
    std::vector<AppRule> apps;

    static constexpr std::int64_t currentSchemaVersion = 5;
    static constexpr std::int64_t oldestReadableSchemaVersion = 1;
    // The first version that carries `apps`.
    static constexpr std::int64_t appsSince = 5;

    // Time left, never below 0.
    [[nodiscard]] double remaining() const;
    [[nodiscard]] bool isExpired() const { return consumed >= totalDuration; }
    [[nodiscard]] bool isOnBreak() const { return phase().isOnBreak(); }
    // What must be blocked now: nothing during a break, else `domains`.
    [[nodiscard]] std::vector<std::string> blockedDomains() const;
    // Where the session stands at `position`: on a break until its end, or blocking until the next break starts
    // (or until `totalDuration` after the last one). A break's start belongs to it, its end does not.
    [[nodiscard]] SessionPhase phase(double position) const;
    [[nodiscard]] SessionPhase phase() const { return phase(consumed); }
    // How long the current phase lasts from `consumed`, never below 0.
    [[nodiscard]] double untilNextChange() const;
    // The breaks that start strictly after `position`, in stored order.
    [[nodiscard]] std::vector<BreakWindow> breaksAhead(double position) const;
    // The lowest version that can carry the content: 5 with apps, 4 with breaks, else 3.
    [[nodiscard]] std::int64_t lowestSchemaVersion() const;
    // At most 64 windows, each of positive length, starting strictly after the previous one ended (the first
    // after 0), and each followed by at least its own length of blocking before `totalDuration`.
    [[nodiscard]] bool hasValidBreaks() const;

    bool operator==(const SessionState&) const = default;
};

// Writes "scheduleID" and "scheduleName" only when present and "breaks" and "apps" always; reads absent or
// null "breaks" and "apps" as empty.
MIRELUND_JSON_CODEC(SessionState);

} // namespace mirelund
