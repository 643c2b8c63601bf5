#pragma once

#include "AppFeature/Blocklists/IconImage.h"
#include "AppFeature/Blocklists/InstalledApp.h"
#include "DaemonClient/Unimplemented.h"
#include "Platform/Dependencies/DependencyValues.h"
#include "Platform/Paths/SystemPaths.h"
#include "Platform/Runtime/SerialQueue.h"

#include <boost/asio/awaitable.hpp>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace mirelund::app {

// The application's one source of the apps installed on the machine and of each app's identity, so that a
// rule names an app as the filter will recognise its processes. An app is a desktop entry: its ID is the
// signing identifier, its Name the name, and its publisher's tag the team (an app whose publisher cannot be
// told is unsigned). Our own bundles carry their identity record. Nothing is thrown or logged.
//
// The live form keeps each app's icon once read, as the desktop's own icon caches do: a search redraws every
// row, and a picture read again would be new bytes the page is sent again. A new scan of the installed apps
// forgets them, so a sheet opened afresh sees a changed theme.
struct AppIdentityClient {
    // Every installed app, then every running bundle of ours, one per signing identifier (the first found
    // wins: the system's entries before the user's, both before a running copy), sorted by name as a file
    // manager sorts names, equal names keeping that order. The scan runs off the caller's queue.
    std::function<boost::asio::awaitable<std::vector<InstalledApp>>()> installedApps;
    // The PNG icon of the installed app with this ID, from its entry's Icon and the icon theme: the first
    // candidate that is a regular file of at most 256 KiB (the most a page shows) starting with PNG's signature.
    std::function<std::optional<IconImage>(std::string signingID)> icon;

    // One desktop entry file (its ID is the file name without ".desktop") or one bundle folder ("<name>.app",
    // named by its identity record). Nothing when neither can be read as an app.
    [[nodiscard]] static std::optional<InstalledApp>
    app(const std::filesystem::path& url, const platform::SystemRoot& root = platform::SystemRoot::system());

    struct Settings {
        platform::SystemRoot root;
        // The user's own application folders, read after the system's.
        std::vector<std::filesystem::path> userApplicationFolders;
        // The data folders the icon theme is searched in, in order.
        std::vector<std::filesystem::path> iconDataFolders;
        // The bundles of ours that run now.
        std::function<std::vector<std::filesystem::path>()> runningBundles;
        // Where scans run.
        platform::SerialQueue& scans;
        // The user's icon theme, looked in before hicolor; empty for none.
        std::string iconTheme;
    };
    [[nodiscard]] static AppIdentityClient live(Settings settings);
    // Both operations report themselves; then no apps and no icon.
    [[nodiscard]] static AppIdentityClient unimplemented(IssueReporter reportIssue);
    // Three sample apps and no icons.
    [[nodiscard]] static AppIdentityClient preview();

    // Live on the system, the user's folders of the environment, and a scanning queue of its own.
    using Value = AppIdentityClient;
    [[nodiscard]] static AppIdentityClient liveValue(const platform::DependencyValues& values);
    [[nodiscard]] static AppIdentityClient testValue(const platform::DependencyValues& values) {
        return unimplemented(values.issueReporter());
    }
    [[nodiscard]] static AppIdentityClient previewValue(const platform::DependencyValues&) { return preview(); }
};
inline constexpr platform::Dependency<AppIdentityClient> appIdentity;

// The apps in the order the client lists them: by name as a file manager sorts names, stable.
void sortByName(std::vector<InstalledApp>& apps);

} // namespace mirelund::app
