#include "AppFeature/Widget/WidgetPlacer.h"

#include "AppFeature/Widget/WidgetHostLaunch.h"
#include "DaemonClient/AppEnvironment.h"
#include "DaemonClient/Unimplemented.h"
#include "MirelundCore/Identities.h"
#include "Platform/Runtime/LiveSerialQueue.h"
#include "Platform/Services/KeeperUserUnits.h"

#include <cstdlib>
#include <memory>

namespace mirelund::app {

namespace {

// The host's user unit, enabled for the person, so that the widgets they placed come back at login. Blocking
// (systemctl), so on a queue of its own; a failure leaves the widgets showing while Mirelund runs.
void keepWidgetsAtLogin(const Bundle& bundle, const platform::Logger& log) {
    const auto userUnits = platform::userUnitsFolder(std::getenv("XDG_CONFIG_HOME"), std::getenv("HOME"));
    if (!userUnits) return log.error("the widgets will not come back at login: no user configuration folder");
    const auto units = bundle.url / "Contents" / platform::kBundleUnitsFolder / "user";
    if (auto enabled = platform::registerWidgetsUnit(units, *userUnits, platform::runUserSystemctl); !enabled) {
        log.error("the widgets will not come back at login: " + enabled.error().describe());
    }
}

} // namespace

WidgetPlacer WidgetPlacer::liveValue(const platform::DependencyValues& values) {
    std::shared_ptr<platform::SerialQueue> units = std::make_shared<platform::LiveSerialQueue>("widget units");
    auto launcher =
        std::make_shared<platform::DetachedLauncher>(std::make_unique<platform::LiveSerialQueue>("widget placer"));
    platform::Logger log(values[appEnvironment].logSink, LogSubsystem::widget(), "place");
    // Shared by every copy of the placer; it is called on the main queue only.
    auto unitEnabled = std::make_shared<bool>(false);
    return {[units, launcher, log, unitEnabled](widget::WidgetFamily family) {
        const auto bundle = Bundle::main();
        launchWidgetHost(bundle, *launcher, {"--add", std::string(addArgument(family))}, log);
        if (*unitEnabled || !widgetHostProgram(bundle)) return;
        *unitEnabled = true;
        units->post([bundle, log] { keepWidgetsAtLogin(bundle, log); });
    }};
}

WidgetPlacer WidgetPlacer::testValue(const platform::DependencyValues& values) {
    return {
        [report = values.issueReporter()](widget::WidgetFamily) { report(unimplementedIssue("WidgetPlacer.place")); }};
}

std::string_view addArgument(widget::WidgetFamily family) {
    return family == widget::WidgetFamily::systemMedium ? "medium" : "small";
}

} // namespace mirelund::app
