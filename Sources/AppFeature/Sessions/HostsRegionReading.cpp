/*
 * Classifies the hosts file's text in steps, from unreadable through absent to open or blocking.
 */
#include "AppFeature/Sessions/HostsRegionReading.h"

#include "MirelundCore/HostsRegions.h"

namespace mirelund::app {

HostsRegionState hostsRegionState(const std::expected<std::string, FileError>& read) {
    if (!read) return HostsRegionState::unreadable;
    if (!HostsRegions::contains(*read)) return HostsRegionState::absent;
    return HostsRegions::blocksSomething(*read) ? HostsRegionState::blocking : HostsRegionState::open;
}

HostsRegionState readHostsRegionState(const std::filesystem::path& hostsFile) {
    std::error_code failed;
    // Resolves links before reading. The error-code overload reports a missing file or broken link
    // as unreadable instead of throwing.
    const auto target = std::filesystem::canonical(hostsFile, failed);
    if (failed) return HostsRegionState::unreadable;
    return hostsRegionState(readWholeFile(target));
}

} // namespace mirelund::app
