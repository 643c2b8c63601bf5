#pragma once

#include "AppFeature/Filter/FilterInstaller.h"
#include "DaemonClient/LifetimeLoops.h"

#include <memory>

namespace mirelund::app {

// What the lifetime and the Lists pane call of `installer`, over it.
[[nodiscard]] std::shared_ptr<FilterInstallerCalls> callsOf(const std::shared_ptr<FilterInstaller>& installer);

} // namespace mirelund::app
