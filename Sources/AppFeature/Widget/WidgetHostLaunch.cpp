/*
 * Finds the widget host's program inside the application bundle and launches it, with
 * `startWidgetHost` passing over a missing host in silence and `launchWidgetHost` logging it.
 */
#include "AppFeature/Widget/WidgetHostLaunch.h"

#include <system_error>

namespace mirelund::app {

namespace {

void launch(const std::filesystem::path& host, platform::ApplicationLauncher& launcher,
            std::vector<std::string> arguments, platform::Logger log) {
    // The outcome arrives through a callback, so the logger is copied into it and a failed start
    // is logged rather than returned.
    launcher.launch(host, std::move(arguments), [log](std::expected<pid_t, platform::LaunchError> started) {
        if (!started) log.error("the widgets did not start: " + started.error().describe());
    });
}

} // namespace

std::optional<std::filesystem::path> widgetHostProgram(const Bundle& bundle) {
    if (bundle.url.extension() != ".app") return std::nullopt;
    auto host = bundle.url / "Contents/MacOS/MirelundWidgets";
    std::error_code error;
    // The overload taking an error code answers false for a missing or unreachable path instead of
    // throwing, so both cases end as no host.
    if (!std::filesystem::is_regular_file(host, error)) return std::nullopt;
    return host;
}

void startWidgetHost(const Bundle& bundle, platform::ApplicationLauncher& launcher, platform::Logger log) {
    if (const auto host = widgetHostProgram(bundle)) launch(*host, launcher, {}, std::move(log));
}

void launchWidgetHost(const Bundle& bundle, platform::ApplicationLauncher& launcher, std::vector<std::string> arguments,
                      platform::Logger log) {
    const auto host = widgetHostProgram(bundle);
    if (!host) return log.error("no widget host beside this Mirelund: it runs only from an installed bundle");
    launch(*host, launcher, std::move(arguments), std::move(log));
}

} // namespace mirelund::app
