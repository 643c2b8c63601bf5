#pragma once

// The running application's dependency registry: every key's live form, with the application's own objects put
// in place of the keys that wait for them (the session monitor's surroundings, the last call and schedule
// relinking loops). Keys whose subsystem is not built keep reporting it.

#include "Platform/AppHost/AppHost.h"
#include "Platform/Dependencies/DependencyValues.h"
#include "Platform/Log/Logger.h"
#include "Platform/Observation/NotificationCenter.h"
#include "Platform/Paths/SystemPaths.h"
#include "Platform/Preferences/SharedValues.h"

#include <memory>

namespace mirelund::app {

// What the process owns and the registry's values use; all must outlive the registry.
struct ProcessObjects {
    platform::SerialQueue& mainQueue;
    const platform::TaskQueue& main;
    std::shared_ptr<platform::LogSink> logSink;
    platform::SystemRoot root;
    platform::SharedValues& shared;
    platform::NotificationCenter& center;
    std::shared_ptr<platform::AppHost> host;
};

// On the main queue: the shared models it puts in place are made there.
[[nodiscard]] platform::DependencyValues liveRegistry(const ProcessObjects& objects);

} // namespace mirelund::app
