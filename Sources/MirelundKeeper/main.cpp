// MirelundKeeper: keeps the application running while a session blocks apps, and ends once none does. Runs as
// the user; the marker it looks for lies under MIRELUND_ROOT when that names a sandbox folder, and it asks the
// application over its control socket in $XDG_RUNTIME_DIR whether it runs.

#include "MirelundCore/Identities.h"
#include "MirelundCore/Keeper.h"
#include "MirelundCore/ServiceCommandLine.h"
#include "MirelundCore/SystemTimeSource.h"
#include "MirelundKeeper/KeeperAgent.h"
#include "Platform/Instance/ControlFolder.h"
#include "Platform/Instance/InstanceClient.h"
#include "Platform/Log/StderrLogSink.h"
#include "Platform/Paths/SystemPaths.h"
#include "Platform/Paths/UserFolders.h"
#include "Platform/Preferences/PreferencesFile.h"
#include "Platform/Runtime/LiveSerialQueue.h"
#include "Platform/Runtime/MainQueue.h"
#include "Platform/Workspace/ApplicationLauncher.h"
#include "Platform/Workspace/ProcessExitSource.h"

#include <unistd.h>
#include <sysexits.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <optional>
#include <span>
#include <string>
#include <system_error>

namespace {

// A misconfigured sandbox root, as the system's exit codes name it.

} // namespace

int main(int argc, char** argv) {
    using namespace mirelund;
    const ServiceCommandLine commandLine{
        .program = "MirelundKeeper",
        .version = MIRELUND_MARKETING_VERSION,
        .build = MIRELUND_BUILD_NUMBER,
        .summary = "Mirelund's keeper: it opens Mirelund again while a session blocks apps. systemd starts it as the\n"
                   "person's service while such a session runs.\n"};
    if (const auto status = commandLine.answer(std::span(argv + 1, argc - 1))) return *status;
    const auto root = platform::SystemRoot::fromEnvironmentValue(std::getenv(platform::kSystemRootVariable.data()));
    if (!root) {
        std::cerr << "MirelundKeeper: " << root.error().describe() << '\n';
        return EX_CONFIG;
    }
    const auto marker = platform::linuxPath(Keeper::markerPath, *root);
    if (!marker) {
        std::cerr << "MirelundKeeper: " << marker.error().describe() << '\n';
        return EX_CONFIG;
    }
    // The running application is known by its control socket in the user's runtime folder.
    const auto control = platform::controlFolder(std::getenv(platform::kRuntimeDirectoryVariable.data()));
    if (!control) {
        std::cerr << "MirelundKeeper: " << control.error().reason << '\n';
        return EX_CONFIG;
    }
    std::error_code error;
    const auto executable = std::filesystem::read_symlink("/proc/self/exe", error);

    const SystemTimeSource clock;
    platform::MainQueue main;
    platform::DetachedLauncher launcher(std::make_unique<platform::LiveSerialQueue>("launcher"));
    // Without a configuration folder there is no domain to read: every mark reads as absent.
    std::optional<std::filesystem::path> preferences;
    if (auto folders =
            platform::UserFolders::fromEnvironmentValues(std::getenv("XDG_CONFIG_HOME"), std::getenv("HOME"))) {
        if (auto file = platform::preferencesFile(Keeper::appBundleID, *folders)) preferences = std::move(*file);
    }
    const auto logSink = std::make_shared<platform::StderrLogSink>();
    keeper::KeeperAgent agent({
        .mainQueue = main,
        .clock = clock,
        .markerExists =
            [path = *marker] {
                std::error_code ignored;
                return std::filesystem::exists(path, ignored);
            },
        .readAppPreference = [&](std::string_view key) -> std::optional<Json> {
            if (!preferences) return std::nullopt;
            auto domain = platform::readPreferencesFile(*preferences).values;
            auto value = domain.find(key);
            if (value == domain.end()) return std::nullopt;
            return std::move(value->second);
        },
        .runningApplication = [folder = *control, log = platform::Logger(logSink, LogSubsystem::keeper(), "keeper"),
                               said = std::string()]() mutable -> std::optional<pid_t> {
            auto answer = platform::askInstance(folder, {platform::ControlRequest::Kind::isRunning, {}});
            if (answer) {
                said.clear();
                return *answer;
            }
            // A socket that is there but does not serve is worth a line, once for each reason, not every second.
            if (answer.error().kind != platform::InstanceClientError::Kind::notRunning &&
                answer.error().reason != said) {
                said = answer.error().reason;
                log.error("the application did not answer: " + said);
            }
            return std::nullopt;
        },
        .isAlive = platform::processExists,
        .watchExit = [&](pid_t pid,
                         platform::Work onExit) { return platform::watchProcessExit(main, pid, std::move(onExit)); },
        .launcher = launcher,
        .application = keeper::applicationExecutable(executable),
        // Nothing is torn down on the way out: the launcher's thread may be inside a launch.
        .exitProcess =
            [](int status) {
                std::fflush(stderr);
                ::_exit(status);
            },
        .logSink = logSink,
    });
    main.post([&] { agent.start(); });
    main.run();
}
