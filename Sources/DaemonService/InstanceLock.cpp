#include "DaemonService/InstanceLock.h"

#include <fmt/format.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace mirelund::daemon {
namespace {

namespace fs = std::filesystem;
using Kind = InstanceLockError::Kind;

constexpr mode_t kFolderMode = 0700;
constexpr mode_t kFileMode = 0600;

[[nodiscard]] InstanceLockError unusable(std::string reason) { return {Kind::unusable, std::move(reason)}; }

[[nodiscard]] InstanceLockError failedCall(std::string_view call, const fs::path& subject, int error) {
    return unusable(fmt::format("{} {}: {}", call, subject.string(), std::generic_category().message(error)));
}

[[nodiscard]] std::expected<void, InstanceLockError> makeFolder(const fs::path& folder) {
    struct stat status {};
    if (::lstat(folder.c_str(), &status) == 0) return {};
    const auto parent = folder.parent_path();
    if (!parent.empty() && parent != folder) {
        if (auto made = makeFolder(parent); !made) return made;
    }
    if (::mkdir(folder.c_str(), kFolderMode) != 0 && errno != EEXIST) {
        return std::unexpected(failedCall("mkdir", folder, errno));
    }
    return {};
}

} // namespace

std::expected<InstanceLock, InstanceLockError> InstanceLock::claim(const fs::path& folder) {
    if (auto made = makeFolder(folder); !made) return std::unexpected(made.error());
    const platform::UniqueFd directory(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!directory) return std::unexpected(failedCall("open", folder, errno));
    struct stat status {};
    if (::fstat(directory.get(), &status) != 0) return std::unexpected(failedCall("fstat", folder, errno));
    // Whoever else may write the folder could put a lock file of their own in place of ours.
    if (status.st_uid != ::geteuid() || (status.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
        return std::unexpected(unusable(fmt::format("{} is not the daemon's alone", folder.string())));
    }

    const auto path = folder / fileName;
    // Never blocks on what is there, and follows no link out of the folder.
    platform::UniqueFd file(::openat(directory.get(), fileName.data(),
                                     O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, kFileMode));
    if (!file) return std::unexpected(failedCall("open", path, errno));
    if (::fstat(file.get(), &status) != 0) return std::unexpected(failedCall("fstat", path, errno));
    if (!S_ISREG(status.st_mode) || status.st_uid != ::geteuid() || status.st_nlink != 1) {
        return std::unexpected(unusable(fmt::format("{} is not the daemon's own lock file", path.string())));
    }
    if ((status.st_mode & 07777) != kFileMode && ::fchmod(file.get(), kFileMode) != 0) {
        return std::unexpected(failedCall("fchmod", path, errno));
    }
    for (;;) {
        if (::flock(file.get(), LOCK_EX | LOCK_NB) == 0) return InstanceLock(std::move(file));
        if (errno == EINTR) continue;
        if (errno == EWOULDBLOCK) {
            return std::unexpected(InstanceLockError{Kind::heldByAnother,
                                                     fmt::format("another daemon holds {}", path.string())});
        }
        return std::unexpected(failedCall("flock", path, errno));
    }
}

} // namespace mirelund::daemon
