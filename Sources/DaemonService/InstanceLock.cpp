#include "DaemonService/InstanceLock.h"

#include "DaemonCore/RootOwnedFile.h"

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
using LockKind = InstanceLockError::Kind;

constexpr mode_t kFolderMode = 0700;
constexpr mode_t kFileMode = 0600;

[[nodiscard]] InstanceLockError unusable(std::string reason) { return {LockKind::unusable, std::move(reason)}; }

[[nodiscard]] InstanceLockError failedCall(std::string_view call, const fs::path& subject, int error) {
    return unusable(fmt::format("{} {}: {}", call, subject.string(), std::generic_category().message(error)));
}

// Opens the lock file in `directory`, never blocking on what is there nor following a link out of it.
[[nodiscard]] platform::UniqueFd openLockFile(int directory, int extraFlags) {
    return platform::UniqueFd(::openat(directory, InstanceLock::fileName.data(),
                                       O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC | extraFlags,
                                       kFileMode));
}

[[nodiscard]] bool isOwnLockFile(const struct stat& status) {
    return S_ISREG(status.st_mode) && status.st_uid == ::geteuid() && status.st_nlink == 1;
}

} // namespace

std::expected<InstanceLock, InstanceLockError> InstanceLock::claim(const fs::path& folder) {
    // A folder careless root left open is taken back first: until then anyone could have put a file of their
    // own, or a link, where the lock goes.
    if (auto secured = RootOwnedFile::secureFolder(folder); !secured) {
        return std::unexpected(unusable(secured.error().describe()));
    }
    const platform::UniqueFd directory(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!directory) return std::unexpected(failedCall("open", folder, errno));
    struct stat status {};
    if (::fstat(directory.get(), &status) != 0) return std::unexpected(failedCall("fstat", folder, errno));
    if (status.st_uid != ::geteuid() || (status.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
        return std::unexpected(unusable(fmt::format("{} is not the daemon's alone", folder.string())));
    }

    const auto path = folder / fileName;
    platform::UniqueFd file = openLockFile(directory.get(), 0);
    const bool opened = static_cast<bool>(file) && ::fstat(file.get(), &status) == 0;
    // What someone else left there while the folder was open is put aside, never used: they could hold it.
    if (!opened || !isOwnLockFile(status)) {
        if (!opened && errno != ELOOP) return std::unexpected(failedCall("open", path, errno));
        file.reset();
        if (::unlinkat(directory.get(), fileName.data(), 0) != 0) return std::unexpected(failedCall("unlink", path, errno));
        file = openLockFile(directory.get(), O_EXCL);
        if (!file) return std::unexpected(failedCall("open", path, errno));
        if (::fstat(file.get(), &status) != 0) return std::unexpected(failedCall("fstat", path, errno));
    }
    if ((status.st_mode & 07777) != kFileMode && ::fchmod(file.get(), kFileMode) != 0) {
        return std::unexpected(failedCall("fchmod", path, errno));
    }
    for (;;) {
        if (::flock(file.get(), LOCK_EX | LOCK_NB) == 0) return InstanceLock(std::move(file));
        if (errno == EINTR) continue;
        if (errno == EWOULDBLOCK) {
            return std::unexpected(InstanceLockError{LockKind::heldByAnother,
                                                     fmt::format("another daemon holds {}", path.string())});
        }
        return std::unexpected(failedCall("flock", path, errno));
    }
}

} // namespace mirelund::daemon
