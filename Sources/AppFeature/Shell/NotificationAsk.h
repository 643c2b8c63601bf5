#pragma once

// Where the notification-permission card stands, one value for the whole application: offered after a start
// or a schedule save while the permission was never asked, and answered for good by either of its buttons.
// Kept in the preferences under "notificationAsk" as its case's name.

#include <optional>
#include <string_view>

namespace mirelund::app {

enum class NotificationAsk { afterStart, afterSave, answered };

[[nodiscard]] std::string_view rawValue(NotificationAsk ask);
// Nothing for a text that names no case.
[[nodiscard]] std::optional<NotificationAsk> notificationAskNamed(std::string_view rawValue);

} // namespace mirelund::app
