/*
 * Shows and stores the notification switches, asks for permission, and keeps the pending schedule
 * warnings in step with their preference. The switches live in the shared values and only the
 * permission is held here, so `viewState()` gathers both afresh on each call. `perform()` writes a
 * preference before the steps that depend on it, since the planning reads the stored value and not
 * the action. `observePermission()` and the `allow` action both write `permission_`.
 */
#include "AppFeature/Settings/NotificationSettingsModel.h"

#include "AppFeature/Schedules/ScheduleNotificationPlan.h"
#include "AppFeature/Shell/AppPreferences.h"
#include "AppFeature/Shell/NotificationAsk.h"
#include "Platform/AppHost/DesktopSettings.h"
#include "Platform/Preferences/Shared.h"

namespace mirelund::app {

using Action = NotificationSettingsSection::ViewAction;

std::shared_ptr<NotificationSettingsModel> NotificationSettingsModel::make(const platform::DependencyValues& values,
                                                                           platform::SharedValues& sharedValues) {
    // The settings program is looked up once here, so one installed later goes unnoticed by this
    // model.
    return std::make_shared<NotificationSettingsModel>(Dependencies{
        .notifications = values[userNotifications],
        .schedules = values[daemonSchedules],
        .registrar = values[daemonRegistrar],
        .sharedValues = sharedValues,
        .opensSystemSettings = platform::DesktopSettings::installed({"/usr/bin"}).has_value(),
    });
}

NotificationSettingsSection::ViewState NotificationSettingsModel::viewState() const {
    mainQueueOnly_.check();
    auto& shared = dependencies_.sharedValues;
    return {
        .permission = permission_.get(),
        .beforeSchedules = platform::Shared(shared, notifiesBeforeSchedules).get(),
        .whenSessionEnds = platform::Shared(shared, notifiesWhenSessionEnds).get(),
        .onBreaks = platform::Shared(shared, notifiesOnBreaks).get(),
        .opensSystemSettings = dependencies_.opensSystemSettings,
    };
}

boost::asio::awaitable<void> NotificationSettingsModel::perform(Action action) {
    mainQueueOnly_.check();
    const auto self = shared_from_this();
    auto& shared = dependencies_.sharedValues;
    switch (action.is) {
    case Action::Case::setBeforeSchedules:
        platform::Shared(shared, notifiesBeforeSchedules).set(action.on);
        co_await resendWarnings();
        break;
    case Action::Case::setWhenSessionEnds: platform::Shared(shared, notifiesWhenSessionEnds).set(action.on); break;
    case Action::Case::setOnBreaks: platform::Shared(shared, notifiesOnBreaks).set(action.on); break;
    case Action::Case::allow: {
        // Recorded before the wait, so the ask counts as answered whatever the user chooses, and
        // even if the task is cancelled during the request.
        platform::Shared(shared, notificationAskPreference).set(std::string(rawValue(NotificationAsk::answered)));
        (void)co_await dependencies_.notifications.requestAuthorization();
        // The result of the request is dropped; what the section shows comes from this read.
        permission_.set(co_await dependencies_.notifications.permission());
        // Plans whatever the answer was; with the warnings switched off and the daemon answering,
        // the plan is empty and replaces the pending ones.
        co_await placeWarnings();
        break;
    }
    case Action::Case::openSystemSettings: dependencies_.notifications.openSystemSettings(); break;
    }
}

boost::asio::awaitable<void> NotificationSettingsModel::resendWarnings() {
    if (!platform::Shared(dependencies_.sharedValues, notifiesBeforeSchedules).get()) {
        co_await dependencies_.notifications.replacePending({});
        co_return;
    }
    co_await placeWarnings();
}

boost::asio::awaitable<void> NotificationSettingsModel::placeWarnings() {
    const auto self = shared_from_this();
    if (!dependencies_.registrar.currentStatus().isInstalled()) co_return;
    const auto set = co_await dependencies_.schedules.schedules();
    // The warnings already pending stay in force when the daemon cannot say.
    if (!set) co_return;
    std::vector<PlannedNotification> plan;
    // Must be read after the wait: if the switch went on and then off while the daemon was
    // answering, the second action has already asked for an empty set, and a value read earlier
    // would put the warnings back.
    if (platform::Shared(dependencies_.sharedValues, notifiesBeforeSchedules).get()) {
        plan = ScheduleNotificationPlan::notifications(set->schedules);
    }
    co_await dependencies_.notifications.replacePending(std::move(plan));
}

boost::asio::awaitable<void> NotificationSettingsModel::observePermission() {
    mainQueueOnly_.check();
    const auto self = shared_from_this();
    auto updates = dependencies_.notifications.permissionUpdates();
    while (auto permission = co_await updates.next()) permission_.set(*permission);
}

} // namespace mirelund::app
