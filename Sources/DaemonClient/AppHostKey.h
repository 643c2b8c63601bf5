#pragma once

#include "Platform/AppHost/AppHost.h"
#include "Platform/Dependencies/DependencyValues.h"

#include <memory>

namespace mirelund::app {

// The application's host: its dock presence, activity and windows, which the view layer keeps up to date.
// Live: one host for the process, whose quit path is the program's own handling of SIGTERM. Test: the same host
// with a quit that reports itself instead.
struct AppHostKey {
    using Value = std::shared_ptr<platform::AppHost>;
    static Value liveValue(const platform::DependencyValues& values);
    static Value testValue(const platform::DependencyValues& values);
};
inline constexpr platform::Dependency<AppHostKey> appHost;

} // namespace mirelund::app
