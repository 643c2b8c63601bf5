/*
 * Decides what the popover says about gaps in a session's blocking. `filterCoverage` condenses the
 * daemon's report into off, enforcing or not enforcing; `CoverageChip::make` combines that with
 * the private relay's state and the filter's set-up step to pick one chip or none. `appsCoverage`
 * answers separately for blocked apps, and is the one that looks at the report's age. Everything
 * is computed from the arguments, so memory such as `wasStale` or `declined` has to come from the
 * caller.
 */
#include "AppFeature/MenuBar/CoverageChip.h"

namespace mirelund::app {

namespace {

using Step = FilterStep::Case;
using Action = FilterStep::Action;

// Null both when there is no health and when the health has no filter part. The pointer leads into
// the caller's `health`, so it must not outlive that object.
[[nodiscard]] const FilterReport* reportOf(const std::optional<DaemonHealth>& health) {
    return health && health->filter ? &health->filter->report : nullptr;
}

// A missing report is not a failure here; callers that need a report test for null themselves.
[[nodiscard]] bool failedToApply(const FilterReport* report) {
    return report != nullptr && report->outcome == FilterReport::Outcome::applyFailed;
}

enum class CoverageStatus { complete, safariUncovered, filterNotEnforcing };

// The gap exists only while the relay is active. With it inactive the filter's state doesn't
// matter: even `off` gives `complete`. With it active, `off` gives `safariUncovered` and
// `notEnforcing` gives `filterNotEnforcing`.
[[nodiscard]] CoverageStatus coverageStatus(const PrivateRelayStatus& relay, FilterCoverage filter) {
    if (relay.kind != PrivateRelayStatus::Kind::active) return CoverageStatus::complete;
    switch (filter) {
    case FilterCoverage::off: return CoverageStatus::safariUncovered;
    case FilterCoverage::enforcing: return CoverageStatus::complete;
    case FilterCoverage::notEnforcing: return CoverageStatus::filterNotEnforcing;
    }
    return CoverageStatus::complete;
}

// Both gaps share one headline; what differs is the explanation, since one needs the filter turned
// on and the other needs it restarted.
[[nodiscard]] std::optional<std::string> coverageHeadline(CoverageStatus status) {
    if (status == CoverageStatus::complete) return std::nullopt;
    return "Safari isn't blocked";
}

[[nodiscard]] std::vector<std::string> coverageExplanation(CoverageStatus status) {
    switch (status) {
    case CoverageStatus::complete: return {};
    case CoverageStatus::safariUncovered:
        return {"iCloud Private Relay sends Safari's DNS through Apple, where Mirelund's block can't reach it. Every "
                "other browser and app is still blocked.",
                "To cover Safari, turn on the network filter in Mirelund's Settings \u2192 Coverage, or turn Private "
                "Relay off in System Settings \u2192 Apple ID \u2192 iCloud."};
    case CoverageStatus::filterNotEnforcing:
        return {"Mirelund's network filter is on, but it hasn't confirmed this session's rules. While iCloud Private "
                "Relay is on, Safari isn't blocked until it does. Every other browser and app is still blocked.",
                "Turn the filter off and on again in Mirelund's Settings \u2192 Coverage. If that doesn't help, turn "
                "Private Relay off in System Settings \u2192 Apple ID \u2192 iCloud."};
    }
    return {};
}

// Explains without offering a button or opening itself. The explanation still makes the chip
// expandable. Call it only with an uncovered status: `complete` would give an empty headline.
[[nodiscard]] CoverageChip uncoveredChip(CoverageStatus status) {
    return {coverageHeadline(status).value_or(""), coverageExplanation(status), std::nullopt, false, false,
            CoverageChip::Tone::attention};
}

} // namespace

FilterCoverage filterCoverage(bool isEnabled, const std::optional<DaemonHealth>& health,
                              const std::optional<SessionState>& session, bool isOnBreak) {
    if (!isEnabled) return FilterCoverage::off;
    // No health yet means nothing is known against the filter, so no alarm is raised. Health
    // without a report is different: during a session it counts as not enforcing, below.
    if (!health) return FilterCoverage::enforcing;
    const FilterReport* report = reportOf(health);
    // During a break, and without a session, the rules in force are idle ones: only a failure counts.
    if (!session || isOnBreak) return failedToApply(report) ? FilterCoverage::notEnforcing : FilterCoverage::enforcing;
    // During a session the filter has to prove itself: a report, no failure, this session's id and
    // at least one rule. A report with 12 rules for the previous session fails on the id, and one
    // for this session with 0 rules fails on the count. The null and empty tests come first
    // because the later ones dereference.
    if (report == nullptr || failedToApply(report) || !report->sessionID || *report->sessionID != session->id ||
        report->ruleCount <= 0) {
        return FilterCoverage::notEnforcing;
    }
    return FilterCoverage::enforcing;
}

namespace AppsCoverageRules {

bool isStale(const std::optional<DaemonHealth>& health) {
    // Missing data counts as stale, so a silent daemon and an old report are treated alike. With
    // the limit at 40, a report 40 seconds old is fresh and one 41 seconds old is stale.
    return !health || !health->filter || health->filter->secondsSinceReport > staleAfter;
}

AppsCoverage appsCoverage(const std::optional<SessionState>& session, bool isEnabled,
                          const std::optional<DaemonHealth>& health, bool wasStale) {
    // The order matters: a session without apps has nothing to lose, so it is settled before a
    // disabled or failed filter can raise a warning.
    if (!session || session->apps.empty()) return AppsCoverage::noApps;
    if (!isEnabled || failedToApply(reportOf(health))) return AppsCoverage::notBlocked;
    if (!isStale(health)) return AppsCoverage::blocked;
    // The caller passes in whether its previous reading was stale. A first reading of 55 seconds
    // with `wasStale` false still gives `blocked`; a stale one after it, with `wasStale` true,
    // gives `notBlocked`. A fresh reading returns above and clears the doubt at once.
    return wasStale ? AppsCoverage::notBlocked : AppsCoverage::blocked;
}

} // namespace AppsCoverageRules

std::optional<CoverageChip> CoverageChip::make(const PrivateRelayStatus& relay, FilterCoverage filter,
                                               const FilterStep& step, bool declined, Daemon daemon) {
    const bool relayActive = relay.kind == PrivateRelayStatus::Kind::active;
    const auto status = coverageStatus(relay, filter);
    const bool uncovered = status != CoverageStatus::complete;
    // Comes before the step because no set-up action is offered while the component isn't ready.
    // Only a stranded session that also leaves Safari open is worth a chip then, and that chip has
    // no button.
    if (!daemon.isReady) {
        if (daemon.sessionStranded && uncovered) return uncoveredChip(status);
        return std::nullopt;
    }
    switch (step.is) {
    case Step::notSetUp:
        // The filter is offered only for the gap the relay makes. The same test guards `working`,
        // `turnOn` and a failed activation, so switching the relay off withdraws those chips.
        if (!relayActive) return std::nullopt;
        // Declining doesn't remove this chip. With `declined` false it offers "Not Now" and opens
        // itself; with `declined` true it stays closed and loses that button, but keeps its
        // action.
        return CoverageChip{"Safari isn't blocked",
                            {"iCloud Private Relay sends Safari's connections through Apple, where Mirelund's block "
                             "can't reach them. Mirelund's network filter blocks the sites in a running session in "
                             "Safari too. It blocks only those sites, subdomains included, and nothing when no session "
                             "is running.",
                             "macOS will ask you to allow it in System Settings. Mirelund asks once more before "
                             "anything starts filtering."},
                            Action::of(Action::Case::coverSafari),
                            !declined,
                            !declined,
                            Tone::attention};
    case Step::working:
        if (!relayActive) return std::nullopt;
        return CoverageChip{"Setting up\u2026", {}, std::nullopt, false, false, Tone::working};
    // Shown whatever the relay does, as are both restart steps: these wait on something outside
    // the app, the person's approval or a restart, and the chip carries no action.
    case Step::allowExtension:
        return CoverageChip{
            "Waiting for your approval",
            {"macOS has the request. Allow Mirelund under Network Extensions, and this updates by itself."},
            std::nullopt,
            false,
            true,
            Tone::waiting};
    case Step::turnOn:
        if (!relayActive) return std::nullopt;
        return CoverageChip{"Almost there \u2014 Safari isn't blocked yet",
                            {std::string(FilterStep::allowedInSettings), std::string(FilterStep::filteringHere),
                             std::string(FilterStep::escape)},
                            Action::of(Action::Case::turnOn),
                            false,
                            !declined,
                            Tone::attention};
    case Step::restart:
        return CoverageChip{"Restart to finish covering Safari",
                            {"macOS installs the filter when your Mac next starts up."},
                            std::nullopt,
                            false,
                            false,
                            Tone::waiting};
    case Step::restartToUpdate:
        return CoverageChip{"Restart to finish updating the filter",
                            {"macOS switches to the new version of the filter when your Mac next starts up."},
                            std::nullopt,
                            false,
                            false,
                            Tone::waiting};
    case Step::failed:
        // Only a failed activation gets its own text and a retry. A failure of another kind falls
        // through and is judged by coverage alone.
        if (step.kind == FilterRequest::Kind::activate) {
            if (!relayActive) return std::nullopt;
            return CoverageChip{"Mirelund couldn't set the filter up",
                                {step.text},
                                Action::tryAgain(FilterRequest::Kind::activate),
                                false,
                                true,
                                Tone::attention};
        }
        [[fallthrough]];
    case Step::unknown:
    case Step::removing:
    case Step::on:
        // For these steps the outcome counts, not the step. With the relay active, `on` with an
        // enforcing filter gives no chip, while `on` with one that isn't enforcing gives the
        // uncovered chip.
        if (uncovered) return uncoveredChip(status);
        return std::nullopt;
    }
    return std::nullopt;
}

} // namespace mirelund::app
