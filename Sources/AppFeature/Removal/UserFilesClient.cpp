/*
 * Builds the client's variants as closures. The removing one captures its three paths, and each
 * call edits the preferences file first and then deletes the two cache folders. liveValue works
 * those paths out when the client is made, so a later change to the environment does not reach it.
 * The preferences step drops its outcome, while a folder that stays behind comes back in the
 * returned list.
 */
#include "AppFeature/Removal/UserFilesClient.h"

#include "MirelundCore/Identities.h"
#include "Platform/Paths/SystemPaths.h"
#include "Platform/Paths/UserFolders.h"
#include "Platform/Preferences/PreferencesFile.h"

#include <cstdlib>
#include <system_error>

namespace mirelund::app {
namespace {

namespace fs = std::filesystem;

// Removes the updater's keys; a domain that cannot be read or written keeps them, quietly.
void removeUpdaterKeys(const fs::path& preferences, const fs::path& lock) {
    std::error_code missing;
    // With an error code, exists returns false instead of throwing when the path cannot be
    // examined, so such a file is skipped like an absent one.
    if (!fs::exists(preferences, missing)) return;
    (void)platform::updatePreferencesFile(preferences, lock, [](platform::PreferenceValues& values) {
        std::erase_if(values,
                      [](const auto& entry) { return entry.first.starts_with(UserFilesClient::updaterKeyPrefix); });
    });
}

// The item at `place`, a folder with everything in it; a link is removed as a link, never followed.
[[nodiscard]] bool removeWithoutFollowing(const fs::path& place) {
    std::error_code failed;
    const auto status = fs::symlink_status(place, failed);
    // An absent item counts as removed, whether it shows as this error or only as the not_found
    // type below. After any other error the item may still be there, so it counts as a failure.
    if (failed) return failed == std::errc::no_such_file_or_directory;
    if (status.type() == fs::file_type::not_found) return true;
    // The number of deleted items is ignored: after an error part of the tree may already be gone,
    // and the item still counts as not removed.
    fs::remove_all(place, failed);
    return !failed;
}

// The bundle identifier, then the updater's.
const std::array<std::string, 2>& cacheFolders() {
    static const std::array<std::string, 2> kFolders{std::string(AppIdentity::bundleID),
                                                     std::string(AppIdentity::bundleID) +
                                                         std::string(UserFilesClient::updaterCacheSuffix)};
    return kFolders;
}

} // namespace

UserFilesClient UserFilesClient::removing(fs::path caches, fs::path preferences, fs::path lock) {
    return {[caches = std::move(caches), preferences = std::move(preferences), lock = std::move(lock)] {
        removeUpdaterKeys(preferences, lock);
        std::vector<fs::path> notRemoved;
        for (const auto& name : cacheFolders()) {
            const auto place = caches / name;
            if (!removeWithoutFollowing(place)) notRemoved.push_back(place);
        }
        return notRemoved;
    }};
}

UserFilesClient UserFilesClient::unimplemented(IssueReporter reportIssue) {
    return {[reportIssue] {
        reportIssue(unimplementedIssue("UserFilesClient.removeUpdaterLeftovers"));
        return std::vector<fs::path>{};
    }};
}

UserFilesClient UserFilesClient::preview() {
    return {[] { return std::vector<fs::path>{}; }};
}

UserFilesClient UserFilesClient::liveValue(const platform::DependencyValues&) {
    const char* home = std::getenv("HOME");
    const auto caches = platform::xdgBaseFolder(std::getenv("XDG_CACHE_HOME"), home, ".cache");
    const auto folders = platform::UserFolders::fromEnvironmentValues(std::getenv("XDG_CONFIG_HOME"), home);
    // When the user folders are unknown, both paths carry that error on, so the one check below
    // covers every way of lacking a place.
    const auto preferences =
        folders ? platform::preferencesFile(AppIdentity::bundleID, *folders) : std::unexpected(folders.error());
    const auto lock =
        folders ? platform::preferencesLockFile(AppIdentity::bundleID, *folders) : std::unexpected(folders.error());
    // Without an absolute home nothing of the person's can be found, and nothing is touched.
    if (!caches || !preferences || !lock) return preview();
    return removing(*caches, *preferences, *lock);
}

} // namespace mirelund::app
