/*
 * Builds the registry step by step: each `with` puts one more value in place, and the result is
 * handed to the next step. Several steps read what earlier ones put there, so their order matters:
 * the environment comes before the last call loop, which takes its logger from it, and the updater
 * comes before the updates loop. The helpers above wrap a long-running service in a loop object
 * that keeps it alive.
 */
#include "MirelundApp/LiveRegistry.h"

#include "AppFeature/Blocklists/BlocklistStoreKey.h"
#include "AppFeature/Filter/FilterInstallerCalls.h"
#include "MirelundCore/Text/PlatformWords.h"
#include "AppFeature/Intents/IntentSessionClient.h"
#include "AppFeature/Intents/MirelundShortcuts.h"
#include "AppFeature/Removal/HostsBlockClient.h"
#include "AppFeature/Schedules/LastCallService.h"
#include "AppFeature/Schedules/ScheduleRelink.h"
#include "AppFeature/Schedules/ScheduleStore.h"
#include "AppFeature/Sessions/AppSessionSurroundings.h"
#include "AppFeature/Window/AppOpenRequests.h"
#include "MirelundApp/UpdatesWiring.h"
#include "AppFeature/Tour/TourModel.h"
#include "MirelundApp/WidgetWiring.h"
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

// A variable that is not set gives null, which is passed on as it is; `collationLocale` makes the
// choice among the three.
[[nodiscard]] std::string userLocale() {
    return collationLocale(std::getenv("LC_ALL"), std::getenv("LC_TIME"), std::getenv("LANG"));
}

// Captures the registrar alone, not the registry, and asks for its status at each call, so a
// component installed or removed later is noticed without building the registry again.
[[nodiscard]] std::function<bool()> componentEnabled(const DependencyValues& values) {
    return [registrar = values[daemonRegistrar]] { return registrar.currentStatus().isInstalled(); };
}

// Reads its clients from `values` as they stand at the call, so it has to be called after the
// environment and the other replaced keys are in place.
[[nodiscard]] std::shared_ptr<LifetimeLoop> lastCallLoop(const DependencyValues& values,
                                                         const ProcessObjects& objects) {
    // The calendar and the date are given as functions, so the service can ask for the current
    // ones each time instead of keeping those of launch.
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
    // The closure shares ownership of the service, which would otherwise be destroyed when this
    // function returns, before the loop could run it.
    return std::make_shared<LifetimeLoop>([service] { return service->run(); });
}

// `userLocale` is passed uncalled here, so the locale is read when the settings dependencies ask
// for it. The steps in `liveRegistry` that call it fix the locale at launch instead.
[[nodiscard]] std::shared_ptr<LifetimeLoop> relinkLoop(const DependencyValues& values, const ProcessObjects& objects) {
    auto lists = values[blocklists];
    auto relink = std::make_shared<ScheduleRelink>(
        lists, objects.main, objects.center,
        SchedulesSettingsModel::Dependencies::live(values, objects.shared, objects.center, userLocale));
    return std::make_shared<LifetimeLoop>([relink] { return relink->run(); });
}

} // namespace

DependencyValues liveRegistry(const ProcessObjects& objects) {
    // Issues are reported through a logger made straight from the process's sink, because the
    // environment that makes loggers is completed only further down.
    DependencyValues values({
        .context = platform::DependencyContext::live,
        .mainQueue = objects.mainQueue,
        .main = objects.main,
        .reportIssue =
            platform::reportingTo(platform::Logger(objects.logSink, std::string(AppIdentity::bundleID), "registry")),
    });
    // Before anything that shows a text is made: the notification centre reads it once.
    values = values.with(wording, WordingKey::Value(&PlatformWords::forLinux));
    // This is a copy: the root and the sink set on it reach the registry only through the `with`
    // that follows.
    auto environment = values[appEnvironment];
    environment.root = objects.root;
    environment.logSink = objects.logSink;
    values = values.with(appEnvironment, environment).with(appHost, objects.host);
    // The closure holds the open requests themselves and asks them at each call, so a request made
    // after launch still counts.
    values = values.with(
        application, ApplicationClient::live(objects.host, objects.mainQueue,
                                             [requests = values[appOpenRequests]] { return requests->wasAsked(); }));
    // The live updater, before anything can resolve the updates model that holds it.
    values = values.with(updater, liveUpdaterClient(values, objects.shared));
    // A statement of its own, so that `updatesLoopOf` is given the registry that already holds the
    // live updater.
    values = values.with(updatesLoop, updatesLoopOf(values));
    // Placed through the root, so a process running over another root reads that root's hosts file
    // and not the system's.
    const auto hostsFile = objects.root.place("/etc/hosts");
    values =
        values.with(sessionMonitorSurroundings,
                    appSessionSurroundings(objects.shared, userLocale(), Calendar::current(), componentEnabled(values),
                                           HostsBlockClient::reading(hostsFile).state, values[userNotifications]));
    // Intents read the registry's own objects each time they run, so the registry they hold need hold no more.
    values = values.with(intentSession, IntentSessionClient::live(values, objects.shared, userLocale()));
    values = values.with(appShortcuts, AppShortcutsClient{&MirelundShortcuts::updateAppShortcutParameters});
    // The one filter installer, over the application's preferences; the lifetime and the Lists pane reach it
    // through their record of it.
    const auto installer = makeFilterInstaller(values, objects.shared);
    values = values.with(filterInstaller, installer).with(filterInstallerCalls, callsOf(installer));
    // With an error code `read_symlink` does not throw: if the link cannot be read it gives an
    // empty path, and launch goes on with whatever version is made of that.
    std::error_code noLink;
    // The tour keeps its choices in the application's preferences.
    values = values.with(
        tour, std::make_shared<TourModel>(TourModel::Settings{
                  objects.shared, bundleShortVersion(std::filesystem::read_symlink("/proc/self/exe", noLink)),
                  values[loginItem]}));
    // Both loops take their values from the registry here, at the end, when the keys they read
    // have their final form.
    values = values.with(lastCall, lastCallLoop(values, objects));
    values = values.with(scheduleRelink, relinkLoop(values, objects));
    // Last: the widget starter reads the finished registry.
    if (auto places = widget::WidgetPlaces::fromEnvironmentValues(
            objects.root, std::getenv("XDG_DATA_HOME"), std::getenv("HOME"), std::getenv("XDG_RUNTIME_DIR"))) {
        // When the environment values give no places for widgets, this step is skipped and the
        // registry is returned without them.
        values = withWidgets(values, objects.shared, objects.center, std::move(*places));
    }
    return values;
}

} // namespace mirelund::app
