#pragma once

#include "DaemonClient/DaemonConnection.h"
#include "Platform/Dependencies/DependencyValues.h"
#include "Platform/Log/Logger.h"
#include "Platform/Paths/SystemPaths.h"

#include <memory>
#include <string_view>

namespace mirelund::app {

// What the application's live clients are built on: the system root their sockets and doorbells live under,
// the queues their transports run on, and where they log. The program's wiring puts its own in place; the
// key's live form is the real system, live queues and standard error.
struct AppEnvironment {
    platform::SystemRoot root = platform::SystemRoot::system();
    DaemonConnection::QueueMaker makeQueue;
    std::shared_ptr<platform::LogSink> logSink;

    // The application's logger of `category`.
    [[nodiscard]] platform::Logger logger(std::string_view category) const;
    // A connection to the daemon's control socket under the root, on the registry's main queue, that admits
    // the daemon by its root-only socket: the application runs as a user, who cannot read the daemon's process.
    [[nodiscard]] DaemonConnection::Settings daemonConnection(const platform::DependencyValues& values) const;
};

struct AppEnvironmentKey {
    using Value = AppEnvironment;
    static Value liveValue(const platform::DependencyValues&);
};
inline constexpr platform::Dependency<AppEnvironmentKey> appEnvironment;

} // namespace mirelund::app
