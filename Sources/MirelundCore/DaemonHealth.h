#pragma once

#include "MirelundCore/Coding/JsonCodec.h"
#include "MirelundCore/FilterReport.h"

#include <cstdint>
#include <optional>
#include <string>

namespace mirelund {

// Whether the daemon can cut the connections captured during a break when the break ends.
enum class BreakCutStatus { ready, unavailable };

// The daemon's answer to a health check.
struct DaemonHealth {
    // The daemon's marketing version; "unknown" when it has none.
    std::string version;
    // The daemon's build number, by which the application tells whether an updated daemon has taken over.
    std::optional<std::string> build;
    // The user the daemon runs as; 0 for root.
    std::uint32_t uid = 0;
    bool hasActiveSession = false;
    // Seconds since the daemon's request handler was made at start-up.
    double uptime = 0;
    // The daemon can read the hosts file and no block is stuck.
    bool canManageBlock = false;
    // Why the daemon last found its stored schedules unusable, if it holds such a reason.
    std::optional<std::string> scheduleFailure;
    // Absent until the filter has reported since the daemon started.
    std::optional<FilterStatus> filter;
    // Absent until the daemon has learned it.
    std::optional<BreakCutStatus> breakCut;

    bool operator==(const DaemonHealth&) const = default;
};

template <>
struct EnumCases<BreakCutStatus> {
    static constexpr std::array cases{std::pair{BreakCutStatus::ready, std::string_view("ready")},
                                      std::pair{BreakCutStatus::unavailable, std::string_view("unavailable")}};
};

MIRELUND_JSON_CODEC(DaemonHealth);

} // namespace mirelund
