#include "MirelundApp/LiveRegistry.h"

#include "AppFeature/Blocklists/BlocklistStoreKey.h"
#include "AppFeature/Formatting/PlatformWords.h"
#include "AppFeature/Schedules/LastCallService.h"
#include "AppFeature/Schedules/ScheduleRelink.h"
#include "AppFeature/Schedules/ScheduleStore.h"
#include "AppFeature/Sessions/AppSessionSurroundings.h"
#include "AppFeature/Sessions/HostsRegionReading.h"
#include "AppFeature/Settings/AppOpenRequests.h"
#include "DaemonClient/AlarmsKey.h"
#include "DaemonClient/AppDependencies.h"
#include "DaemonClient/WordingKey.h"
#include "DaemonClient/AppHostKey.h"
#include "MirelundCore/Identities.h"
#include "MirelundCore/Text/Collation.h"

#include <cstdlib>

namespace mirelund::app {
namespace {

using platform::DependencyValues;

[[nodiscard]] std::string userLocale() {
    return collationLocale(std::getenv("LC_ALL"), std::getenv("LC_TIME"), std::getenv("LANG"));
}

[[nodiscard]] std::function<bool()> componentEnabled(const DependencyValues& values) {
    return [registrar = values[daemonRegistrar]] {
        return registrar.currentStatus().isInstalled();
    };
}

[[nodiscard]] std::shared_ptr<LifetimeLoop> lastCallLoop(const DependencyValues& values, const ProcessObjects& objects) {
    auto service = std::make_shared<LastCallService>(LastCallService::Dependencies{
        .schedules = values[daemonSchedules],
        .daemon = values[daemonSession],
        .componentEnabled = componentEnabled(values),
        .notifications = values[userNotifications],
        .calendar = [calendar = values[scheduleCalendar]] { return calendar.calendar(); },
        .date = [time = values[timeSource]] { return time->wallClock(); },
        .clock = objects.main,
        .alarms = values[alarms],
        .sharedValues = objects.shared,
        .center = objects.center,
        .log = values[appEnvironment].logger("lastCall"),
    });
    return std::make_shared<LifetimeLoop>([service] { return service->run(); });
}

[[nodiscard]] std::shared_ptr<LifetimeLoop> relinkLoop(const DependencyValues& values, const ProcessObjects& objects) {
    auto lists = values[blocklists];
    auto relink = std::make_shared<ScheduleRelink>(lists, objects.main, objects.center,
                                                   SchedulesSettingsModel::Dependencies{
                                                       .daemon = values[daemonSchedules],
                                                       .session = values[daemonSession],
                                                       .notifications = values[userNotifications],
                                                       .componentEnabled = componentEnabled(values),
                                                       .lists = lists,
                                                       .calendar = [calendar = values[scheduleCalendar]] {
                                                           return calendar.calendar();
                                                       },
                                                       .now = [time = values[timeSource]] { return time->wallClock(); },
                                                       .locale = userLocale,
                                                       .scheduleStore = values[scheduleStore],
                                                       .sharedValues = objects.shared,
                                                       .center = objects.center,
                                                       .log = values[appEnvironment].logger("schedules"),
                                                   });
    return std::make_shared<LifetimeLoop>([relink] { return relink->run(); });
}

} // namespace

DependencyValues liveRegistry(const ProcessObjects& objects) {
    DependencyValues values({
        .context = platform::DependencyContext::live,
        .mainQueue = objects.mainQueue,
        .main = objects.main,
        .reportIssue = platform::reportingTo(platform::Logger(objects.logSink, std::string(AppIdentity::bundleID), "registry")),
    });
    // Before anything that shows a text is made: the notification centre reads it once.
    values = values.with(wording, WordingKey::Value(&PlatformWords::forLinux));
    auto environment = values[appEnvironment];
    environment.root = objects.root;
    environment.logSink = objects.logSink;
    values = values.with(appEnvironment, environment).with(appHost, objects.host);
    values = values.with(application, ApplicationClient::live(objects.host, objects.mainQueue,
                                                              [requests = values[appOpenRequests]] {
                                                                  return requests->wasAsked();
                                                              }));
    const auto hostsFile = objects.root.place("/etc/hosts");
    values = values.with(sessionMonitorSurroundings,
                         appSessionSurroundings(objects.shared, userLocale(), Calendar::current(),
                                                componentEnabled(values),
                                                [hostsFile] { return readHostsRegionState(hostsFile); },
                                                values[userNotifications]));
    values = values.with(lastCall, lastCallLoop(values, objects));
    return values.with(scheduleRelink, relinkLoop(values, objects));
}

} // namespace mirelund::app
