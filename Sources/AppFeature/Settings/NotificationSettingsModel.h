#pragma once

// The notification switches and the permission as last read. The three switches are the application's shared
// preferences, which the session monitor and the last-call service read when they would post. Turning the
// warnings before scheduled blocks plans the weekly warnings again at once: with the switch off every pending
// weekly warning goes without asking the daemon; with it on they are planned from the daemon's schedules, and
// only while the background component is enabled and the daemon answers, else the pending ones stay as they
// are. The switch is read again after the daemon answered, so a switch turned off meanwhile ends with none.
//
// Main queue only; `viewState()` is an observed read. Actions may interleave at their waits; the later write
// of the permission wins.

#include "AppFeature/Settings/NotificationSettingsSection.h"
#include "DaemonClient/DaemonRegistrarClient.h"
#include "DaemonClient/DaemonScheduleClient.h"
#include "DaemonClient/UserNotificationClient.h"
#include "Platform/Observation/Observed.h"
#include "Platform/Preferences/SharedValues.h"
#include "Platform/Runtime/SequenceChecker.h"

#include <boost/asio/awaitable.hpp>

#include <memory>
#include <optional>

namespace mirelund::app {

class NotificationSettingsModel : public std::enable_shared_from_this<NotificationSettingsModel> {
public:
    struct Dependencies {
        UserNotificationClient notifications;
        DaemonScheduleClient schedules;
        DaemonRegistrarClient registrar;
        // Holds the three switches and "notificationAsk"; outlives the model.
        platform::SharedValues& sharedValues;
        bool opensSystemSettings = true;
    };

    explicit NotificationSettingsModel(Dependencies dependencies) : dependencies_(std::move(dependencies)) {}
    [[nodiscard]] static std::shared_ptr<NotificationSettingsModel> make(const platform::DependencyValues& values,
                                                                         platform::SharedValues& sharedValues);

    [[nodiscard]] NotificationSettingsSection::ViewState viewState() const;

    [[nodiscard]] boost::asio::awaitable<void> perform(NotificationSettingsSection::ViewAction action);
    // Follows the permission until the stream ends or the task is cancelled.
    [[nodiscard]] boost::asio::awaitable<void> observePermission();

private:
    [[nodiscard]] boost::asio::awaitable<void> resendWarnings();
    // Plans the warnings from the daemon's schedules, when the component is enabled and the daemon answers.
    [[nodiscard]] boost::asio::awaitable<void> placeWarnings();

    Dependencies dependencies_;
    platform::Observed<std::optional<NotificationPermission>> permission_;
    platform::SequenceChecker mainQueueOnly_;
};

} // namespace mirelund::app
