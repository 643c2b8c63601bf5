#pragma once

#include "FilterService/RulesConnection.h"
#include "Platform/Paths/SystemPaths.h"
#include "Platform/Log/Logger.h"

namespace mirelund::filter {

// Opens the connection to the daemon's rules socket under `root`, admitting only a root service: a peer that
// runs as root, at a socket in folders only root can write. The daemon's own code is not what is looked at,
// since the peer the kernel names for a socket the service manager listens on is the manager, not the daemon;
// only root can have put a socket there either way. Each connection has a serial queue of its own for its
// transport.
[[nodiscard]] OpenRulesConnection liveRulesConnections(platform::SystemRoot root, platform::Logger log);

} // namespace mirelund::filter
