#pragma once

// Whether a session's blocks reach everything they should: whether the content filter enforces the current
// rules (`FilterCoverage`), whether blocked apps are really cut off (`AppsCoverage`), whether Safari is covered
// while the private relay carries its lookups past the hosts file, and the popover's chip that
// says so and offers the one action that moves the filter's set-up forward (`CoverageChip`). Pure values; any
// thread.

#include "AppFeature/Filter/FilterStep.h"
#include "DaemonClient/PrivateRelayClient.h"
#include "MirelundCore/DaemonHealth.h"
#include "MirelundCore/SessionState.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace mirelund::app {

enum class FilterCoverage { off, enforcing, notEnforcing };

// `isEnabled`: the content-filter configuration is on. The report's age plays no part.
[[nodiscard]] FilterCoverage filterCoverage(bool isEnabled, const std::optional<DaemonHealth>& health,
                                            const std::optional<SessionState>& session, bool isOnBreak);

enum class AppsCoverage { noApps, blocked, notBlocked };

namespace AppsCoverageRules {
// A report older than this is stale; one exactly this old is not.
inline constexpr double staleAfter = 40;
inline constexpr std::string_view line = "Blocked apps can reach the internet right now.";
inline constexpr std::string_view lineWithSites =
    "Blocked apps can reach the internet right now. Your sites are still blocked.";

[[nodiscard]] bool isStale(const std::optional<DaemonHealth>& health);
// One stale reading is tolerated; the second in a row (`wasStale`) counts.
[[nodiscard]] AppsCoverage appsCoverage(const std::optional<SessionState>& session, bool isEnabled,
                                        const std::optional<DaemonHealth>& health, bool wasStale);
} // namespace AppsCoverageRules

struct CoverageChip {
    enum class Tone { attention, waiting, working };
    // Whether the background component is set up; a session left in force without it is stranded.
    struct Daemon {
        bool isReady = true;
        bool sessionStranded = false;

        bool operator==(const Daemon&) const = default;
    };
    static constexpr std::string_view declineTitle = "Not Now";

    std::string headline;
    std::vector<std::string> explanation;
    std::optional<FilterStep::Action> action;
    bool canDecline = false;
    bool opensItself = false;
    Tone tone = Tone::attention;

    [[nodiscard]] bool isExpandable() const { return !explanation.empty() || action || canDecline; }

    // None when there is nothing to say. `declined`: the person turned the filter offer down.
    [[nodiscard]] static std::optional<CoverageChip> make(const PrivateRelayStatus& relay, FilterCoverage filter,
                                                          const FilterStep& step, bool declined, Daemon daemon);

    bool operator==(const CoverageChip&) const = default;
};

} // namespace mirelund::app
