#include "Platform/Services/Uninstallation.h"

#include "Platform/Paths/InstalledPlaces.h"
#include "Platform/Runtime/UniqueFd.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <system_error>
#include <vector>

namespace mirelund::platform {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kStoppedDaemonService = "com.example.mirelund.daemon.service";
constexpr int kOpenPlaceFolder = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
// Deeper than any bundle of ours; a tree deeper still is not removed.
constexpr int kMaxRemovalDepth = 64;

using Removed = std::expected<void, UnitsError>;

[[nodiscard]] std::string reasonOf(int error) { return std::generic_category().message(error); }

[[nodiscard]] std::unexpected<UnitsError> notRemoved(const fs::path& place, int error) {
    if (error == ELOOP) return std::unexpected(UnitsError{"remove", place.string(), "a link on the way, not followed"});
    return std::unexpected(UnitsError{"remove", place.string(), reasonOf(error)});
}

// The folder that holds `place`, reached from the root's folder without following a link on the way: a folder
// that root made a link to someone else's is never removed from. Nothing when it is not there.
[[nodiscard]] std::expected<UniqueFd, int> parentOf(const SystemRoot& root, const fs::path& place) {
    const UniqueFd top(::open(root.folder().c_str(), kOpenPlaceFolder));
    if (!top) return std::unexpected(errno);
    const auto relative = place.parent_path().lexically_relative(root.folder());
    open_how how{};
    // A link met at the end of the path shows as ELOOP through the resolve flags; O_NOFOLLOW would make it
    // ENOTDIR, which reads as nothing there.
    how.flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
    how.resolve = RESOLVE_NO_SYMLINKS | RESOLVE_BENEATH;
    const auto fd = ::syscall(SYS_openat2, top.get(), relative.c_str(), &how, sizeof how);
    if (fd < 0) return std::unexpected(errno);
    return UniqueFd(static_cast<int>(fd));
}

// A file or link removed as itself; a folder (someone else's) stays, and so does nothing.
[[nodiscard]] Removed removeFile(const SystemRoot& root, const fs::path& place) {
    const auto parent = parentOf(root, place);
    if (!parent && (parent.error() == ENOENT || parent.error() == ENOTDIR)) return {};
    if (!parent) return notRemoved(place, parent.error());
    const auto name = place.filename();
    struct stat status {};
    if (::fstatat(parent->get(), name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) {
        if (errno == ENOENT) return {};
        return notRemoved(place, errno);
    }
    if (S_ISDIR(status.st_mode)) return std::unexpected(UnitsError{"remove", place.string(), "a folder, not ours"});
    if (::unlinkat(parent->get(), name.c_str(), 0) != 0 && errno != ENOENT) return notRemoved(place, errno);
    return {};
}

// The folder `name` in `parent` and everything in it, each entry removed as itself from its folder's descriptor:
// a link inside goes as a link, and nothing outside is reached.
[[nodiscard]] Removed removeTree(int parent, const std::string& name, const fs::path& place, int depth) {
    if (depth > kMaxRemovalDepth)
        return std::unexpected(UnitsError{"remove", place.string(), "folders nested too deep"});
    const UniqueFd folder(::openat(parent, name.c_str(), kOpenPlaceFolder));
    if (!folder) return notRemoved(place, errno);
    const int listing = ::dup(folder.get());
    DIR* entries = listing < 0 ? nullptr : ::fdopendir(listing);
    if (!entries) {
        if (listing >= 0) ::close(listing);
        return notRemoved(place, errno);
    }
    std::vector<std::pair<std::string, bool>> names;
    while (const dirent* entry = ::readdir(entries)) {
        const std::string_view entryName = entry->d_name;
        if (entryName == "." || entryName == "..") continue;
        struct stat status {};
        const bool isFolder =
            ::fstatat(folder.get(), entry->d_name, &status, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(status.st_mode);
        names.emplace_back(entryName, isFolder);
    }
    ::closedir(entries);
    for (const auto& [entryName, isFolder] : names) {
        if (isFolder) {
            if (auto removed = removeTree(folder.get(), entryName, place / entryName, depth + 1); !removed)
                return removed;
        } else if (::unlinkat(folder.get(), entryName.c_str(), 0) != 0 && errno != ENOENT) {
            return notRemoved(place / entryName, errno);
        }
    }
    if (::unlinkat(parent, name.c_str(), AT_REMOVEDIR) != 0) return notRemoved(place, errno);
    return {};
}

} // namespace

std::expected<void, UnitsError> removeDaemonUnits(const SystemRoot& root, const RunSystemctl& run) {
    if (auto unregistered = unregisterUnits(root, run); !unregistered) return unregistered;
    if (root != SystemRoot::system() || !systemdRunsThisComputer()) return {};
    // Once its file is gone, a daemon that is not running is no unit the manager knows, and stopping it fails.
    if (!run({"is-active", "--quiet", std::string(kStoppedDaemonService)})) return {};
    return run({"stop", std::string(kStoppedDaemonService)});
}

std::expected<void, UnitsError> removePlacedFiles(const SystemRoot& root) {
    for (const auto& place : placedFiles(root)) {
        if (auto removed = removeFile(root, place); !removed) return removed;
    }
    // A folder that still holds anything, someone else's file included, stays.
    for (const auto& folder : placedFolders(root)) {
        if (::rmdir(folder.c_str()) != 0 && errno != ENOENT && errno != ENOTEMPTY && errno != EEXIST &&
            errno != ENOTDIR) {
            return std::unexpected(UnitsError{"remove", folder.string(), reasonOf(errno)});
        }
    }
    // Someone else's `mirelund` stays.
    const auto link = commandLink(root);
    const auto parent = parentOf(root, link);
    if (!parent) return {};
    char target[PATH_MAX];
    const auto length = ::readlinkat(parent->get(), link.filename().c_str(), target, sizeof target);
    if (length <= 0 || static_cast<std::size_t>(length) >= sizeof target) return {};
    const auto leadsTo = fs::path(std::string(target, static_cast<std::size_t>(length))).lexically_normal();
    if (leadsTo.string().starts_with((installedBundle(root) / "").string())) return removeFile(root, link);
    return {};
}

std::expected<void, UnitsError> removeInstallation(const SystemRoot& root) {
    if (auto removed = removePlacedFiles(root); !removed) return removed;
    const auto bundle = installedBundle(root);
    const auto parent = parentOf(root, bundle);
    if (!parent && (parent.error() == ENOENT || parent.error() == ENOTDIR)) return {};
    if (!parent) return notRemoved(bundle, parent.error());
    const auto name = bundle.filename().string();
    struct stat status {};
    if (::fstatat(parent->get(), name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) {
        if (errno == ENOENT) return {};
        return notRemoved(bundle, errno);
    }
    if (!S_ISDIR(status.st_mode)) return removeFile(root, bundle);
    return removeTree(parent->get(), name, bundle, 0);
}

} // namespace mirelund::platform
