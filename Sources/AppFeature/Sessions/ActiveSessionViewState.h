#pragma once

// The running-session card of the popover: an "On a break" tag while on one, the countdown in large rounded
// digits, what comes next, the warnings, the schedule that started the session, what is blocked (BlockedCard.h),
// and at its foot the extension offers or the question before an extension. Its view state is built on each
// redraw from the monitor's reckoning, so the countdown changes once a second; `apps`, `appsWarning`,
// `appsOffline` and `extend` are filled afterwards by the card's owner (`apps` and `appsOffline` are the Now
// pane's, which draws the same state; this card does not show them). The view keeps nothing, reports the
// extension's presses as its own actions on the main queue (it never sends `TurnOnFilterTapped`), and rolls the
// countdown's digits only while its window `appearsActive`.

#include "AppFeature/Blocklists/SiteRow.h"
#include "AppFeature/Sessions/ExtendConfirmation.h"
#include "AppFeature/Sessions/ExtendRow.h"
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

namespace mirelund::platform::ui {
struct Node;
class ViewContext;
} // namespace mirelund::platform::ui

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
        // What a screen reader says when it changes: the phase and when it ends. It stays the same from one second
        // to the next, so it is heard when a block starts, is extended, goes on a break, comes back, or ends.
        [[nodiscard]] std::string announcement() const;

        bool operator==(const ViewState&) const = default;
    };

    // The countdown's name, which a screen reader says with the time when the person reaches it.
    static constexpr std::string_view timeLeftLabel = "Time left";

    ViewState viewState;
    std::function<void(ViewAction)> onAction;

    bool operator==(const ActiveSessionView& other) const { return viewState == other.viewState; }
    [[nodiscard]] platform::ui::Node body(platform::ui::ViewContext& context) const;
};

} // namespace mirelund::app
