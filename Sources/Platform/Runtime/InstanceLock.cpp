#include "Platform/Runtime/InstanceLock.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <optional>
#include <sstream>
#include <system_error>
#include <vector>

namespace mirelund::platform {
namespace {

namespace fs = std::filesystem;
using LockKind = InstanceLockError::Kind;

constexpr mode_t kFolderMode = 0700;
// Never blocks on what stands at the path, nor follows a link there.
constexpr int kOpenFolder = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
// A folder that vanishes each time it is looked at is given up on rather than chased.
constexpr int kAttempts = 3;

using Result = std::expected<void, InstanceLockError>;

[[nodiscard]] InstanceLockError unusable(std::string reason) { return {LockKind::unusable, std::move(reason)}; }

[[nodiscard]] InstanceLockError failedCall(std::string_view call, const fs::path& subject, int error) {
    return unusable(std::string(call) + " " + subject.string() + ": " + std::generic_category().message(error));
}

[[nodiscard]] bool runsAsRoot() { return ::geteuid() == 0; }

// Root's (the process's user's when not root), mode 0700, worked on the opened folder so that what is fixed is
// what was checked.
[[nodiscard]] Result secure(int folder, const fs::path& path) {
    struct stat status {};
    if (::fstat(folder, &status) != 0) return std::unexpected(failedCall("fstat", path, errno));
    const bool foreignGroup = runsAsRoot() && status.st_gid != 0;
    if ((status.st_uid != ::geteuid() || foreignGroup) &&
        ::fchown(folder, ::geteuid(), runsAsRoot() ? 0 : static_cast<gid_t>(-1)) != 0) {
        return std::unexpected(failedCall("fchown", path, errno));
    }
    if ((status.st_mode & 07777) != kFolderMode && ::fchmod(folder, kFolderMode) != 0) {
        return std::unexpected(failedCall("fchmod", path, errno));
    }
    return {};
}

// 0 once locked, else the errno; never waits.
[[nodiscard]] int tryLock(int folder) {
    while (::flock(folder, LOCK_EX | LOCK_NB) != 0) {
        if (errno != EINTR) return errno;
    }
    return 0;
}

// A fresh folder beside `folder` under a hidden name, locked, that no one else can have opened.
struct Hidden {
    fs::path path;
    UniqueFd fd;
};

[[nodiscard]] std::expected<Hidden, InstanceLockError> makeHidden(const fs::path& folder) {
    std::error_code made;
    fs::create_directories(folder.parent_path(), made);
    if (made) return std::unexpected(failedCall("mkdir", folder.parent_path(), made.value()));
    std::string name = (folder.parent_path() / ("." + folder.filename().string() + ".XXXXXX")).string();
    if (::mkdtemp(name.data()) == nullptr) return std::unexpected(failedCall("mkdtemp", folder, errno));
    Hidden hidden{name, UniqueFd(::open(name.c_str(), kOpenFolder))};
    const auto fail = [&](InstanceLockError error) {
        (void)::rmdir(name.c_str());
        return std::unexpected(std::move(error));
    };
    if (!hidden.fd) return fail(failedCall("open", hidden.path, errno));
    if (auto secured = secure(hidden.fd.get(), hidden.path); !secured) return fail(secured.error());
    if (const int error = tryLock(hidden.fd.get())) return fail(failedCall("flock", hidden.path, error));
    return hidden;
}

// Whether `path` names the very folder `fd` holds.
[[nodiscard]] bool isAt(int fd, const fs::path& path) {
    struct stat held {};
    struct stat there {};
    return ::fstat(fd, &held) == 0 && ::lstat(path.c_str(), &there) == 0 && held.st_dev == there.st_dev &&
           held.st_ino == there.st_ino;
}

// Makes the missing folder, locked before it appears at its path; nothing when something appeared there first.
[[nodiscard]] std::expected<std::optional<UniqueFd>, InstanceLockError> makeLocked(const fs::path& folder) {
    auto hidden = makeHidden(folder);
    if (!hidden) return std::unexpected(hidden.error());
    if (::renameat2(AT_FDCWD, hidden->path.c_str(), AT_FDCWD, folder.c_str(), RENAME_NOREPLACE) != 0) {
        const int error = errno;
        (void)::rmdir(hidden->path.c_str());
        if (error == EEXIST) return std::optional<UniqueFd>();
        return std::unexpected(failedCall("rename", hidden->path, error));
    }
    // Another user able to write the parent could have swapped the fresh folder for one of their own.
    if (!isAt(hidden->fd.get(), folder))
        return std::unexpected(unusable(folder.string() + " changed while it was made"));
    return std::optional<UniqueFd>(std::move(hidden->fd));
}

// The effective user of a live process; nothing when it is gone.
[[nodiscard]] std::optional<uid_t> effectiveUser(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);) {
        if (!line.starts_with("Uid:")) continue;
        std::istringstream ids(line.substr(4));
        uid_t real = 0;
        uid_t effective = 0;
        if (ids >> real >> effective) return effective;
        return std::nullopt;
    }
    return std::nullopt;
}

enum class Holders { none, ours, others };

