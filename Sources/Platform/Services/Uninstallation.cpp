#include "Platform/Services/Uninstallation.h"

#include "Platform/Paths/InstalledPlaces.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <system_error>

namespace mirelund::platform {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kStoppedDaemonService = "com.example.mirelund.daemon.service";

[[nodiscard]] std::string reasonOf(int error) { return std::generic_category().message(error); }

// A file or link removed as itself; a folder (someone else's) stays, and so does nothing.
[[nodiscard]] std::expected<void, UnitsError> removeFile(const fs::path& place) {
    struct stat status {};
    if (::lstat(place.c_str(), &status) != 0) {
        if (errno == ENOENT || errno == ENOTDIR) return {};
        return std::unexpected(UnitsError{"remove", place.string(), reasonOf(errno)});
    }
    if (S_ISDIR(status.st_mode)) return std::unexpected(UnitsError{"remove", place.string(), "a folder, not ours"});
    if (::unlink(place.c_str()) != 0 && errno != ENOENT) {
        return std::unexpected(UnitsError{"remove", place.string(), reasonOf(errno)});
    }
    return {};
}

} // namespace

std::expected<void, UnitsError> removeDaemonUnits(const SystemRoot& root, const RunSystemctl& run) {
    if (auto unregistered = unregisterUnits(root, run); !unregistered) return unregistered;
    if (root != SystemRoot::system()) return {};
    return run({"stop", std::string(kStoppedDaemonService)});
}

std::expected<void, UnitsError> removePlacedFiles(const SystemRoot& root) {
    for (const auto& place : placedFiles(root)) {
        if (auto removed = removeFile(place); !removed) return removed;
    }
    // Someone else's `mirelund` stays.
    const auto link = commandLink(root);
    std::error_code unread;
    const auto target = fs::read_symlink(link, unread);
    if (!unread && target.lexically_normal().string().starts_with((installedBundle(root) / "").string())) {
        return removeFile(link);
    }
    return {};
}

std::expected<void, UnitsError> removeInstallation(const SystemRoot& root) {
    if (auto removed = removePlacedFiles(root); !removed) return removed;
    const auto bundle = installedBundle(root);
    std::error_code failed;
    const auto status = fs::symlink_status(bundle, failed);
    if (failed || status.type() == fs::file_type::not_found) return {};
    // remove_all removes a link inside the bundle as a link: nothing outside it goes.
    fs::remove_all(bundle, failed);
    if (failed) return std::unexpected(UnitsError{"remove", bundle.string(), failed.message()});
    return {};
}

} // namespace mirelund::platform
