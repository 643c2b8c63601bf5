#pragma once

#include "DaemonClient/AppLocation.h"
#include "DaemonClient/RelaunchPlan.h"
#include "DaemonClient/RelocationFailure.h"
#include "DaemonClient/Unimplemented.h"
#include "Platform/Dependencies/DependencyValues.h"
#include "Platform/Log/Logger.h"

#include <sys/types.h>

#include <expected>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace mirelund::app {

// Moves the application into the Applications folder and restarts it from there, which onboarding needs before
// the daemon can be registered. Its operations are synchronous and may be called from any thread; it holds no
// state.
struct AppRelocatorClient {
    std::function<AppLocation()> currentLocation;
    // Copies the running bundle into the Applications folder (see BundleInstall) and answers where the copy is.
    std::function<std::expected<std::filesystem::path, RelocationFailure>()> moveToApplications;
    // Hands the user over to the bundle at the path (an instance already running from it, or a new one), and
    // makes this instance quit once that worked; when the new instance cannot be started, logs why and stays.
    std::function<void(const std::filesystem::path& bundle)> relaunch;
    // Whether anything exists at the path.
    std::function<bool(const std::filesystem::path& path)> isInstalled;

    void relaunchAt(const std::filesystem::path& bundle) const { relaunch(bundle); }
    [[nodiscard]] bool isInstalledAt(const std::filesystem::path& path) const { return isInstalled(path); }

    struct LiveSettings {
        std::filesystem::path bundle;
        std::filesystem::path applicationsFolder;
        // The application's running instances, with their bundles where they can be found.
        std::function<std::vector<RelaunchPlan::Running>()> runningApplications;
        pid_t selfPID = 0;
        // Brings a running instance to the front.
        std::function<void(pid_t)> activate;
        // Starts a new instance of the bundle; the error's description when it could not.
        std::function<std::expected<void, std::string>(const std::filesystem::path& bundle)> launch;
        // Quits this instance on a later turn of the main queue, through the normal quit path.
        std::function<void()> quitLater;
        // The "relocation" category.
        platform::Logger log;
        // Makes the copy; without it, BundleInstall into `applicationsFolder` as this user.
        std::function<std::expected<std::filesystem::path, RelocationFailure>()> copy = {};
    };
    // What a copy started by a relaunch is given, so that it waits for this instance to quit and takes over.
    static constexpr std::string_view relaunchedArgument = "--relaunched";
    [[nodiscard]] static AppRelocatorClient live(LiveSettings settings);
    // The live form's view of the user's instance, over its control socket in `controlFolder`: the instance that
    // answers, with `ownBundle` when that is this process (`selfPID`) and no bundle otherwise, since another
    // instance hides its executable; nothing when none answers.
    [[nodiscard]] static std::vector<RelaunchPlan::Running>
    answeringInstance(const std::filesystem::path& controlFolder, const std::filesystem::path& ownBundle,
                      pid_t selfPID);
    // Asks the instance to come forward; logs why at error level when it could not be asked.
    static void bringForward(const std::filesystem::path& controlFolder, const platform::Logger& log);
    // Every operation reports itself; then `inApplications` at the fixture bundle, `failed("unimplemented")`,
    // nothing, and false.
    [[nodiscard]] static AppRelocatorClient unimplemented(IssueReporter reportIssue);
    // As `unimplemented`, but the location answers quietly.
    [[nodiscard]] static AppRelocatorClient test(IssueReporter reportIssue);

    // The fixture bundle the substitutes run from.
    static constexpr std::string_view kFixtureBundle = "/Applications/Mirelund.test-fixture.app";

    // The record is its own registry key: live for the running bundle and the Applications folder under the
    // environment's root.
    using Value = AppRelocatorClient;
    [[nodiscard]] static AppRelocatorClient liveValue(const platform::DependencyValues& values);
    [[nodiscard]] static AppRelocatorClient testValue(const platform::DependencyValues& values) {
        return test(values.issueReporter());
    }
};
inline constexpr platform::Dependency<AppRelocatorClient> appRelocator;

} // namespace mirelund::app
