#pragma once

// Removes what the updater left in the person's account during the uninstall's leftovers step: its keys in the
// application's preferences domain, and two folders in the person's cache folder (the one named by the
// application's bundle identifier, and the updater's own). The person's lists and other settings stay, as the
// uninstall's confirmation promises.
//
// Every place comes from the user folders the environment names and from the constants below, never from text a
// user controls, and nothing outside those places is touched: a link inside a cache folder is removed as a link,
// never followed. Nothing is thrown or logged: a folder that could not be removed is returned, and the other is
// still tried. Synchronous, keeps no state, any thread.

#include "DaemonClient/Unimplemented.h"
#include "Platform/Dependencies/DependencyValues.h"
#include "Platform/Updates/Updater.h"

#include <array>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace mirelund::app {

struct UserFilesClient {
    std::function<std::vector<std::filesystem::path>()> removeUpdaterLeftovers;

    // The updater's keys in the application's preferences domain begin with this; the updater writes no others.
    static constexpr std::string_view updaterKeyPrefix = platform::kUpdaterKeyPrefix;
    // The updater keeps its own cache in the folder named by the bundle identifier followed by this.
    static constexpr std::string_view updaterCacheSuffix = ".updater";

    // Removes the updater's keys from the domain file `preferences` (under its writers' `lock`), then each of
    // the cache folders inside `caches` that exists.
    [[nodiscard]] static UserFilesClient removing(std::filesystem::path caches, std::filesystem::path preferences,
                                                  std::filesystem::path lock);
    // Reports "Unimplemented: 'UserFilesClient.removeUpdaterLeftovers'" and returns nothing.
    [[nodiscard]] static UserFilesClient unimplemented(IssueReporter reportIssue);
    [[nodiscard]] static UserFilesClient preview();

    using Value = UserFilesClient;
    // `removing` the person's cache folder ($XDG_CACHE_HOME, else ~/.cache) and the application's domain.
    [[nodiscard]] static UserFilesClient liveValue(const platform::DependencyValues& values);
    [[nodiscard]] static UserFilesClient testValue(const platform::DependencyValues& values) {
        return unimplemented(values.issueReporter());
    }
    [[nodiscard]] static UserFilesClient previewValue(const platform::DependencyValues&) { return preview(); }
};
inline constexpr platform::Dependency<UserFilesClient> userFiles;

} // namespace mirelund::app
