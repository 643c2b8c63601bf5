#include "AppFeature/Widget/WidgetHostLaunch.h"

#include <system_error>

namespace mirelund::app {

void startWidgetHost(const Bundle& bundle, platform::ApplicationLauncher& launcher, platform::Logger log) {
    if (bundle.url.extension() != ".app") return;
    const auto host = bundle.url / "Contents/MacOS/MirelundWidgets";
    std::error_code error;
    if (!std::filesystem::is_regular_file(host, error)) return;
    launcher.launch(host, {}, [log](std::expected<pid_t, platform::LaunchError> started) {
        if (!started) log.error("the widgets did not start: " + started.error().describe());
    });
}

} // namespace mirelund::app
