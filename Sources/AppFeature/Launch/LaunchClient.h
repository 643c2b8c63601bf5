#pragma once

#include "AppFeature/Launch/LaunchEvent.h"
#include "DaemonClient/LoginItemClient.h"
#include "DaemonClient/Unimplemented.h"
#include "Platform/AppHost/AppHost.h"
#include "Platform/Dependencies/DependencyValues.h"
#include "Platform/Log/Logger.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace mirelund::app {

// The facts of this process's launch that decide whether it shows the app window. Main queue only; nothing
// here fails: what cannot be read reads as the plainest launch.
//
// - `event` classifies the launch from the command line, the same at both stages: the login item's mark
//   (LoginItemClient::launchArgument) is a login-item open, a "mirelund:" link is another event, anything else
//   a plain open. The live form logs the launch line (LaunchLog) at each call.
// - `isHidden`: the hidden mark (`hiddenArgument`) anywhere on the command line, with which the `mirelund`
//   command starts the application when it is not running.
// - `takeUpdateRelaunch` reads the update-relaunch mark of the application's preferences domain and removes
//   it, so only the first launch after an update sees true. A mark that is not a Boolean reads false and is
//   removed too.
// - `isKept`: the keeper's argument, exactly, anywhere on the command line.
struct LaunchClient {
    std::function<LaunchEvent(LaunchStage)> event;
    std::function<bool()> isHidden;
    std::function<bool()> takeUpdateRelaunch;
    std::function<bool()> isKept;

    static constexpr std::string_view hiddenArgument = "--hidden";

    struct LiveSettings {
        std::vector<std::string> arguments; // after the program's name
        std::shared_ptr<platform::AppHost> host;
        // The application's preferences domain and the lock file its writers take; an empty path (no
        // configuration folder) holds no mark.
        std::filesystem::path preferencesFile;
        std::filesystem::path preferencesLockFile;
        // The process that started this one, and where the kernel names processes.
        int parent = 0;
        std::filesystem::path processTable = "/proc";
        std::function<LoginItemRegistration()> loginItem;
        platform::Logger log;
    };
    [[nodiscard]] static LaunchClient live(LiveSettings settings);
    // Each operation reports itself, then answers `none` or false.
    [[nodiscard]] static LaunchClient unimplemented(IssueReporter reportIssue);
    // A launch that is not a plain open and carries no mark: `none` and false. Also the test form.
    [[nodiscard]] static LaunchClient preview();

    // Live over this process's command line and parent, the user's configuration folder, the registry's app
    // host and login item, and the application's "launch" log.
    using Value = LaunchClient;
    [[nodiscard]] static LaunchClient liveValue(const platform::DependencyValues& values);
    [[nodiscard]] static LaunchClient testValue(const platform::DependencyValues&) { return preview(); }
    [[nodiscard]] static LaunchClient previewValue(const platform::DependencyValues&) { return preview(); }
};
inline constexpr platform::Dependency<LaunchClient> launch;

} // namespace mirelund::app
