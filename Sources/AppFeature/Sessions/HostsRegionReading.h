#pragma once

// What the application sees of the hosts file's block, for the session monitor: it reads the file as any user
// may, with the same rules the daemon writes by.

#include "DaemonClient/SessionMonitorSurroundings.h"
#include "MirelundCore/Files/FileSystem.h"

#include <expected>
#include <filesystem>
#include <string>

namespace mirelund::app {

[[nodiscard]] HostsRegionState hostsRegionState(const std::expected<std::string, FileError>& read);
// The file where its links lead, as the resolver reads it.
[[nodiscard]] HostsRegionState readHostsRegionState(const std::filesystem::path& hostsFile);

} // namespace mirelund::app
