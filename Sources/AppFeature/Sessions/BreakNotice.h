#pragma once

// Which break notice is due, and its words. A break gets a start notice ("Break") and, when it lasts longer
// than `lead`, an ending notice a minute before it ends ("Blocking again in a minute"). Identifiers name the
// session and the break's start, so that the caller, which keeps the identifiers it has handled, never posts
// the same notice twice:
//
//   "break-start.<SESSION UUID>.<whole seconds of the break's start>"
//   "break-ending.<SESSION UUID>.<whole seconds of the break's start>"
//
// Once the ending notice's minute has begun, a start notice that was never posted is no longer given.

#include "DaemonClient/SessionMonitorSurroundings.h"
#include "MirelundCore/SessionState.h"

#include <functional>
#include <optional>
#include <set>
#include <span>
#include <string>

namespace mirelund::app::BreakNotice {

inline constexpr double lead = 60;

// What a break opens, in two phrases with no trailing space; the time follows after one.
struct Words {
    std::string start;  // "The sites are open until"
    std::string ending; // "The sites are blocked again at"

    // From the number of blocked sites and the names of the blocked apps, in the session's order.
    Words(long sites, std::span<const std::string> apps);

    bool operator==(const Words&) const = default;
};

// The notice to post at `consumed` session seconds, or nothing. `resumesAt` turns the seconds left in the break
// into the clock time at which blocking resumes.
[[nodiscard]] std::optional<BreakNotification> due(const SessionState& session, double consumed,
                                                   const std::set<std::string>& posted,
                                                   const std::function<std::string(double)>& resumesAt);

} // namespace mirelund::app::BreakNotice
