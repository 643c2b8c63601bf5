#pragma once

// The running-session card as one value: the countdown, what comes next, the warnings, the schedule that
// started the session, what is blocked, and the extension area. Built on each redraw from the monitor's
// reckoning; `apps`, `appsWarning`, `appsOffline` and `extend` are filled afterwards by the card's owner.

#include "AppFeature/Blocklists/SiteRow.h"
#include "AppFeature/Sessions/ExtendViewStates.h"
#include "AppFeature/Sessions/SessionLists.h"
#include "MirelundCore/DaemonHealth.h"
#include "MirelundCore/Date.h"
#include "MirelundCore/SessionState.h"

#include <functional>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

namespace mirelund::app {

// The blocked-apps line of the Now pane: "Slack is blocked" / "Slack, Mail and 1 more can be used during the
// break".
struct AppsOffline {
    std::vector<AppRow> icons; // at most three
    std::string title;
    std::optional<std::string> detail;

    // Nothing when there are no names.
    [[nodiscard]] static std::optional<AppsOffline> make(std::span<const std::string> names,
                                                         std::span<const AppRow> icons, bool isOnBreak,
                                                         const std::optional<std::string>& endsAt,
                                                         const std::optional<std::string>& resumesAt);
    // "Slack", "Slack and Mail", "Slack, Mail and 2 more".
    [[nodiscard]] static std::string list(std::span<const std::string> names);

    bool operator==(const AppsOffline&) const = default;
};

struct ActiveSessionView {
    struct AmountTapped {
        double amount = 0;
        bool operator==(const AmountTapped&) const = default;
    };
    struct CancelExtensionTapped {
        bool operator==(const CancelExtensionTapped&) const = default;
    };
    struct ExtendTapped {
        bool operator==(const ExtendTapped&) const = default;
    };
    struct TurnOnFilterTapped {
        bool operator==(const TurnOnFilterTapped&) const = default;
    };
    using ViewAction = std::variant<AmountTapped, CancelExtensionTapped, ExtendTapped, TurnOnFilterTapped>;

    struct ViewState {
        using Extend = std::variant<ExtendRow::ViewState, ExtendConfirmation::ViewState>;

        std::vector<AppRow> apps;
        std::optional<std::string> appsWarning;
        std::optional<AppsOffline> appsOffline;
        std::optional<std::string> endsAt;
        std::optional<std::string> resumesAt;
        std::string clock;
        bool isOnBreak = false;
        std::optional<std::string> line;
        std::optional<std::string> caption;
        std::optional<std::string> scheduleName;
        SessionSummary summary;
        std::optional<std::string> cutWarning;
        std::optional<Extend> extend;

        // `remaining` and `consumed` as the monitor reckons them (absent when unknown); `clockTime` writes a date
        // as the user's short time of day.
        ViewState(const SessionState& session, std::optional<double> remaining, std::optional<double> consumed,
                  const SessionLists& lists, Date now, const std::function<std::string(Date)>& clockTime,
                  std::optional<BreakCutStatus> breakCut);

        // Seconds rounded up, as "%02d:%02d:%02d"; hours are not capped.
        [[nodiscard]] static std::string clockText(double seconds);

        bool operator==(const ViewState&) const = default;
    };
};

} // namespace mirelund::app