// Who holds flock locks on the folder, by the kernel's table of locks: only live processes of this process's
// user count as ours. A holder that left its lock to a child shows its own, ended, process and so counts as
// another's.
[[nodiscard]] Holders holdersOf(int folder) {
    struct stat status {};
    if (::fstat(folder, &status) != 0) return Holders::others;
    std::ostringstream wanted;
    wanted << std::hex;
    wanted.width(2);
    wanted.fill('0');
    wanted << major(status.st_dev) << ':';
    wanted.width(2);
    wanted << minor(status.st_dev) << ':' << std::dec << status.st_ino;
    std::ifstream table("/proc/locks");
    auto found = Holders::none;
    for (std::string line; std::getline(table, line);) {
        std::istringstream fields(line);
        std::string index, kind, mode, access, file;
        pid_t pid = 0;
        if (!(fields >> index >> kind)) continue;
        if (kind == "->") continue; // a waiter, not a holder
        if (kind != "FLOCK" || !(fields >> mode >> access >> pid >> file) || file != wanted.str()) continue;
        if (pid <= 0 || effectiveUser(pid) != ::geteuid()) return Holders::others;
        found = Holders::ours;
    }
    return found;
}

// Moves every entry of the folder held by someone else into a fresh one, which then takes its place.
[[nodiscard]] std::expected<UniqueFd, InstanceLockError> replaceHeld(int held, const fs::path& folder) {
    auto fresh = makeHidden(folder);
    if (!fresh) return std::unexpected(fresh.error());
    const int listing = ::dup(held);
    DIR* entries = listing < 0 ? nullptr : ::fdopendir(listing);
    if (!entries) {
        if (listing >= 0) ::close(listing);
        (void)::rmdir(fresh->path.c_str());
        return std::unexpected(failedCall("opendir", folder, errno));
    }
    std::vector<std::string> names;
    while (const dirent* entry = ::readdir(entries)) {
        const std::string_view name = entry->d_name;
        if (name != "." && name != "..") names.emplace_back(name);
    }
    ::closedir(entries);
    for (const auto& name : names) {
        if (::renameat(held, name.c_str(), fresh->fd.get(), name.c_str()) != 0) {
            return std::unexpected(failedCall("rename", folder / name, errno));
        }
    }
    if (::renameat2(AT_FDCWD, fresh->path.c_str(), AT_FDCWD, folder.c_str(), RENAME_EXCHANGE) != 0) {
        return std::unexpected(failedCall("rename", fresh->path, errno));
    }
    // The old folder, now under the hidden name and empty, goes; its holder keeps an empty, unnamed one.
    (void)::rmdir(fresh->path.c_str());
    return std::move(fresh->fd);
}

struct Claimed {
    UniqueFd fd;
    bool made = false;
};

[[nodiscard]] std::expected<Claimed, InstanceLockError> lockFolder(const fs::path& folder, std::string_view program) {
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        UniqueFd fd(::open(folder.c_str(), kOpenFolder));
        if (!fd && errno == ENOENT) {
            auto made = makeLocked(folder);
            if (!made) return std::unexpected(made.error());
            if (*made) return Claimed{std::move(**made), true};
            continue;
        }
        if (!fd) return std::unexpected(failedCall("open", folder, errno));
        if (auto secured = secure(fd.get(), folder); !secured) return std::unexpected(secured.error());
        const int error = tryLock(fd.get());
        if (error == 0) return Claimed{std::move(fd), false};
        if (error != EWOULDBLOCK) return std::unexpected(failedCall("flock", folder, error));
        switch (holdersOf(fd.get())) {
        case Holders::ours:
            return std::unexpected(InstanceLockError{LockKind::heldByAnother,
                                                     "another " + std::string(program) + " holds " + folder.string()});
        case Holders::others: {
            auto replaced = replaceHeld(fd.get(), folder);
            if (!replaced) return std::unexpected(replaced.error());
            return Claimed{std::move(*replaced), false};
        }
        case Holders::none: // released meanwhile
            break;
        }
    }
    return std::unexpected(unusable(folder.string() + " changed each time it was locked"));
}

} // namespace

InstanceLock::InstanceLock(fs::path folder, std::string program, UniqueFd held)
    : folder_(std::move(folder)), program_(std::move(program)), held_(std::move(held)) {
    struct stat status {};
    if (::fstat(held_.get(), &status) == 0) {
        device_ = status.st_dev;
        inode_ = status.st_ino;
    }
}

std::expected<InstanceLock, InstanceLockError> InstanceLock::claim(const fs::path& folder, std::string_view program) {
    auto claimed = lockFolder(folder, program);
    if (!claimed) return std::unexpected(claimed.error());
    return InstanceLock(folder, std::string(program), std::move(claimed->fd));
}

std::expected<InstanceLock::Kept, InstanceLockError> InstanceLock::keep() {
    struct stat there {};
    if (::lstat(folder_.c_str(), &there) == 0 && there.st_dev == device_ && there.st_ino == inode_) {
        return Kept::unchanged;
    }
    auto claimed = lockFolder(folder_, program_);
    if (!claimed) return std::unexpected(claimed.error());
    *this = InstanceLock(folder_, program_, std::move(claimed->fd));
    return claimed->made ? Kept::madeAgain : Kept::takenAgain;
}

} // namespace mirelund::platform
