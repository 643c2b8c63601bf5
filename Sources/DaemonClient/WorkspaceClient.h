#pragma once

#include "DaemonClient/Unimplemented.h"
#include "Platform/AppHost/DesktopOpener.h"
#include "Platform/AppHost/Trash.h"
#include "Platform/Dependencies/DependencyValues.h"
#include "Platform/Log/Logger.h"

#include <boost/asio/awaitable.hpp>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace mirelund::app {

// The application's hands on other applications and on files: starting an app by its ID, moving an item to the
// trash, showing an item's folder. Nothing is thrown; failures are logged under "workspace" ("open: no app for
// <id>", "open: <id> failed: <reason>", "recycle: <path> failed: <reason>"). Callable from any task or thread.
struct WorkspaceClient {
    // Asks for the app's start and returns without waiting for it: a start that fails later is only logged.
    std::function<boost::asio::awaitable<void>(std::string bundleIdentifier)> openApplication;
    // True once the item is in the trash.
    std::function<boost::asio::awaitable<bool>(std::filesystem::path url)> recycle;
    // Opens the folder that holds the item.
    std::function<void(std::filesystem::path url)> reveal;

    struct Settings {
        // Searched in order for the app's desktop entry.
        std::vector<std::filesystem::path> applicationFolders;
        std::shared_ptr<platform::DesktopOpener> opener;
        platform::Trash trash;
        // Where moves to the trash run, off the caller's queue.
        platform::SerialQueue& files;
        platform::Logger log;
    };
    [[nodiscard]] static WorkspaceClient live(Settings settings);
    // Every operation reports itself; the trash then answers false.
    [[nodiscard]] static WorkspaceClient unimplemented(IssueReporter reportIssue);
    // Quiet, and the trash answers false.
    [[nodiscard]] static WorkspaceClient preview();

    // Live on the user's folders of the environment, `xdg-open`, and a queue of its own for the trash.
    using Value = WorkspaceClient;
    [[nodiscard]] static WorkspaceClient liveValue(const platform::DependencyValues& values);
    [[nodiscard]] static WorkspaceClient testValue(const platform::DependencyValues& values) {
        return unimplemented(values.issueReporter());
    }
    [[nodiscard]] static WorkspaceClient previewValue(const platform::DependencyValues&) { return preview(); }
};
inline constexpr platform::Dependency<WorkspaceClient> workspace;

} // namespace mirelund::app
