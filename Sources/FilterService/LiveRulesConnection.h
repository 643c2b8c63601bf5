#pragma once

#include "FilterService/RulesConnection.h"
#include "Platform/CodeSigning/CodeChecker.h"
#include "Platform/Log/Logger.h"

namespace mirelund::filter {

// Opens the connection to the daemon's rules socket under `root`, admitting only a peer that satisfies the
// daemon's requirement. Each connection has a serial queue of its own for its transport.
[[nodiscard]] OpenRulesConnection liveRulesConnections(platform::SystemRoot root,
                                                       const platform::CodeChecker& checker, platform::Logger log);

} // namespace mirelund::filter
