/*
 * Builds the check a client runs on a service that must be root's. The peer's uid is tested first,
 * then the socket file, then each folder above it up to the filesystem root. Each step gives
 * success or a refusal with its reason, and the first refusal ends the check.
 */
#include "Platform/Ipc/RootService.h"

#include <fmt/format.h>

#include <sys/stat.h>

#include <cerrno>
#include <system_error>

namespace mirelund::platform {
namespace {

using Checked = std::expected<void, PeerRefusal>;

[[nodiscard]] Checked refused(std::string reason) { return std::unexpected(PeerRefusal{std::move(reason)}); }

[[nodiscard]] Checked ownedByRoot(const struct stat& status, const std::filesystem::path& path) {
    if (status.st_uid != 0) return refused(fmt::format("{} is owned by uid {}", path.string(), status.st_uid));
    return {};
}

// Either write bit is enough to refuse. Mode 1777 passes when `stickyIsClosed` is true and is
// refused when it is false; 0775 is refused both ways.
[[nodiscard]] Checked closedToOthers(const struct stat& status, const std::filesystem::path& path,
                                     bool stickyIsClosed) {
    const bool writable = (status.st_mode & (S_IWGRP | S_IWOTH)) != 0;
    if (!writable || (stickyIsClosed && (status.st_mode & S_ISVTX) != 0)) return {};
    return refused(fmt::format("{} is writable by others (mode {:04o})", path.string(), status.st_mode & 07777));
}

[[nodiscard]] Checked placedByRoot(const std::filesystem::path& socketPath) {
    struct stat status {};
    if (::lstat(socketPath.c_str(), &status) != 0) {
        return refused(fmt::format("lstat {}: {}", socketPath.string(), std::generic_category().message(errno)));
    }
    if (!S_ISSOCK(status.st_mode)) return refused(fmt::format("{} is not a socket", socketPath.string()));
    if (auto owned = ownedByRoot(status, socketPath); !owned) return owned;
    // Its own folder must be closed even when sticky: there a user could bind a socket of theirs under the
    // service's name while the service is down.
    bool own = true;
    // For /run/a/b.sock this visits /run/a, /run and /, which is its own parent and so ends the
    // loop once checked. A relative path comes down to an empty name, where lstat fails, so it is
    // refused.
    for (auto folder = socketPath.parent_path();; folder = folder.parent_path()) {
        if (::lstat(folder.c_str(), &status) != 0) {
            return refused(fmt::format("lstat {}: {}", folder.string(), std::generic_category().message(errno)));
        }
        // lstat reports a link itself, so a symlink in place of a folder is refused too.
        if (!S_ISDIR(status.st_mode)) return refused(fmt::format("{} is not a folder", folder.string()));
        if (auto owned = ownedByRoot(status, folder); !owned) return owned;
        if (auto closed = closedToOthers(status, folder, !own); !closed) return closed;
        own = false;
        if (folder == folder.parent_path()) return {};
    }
}

} // namespace

PeerCheck requireRootService(std::filesystem::path socketPath) {
    // Normalizing folds "." and ".." away, so that each step to the parent is a real step up.
    return [socketPath = std::move(socketPath).lexically_normal()](const PeerCredentials& peer) -> Checked {
        if (peer.uid != 0) return refused(fmt::format("runs as uid {}, not as root", peer.uid));
        return placedByRoot(socketPath);
    };
}

} // namespace mirelund::platform
