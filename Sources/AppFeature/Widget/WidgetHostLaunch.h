#pragma once

// Starts the widget host beside the application, so the widgets a person placed show while Mirelund runs. Only
// from an installed bundle ("<Name>.app/Contents/MacOS/MirelundWidgets"): a program run from a build folder
// starts nothing. The host runs once per user; a second start hands nothing over and ends at once.

#include "DaemonClient/Bundle.h"
#include "Platform/Log/Logger.h"
#include "Platform/Workspace/ApplicationLauncher.h"

namespace mirelund::app {

void startWidgetHost(const Bundle& bundle, platform::ApplicationLauncher& launcher, platform::Logger log);

} // namespace mirelund::app
