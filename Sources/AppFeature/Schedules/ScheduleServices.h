#pragma once

// What the schedules share with the rest of the application: the states of the notification-permission card
// and the notice posted after a schedule save.

#include <optional>
#include <string>
#include <string_view>

namespace mirelund::app {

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
