#pragma once

#include "DaemonClient/Unimplemented.h"
#include "Platform/AppHost/AppHost.h"
#include "Platform/Dependencies/DependencyValues.h"
#include "Platform/Notifications/NotificationCentre.h"
#include "Platform/Runtime/AsyncStream.h"

#include <boost/asio/awaitable.hpp>

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace mirelund::app {

// Whether the user lets the application's notices through.
enum class NotificationPermission { notAsked, denied, allowed };

// A weekly warning: shown every week on `weekday` (1 Sunday to 7 Saturday) at `hour`:`minute`, local time.
struct PlannedNotification {
    std::string id;
    int weekday = 1;
    int hour = 0;
    int minute = 0;
    std::string title;
    std::string body;

    bool operator==(const PlannedNotification&) const = default;
};

// Notices shown at once; the last call is time-sensitive, the others are not.
struct LastCallNotification {
    std::string id, title, body;
    bool operator==(const LastCallNotification&) const = default;
};
struct BreakNotification {
    std::string id, title, body;
    bool operator==(const BreakNotification&) const = default;
};
struct SessionEndNotification {
    std::string id, title, body;
    bool operator==(const SessionEndNotification&) const = default;
};

// The application's one road to the user's notifications. It decides nothing about what is due or what it
// says: callers hand it finished notices. No operation fails: a notice the centre refuses (no notification
// server) is dropped without a word. The operations may be called from any task.
struct UserNotificationClient {
    std::function<boost::asio::awaitable<NotificationPermission>()> permission;
    // Each call gives a new stream: the permission at once, then again each time the application becomes
    // active, changed or not; reads that pile up while one is under way collapse into one. It never ends by
    // itself; its end releases its observer.
    std::function<platform::AsyncStream<NotificationPermission>()> permissionUpdates;
    std::function<boost::asio::awaitable<bool>()> requestAuthorization;
    // Removes every pending weekly warning (a UUID, "-", and a weekday 1 to 7), whatever schedule it came from,
    // leaves every other pending and shown notice, then plans `notifications` one after the other, in order.
    std::function<boost::asio::awaitable<void>(std::vector<PlannedNotification>)> replacePending;
    std::function<boost::asio::awaitable<void>(LastCallNotification)> postLastCall;
    std::function<boost::asio::awaitable<void>(BreakNotification)> postBreak;
    std::function<boost::asio::awaitable<void>(SessionEndNotification)> postSessionEnd;
    std::function<void()> openSystemSettings;

    // Over `centre`, hearing activations from `host` on `main` (the queue the host lives on); the settings
    // are opened by `openSettings`.
    [[nodiscard]] static UserNotificationClient live(std::shared_ptr<platform::NotificationCentre> centre,
                                                     std::shared_ptr<platform::AppHost> host,
                                                     platform::SerialQueue& main, std::function<void()> openSettings);
    // Every operation reports itself; then `denied`, an ended stream, false, and nothing.
    [[nodiscard]] static UserNotificationClient unimplemented(IssueReporter reportIssue);
    // `denied`, false, and quiet posts; the permission stream and the settings report themselves.
    [[nodiscard]] static UserNotificationClient test(IssueReporter reportIssue);
    // `allowed`, once in a stream that then ends; false when asked; everything else quiet.
    [[nodiscard]] static UserNotificationClient preview();

    // Live over the process's centre and app host; the settings are the desktop's notification panel.
    using Value = UserNotificationClient;
    [[nodiscard]] static UserNotificationClient liveValue(const platform::DependencyValues& values);
    [[nodiscard]] static UserNotificationClient testValue(const platform::DependencyValues& values) {
        return test(values.issueReporter());
    }
    [[nodiscard]] static UserNotificationClient previewValue(const platform::DependencyValues&) { return preview(); }
};
inline constexpr platform::Dependency<UserNotificationClient> userNotifications;

// Whether a pending identifier is a weekly warning's: split at its last "-", a UUID before and a decimal
// integer from 1 to 7 after.
[[nodiscard]] bool isWeeklyWarningIdentifier(std::string_view identifier);

} // namespace mirelund::app
