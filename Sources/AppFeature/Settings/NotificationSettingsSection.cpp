/*
 * Lays out the permission row, the notice switches and a footer from one view state, and reports
 * taps through `onAction`. `permissionValue()` picks what stands beside the permission label and
 * `noticeSwitch()` builds a switch row; their handlers capture copies of the callback. Nothing is
 * stored here: a flipped switch only sends the wanted value, and a later view state moves it.
 */
#include "AppFeature/Settings/NotificationSettingsSection.h"

#include "AppFeature/Settings/SettingsForm.h"

namespace mirelund::app {

using namespace platform::ui;

namespace {

using Action = NotificationSettingsSection::ViewAction;
using SendNotificationAction = std::function<void(Action)>;

[[nodiscard]] Node permissionValue(const NotificationSettingsSection::ViewState& state,
                                   const SendNotificationAction& send) {
    if (!state.permission) return text("Checking\u2026").foregroundStyle(HierarchicalStyle::secondary);
    switch (*state.permission) {
    case NotificationPermission::notAsked:
        return button("Allow Notifications\u2026", [send] { send({Action::Case::allow}); })
            .accessibilityIdentifier("allow-notifications");
    case NotificationPermission::denied: {
        std::vector<Node> parts{text("Off")};
        // Without a settings program only the word stands here, and `body()` adds a footnote with
        // directions below the row.
        if (state.opensSystemSettings) {
            parts.push_back(button("Open System Settings\u2026", [send] {
                                send({Action::Case::openSystemSettings});
                            }).accessibilityIdentifier("open-notification-settings"));
        }
        return hstack(VerticalAlignment::center, 8, std::move(parts));
    }
    case NotificationPermission::allowed: return text("Allowed");
    }
    // Reached only by a value outside the enumerators; with no `default`, the compiler can warn
    // about an enumerator added without a case.
    return empty();
}

[[nodiscard]] Node noticeSwitch(std::string title, std::string subtitle, bool on, Action::Case change, bool denied,
                                const SendNotificationAction& send, std::string identifier) {
    // The getter returns the position captured when the row was built: with `on` true, a flip
    // sends `{change, false}` and the getter keeps returning true until the row is built again
    // from a new view state.
    platform::Binding<bool> isOn([on] { return on; }, [send, change](bool wanted) { send({change, wanted}); });
    return settings::switchRow(std::move(title), std::move(subtitle), std::move(isOn))
        .disabled(denied)
        .opacity(denied ? 0.4 : 1.0)
        .accessibilityIdentifier(std::move(identifier));
}

} // namespace

Node NotificationSettingsSection::body(ViewContext&) const {
    const auto& state = viewState;
    const SendNotificationAction send = onAction;
    // An absent permission compares unequal to `denied`, so while it is still being read the
    // switches can be turned and the ordinary footer shows.
    const bool denied = state.permission == NotificationPermission::denied;
    std::vector<Node> rows;
    rows.push_back(settings::labelledRow("Permission", permissionValue(state, send))
                       .accessibilityIdentifier("notification-permission"));
    if (denied && !state.opensSystemSettings) rows.push_back(settings::footnote(std::string(settingsWords)));
    rows.push_back(
        noticeSwitch("Before a scheduled block",
                     "Five minutes before it starts, even with Mirelund quit \u2014 and a last call a minute "
                     "before, while it's running.",
                     state.beforeSchedules, Action::Case::setBeforeSchedules, denied, send, "notify-before-schedules"));
    rows.push_back(noticeSwitch("When a session ends", "While Mirelund is running.", state.whenSessionEnds,
                                Action::Case::setWhenSessionEnds, denied, send, "notify-session-end"));
    rows.push_back(noticeSwitch("During a break",
                                "When it starts, and a minute before blocking comes back. While Mirelund is running.",
                                state.onBreaks, Action::Case::setOnBreaks, denied, send, "notify-breaks"));
    return settings::section("Notifications", std::move(rows),
                             {settings::footnote(std::string(denied ? deniedFooter : footer))});
}

} // namespace mirelund::app
