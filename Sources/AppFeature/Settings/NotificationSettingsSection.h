#pragma once

// The "Notifications" section: whether the desktop shows Mirelund's notices (with the button to ask, or the way
// to the desktop's settings), a switch for each kind of notice, and a footer that follows the permission. While
// notices are denied the switches are dimmed and cannot be turned, but keep showing their stored positions.

#include "DaemonClient/UserNotificationClient.h"
#include "Platform/Ui/View.h"

#include <functional>
#include <optional>
#include <string_view>

namespace mirelund::app {

struct NotificationSettingsSection {
    struct ViewState {
        // Absent until first read.
        std::optional<NotificationPermission> permission;
        bool beforeSchedules = true;
        bool whenSessionEnds = true;
        bool onBreaks = true;
        // Whether a known settings program of the desktop is installed to open; otherwise words say where to go.
        bool opensSystemSettings = true;

        bool operator==(const ViewState&) const = default;
    };
    struct ViewAction {
        enum class Case { setBeforeSchedules, setWhenSessionEnds, setOnBreaks, allow, openSystemSettings };
        Case is = Case::allow;
        bool on = false;

        bool operator==(const ViewAction&) const = default;
    };

    static constexpr std::string_view deniedFooter =
        "macOS isn't showing Mirelund's notifications, so none of these can arrive. Sessions and schedules work the "
        "same without them.";
    static constexpr std::string_view footer =
        "None of these change what a session or a schedule blocks \u2014 they only say what is about to happen, or "
        "what just did. All arrive without a sound.";
    // Where no known settings program is installed.
    static constexpr std::string_view settingsWords =
        "Turn on notifications for Mirelund in your desktop's settings, or start a notification service.";

    ViewState viewState;
    std::function<void(ViewAction)> onAction;

    bool operator==(const NotificationSettingsSection& other) const { return viewState == other.viewState; }
    [[nodiscard]] platform::ui::Node body(platform::ui::ViewContext& context) const;
};

} // namespace mirelund::app
