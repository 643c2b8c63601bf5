#pragma once

// What the schedules need of the services around them, each as narrow as the schedules use it, so that the
// program's wiring hands in the live clients and tests hand in recording ones: the notification centre's
// permission, its pending weekly warnings and the last call, and the states of the notification-permission
// card.

#include "AppFeature/Schedules/LastCall.h"
#include "AppFeature/Schedules/ScheduleNotificationPlan.h"

#include <asio/awaitable.hpp>

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace mirelund::app {

// Whether the application's notices can reach the user.
enum class NotificationPermission { notAsked, denied, allowed };

// The notification client's operations the schedules use. None fails to the caller: a notice the centre
// refuses is skipped.
struct ScheduleNotices {
    std::function<asio::awaitable<NotificationPermission>()> permission;
    // Asks the user; answers whether notices were allowed.
    std::function<asio::awaitable<bool>()> requestAuthorization;
    // Puts `plan` in place of every pending weekly warning; an empty plan removes them all.
    std::function<asio::awaitable<void>(std::vector<PlannedNotification> plan)> replacePending;
    // Shows the notice at once, time-sensitive.
    std::function<asio::awaitable<void>(LastCallNotification notice)> postLastCall;
};

// The state of the notification-permission card, kept in the preferences under "notificationAsk" as its
// case's name: offered after a start or a schedule save while permission was never asked, and answered once
// either of its buttons is pressed.
enum class NotificationAsk { afterStart, afterSave, answered };

[[nodiscard]] std::string_view rawValue(NotificationAsk ask);
// Nothing for a text that names no case.
[[nodiscard]] std::optional<NotificationAsk> notificationAskNamed(std::string_view rawValue);

// The in-process notice posted after every schedule set the application adopted from a save, so that its
// observers read the new set from the schedule store.
inline constexpr std::string_view schedulesChanged = "com.example.mirelund.app.schedulesChanged";

} // namespace mirelund::app
