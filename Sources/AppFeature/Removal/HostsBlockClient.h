#pragma once

// The application's one reader of the hosts file, which only the daemon writes. It asks two questions: is a
// marked block of the daemon there at all (`read`, for a removal's snapshot and its check afterwards), and does
// a block that is there block anything (`state`, for telling a stranded block from an empty one).
//
// Each call reads the whole file anew and keeps nothing. The read is bounded, since anyone who can write the
// file could make it endless: it follows the file's links as the resolver does, opens without blocking, takes
// no lock, refuses anything but a regular file, and gives up past `kReadLimit` bytes. A file that cannot be read
// that way is never an error: both operations answer `unreadable`, throw nothing and log nothing, and the
// callers decide what that means. Any thread.

#include "DaemonClient/SessionMonitorSurroundings.h"
#include "DaemonClient/Unimplemented.h"
#include "Platform/Dependencies/DependencyValues.h"

#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace mirelund::app {

// Whether the hosts file holds at least one complete marked block (a begin line through its end line).
enum class HostsBlock { present, absent, unreadable };

struct HostsBlockClient {
    std::function<HostsBlock()> read;
    std::function<HostsRegionState()> state;

    // The file as the shared constants name it; it lives at /etc/hosts under the application's root.
    static constexpr std::string_view hostsPath = "/private/etc/hosts";
    // Far more than any hosts file of blocked names; a bigger file is treated as unreadable.
    static constexpr std::size_t kReadLimit = 64 * 1024 * 1024;

    // Both operations read the file at `path`.
    [[nodiscard]] static HostsBlockClient reading(std::filesystem::path path);
    // Each operation reports "Unimplemented: 'HostsBlockClient.<operation>'" and answers `unreadable`.
    [[nodiscard]] static HostsBlockClient unimplemented(IssueReporter reportIssue);
    // `absent` from both, touching no file.
    [[nodiscard]] static HostsBlockClient preview();

    // The whole file, or nothing when it cannot be read within the bounds above.
    [[nodiscard]] static std::optional<std::string> boundedRead(const std::filesystem::path& path);

    using Value = HostsBlockClient;
    // `reading` the hosts file under the environment's root.
    [[nodiscard]] static HostsBlockClient liveValue(const platform::DependencyValues& values);
    [[nodiscard]] static HostsBlockClient testValue(const platform::DependencyValues& values) {
        return unimplemented(values.issueReporter());
    }
    [[nodiscard]] static HostsBlockClient previewValue(const platform::DependencyValues&) { return preview(); }
};
inline constexpr platform::Dependency<HostsBlockClient> hostsBlock;

} // namespace mirelund::app
