#pragma once

// Starts the widget host beside the application, so the widgets a person placed show while Mirelund runs. Only
// from an installed bundle ("<Name>.app/Contents/MacOS/MirelundWidgets"): a program run from a build folder
// starts nothing. The host runs once per user; a second start hands its arguments ("--add small") to the running
// host and ends.

#include "DaemonClient/Bundle.h"
#include "Platform/Log/Logger.h"
#include "Platform/Workspace/ApplicationLauncher.h"

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace mirelund::app {

// The host in the installed bundle, or nothing.
[[nodiscard]] std::optional<std::filesystem::path> widgetHostProgram(const Bundle& bundle);

// Quietly nothing where there is no host.
void startWidgetHost(const Bundle& bundle, platform::ApplicationLauncher& launcher, platform::Logger log);
// Logs that there is no host, as a person asked for it.
void launchWidgetHost(const Bundle& bundle, platform::ApplicationLauncher& launcher, std::vector<std::string> arguments,
                      platform::Logger log);

} // namespace mirelund::app
