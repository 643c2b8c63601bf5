#include "DaemonClient/AppRelocatorClient.h"

#include "DaemonClient/AppEnvironment.h"
#include "DaemonClient/ApplicationClient.h"
#include "DaemonClient/Bundle.h"
#include "DaemonClient/BundleInstall.h"
#include "MirelundCore/Identities.h"
#include "Platform/Paths/SystemPaths.h"
#include "Platform/Workspace/ApplicationLauncher.h"
#include "Platform/Workspace/ProcessTableApplications.h"

#include <fmt/format.h>

#include <unistd.h>

#include <memory>
#include <system_error>

namespace mirelund::app {

namespace fs = std::filesystem;

AppRelocatorClient AppRelocatorClient::live(LiveSettings settings) {
    const auto held = std::make_shared<const LiveSettings>(std::move(settings));
    return {
        [held] { return AppLocation::of(held->bundle, held->applicationsFolder); },
        [held] { return BundleInstall::install(held->bundle, held->applicationsFolder); },
        [held](const fs::path& target) {
            const auto plan = RelaunchPlan::decide(target, held->runningApplications(), held->selfPID);
            if (plan.kind == RelaunchPlan::Kind::activate) {
                held->activate(plan.pid);
                held->quitLater();
                return;
            }
            if (auto launched = held->launch(target); !launched) {
                held->log.error(fmt::format("relaunch: opening {} failed — staying: {}", target.string(),
                                            launched.error().empty() ? "no error" : launched.error()));
                return;
            }
            held->quitLater();
        },
        [](const fs::path& path) {
            std::error_code error;
            return fs::symlink_status(path, error).type() != fs::file_type::not_found && !error;
        },
    };
}

AppRelocatorClient AppRelocatorClient::unimplemented(IssueReporter reportIssue) {
    return {
        [reportIssue] {
            reportIssue(unimplementedIssue("AppRelocatorClient.currentLocation"));
            return AppLocation{AppLocation::Kind::inApplications, fs::path(kFixtureBundle)};
        },
        [reportIssue]() -> std::expected<fs::path, RelocationFailure> {
            reportIssue(unimplementedIssue("AppRelocatorClient.moveToApplications"));
            return std::unexpected(RelocationFailure::failed("unimplemented"));
        },
        [reportIssue](const fs::path&) { reportIssue(unimplementedIssue("AppRelocatorClient.relaunch")); },
        [reportIssue](const fs::path&) {
            reportIssue(unimplementedIssue("AppRelocatorClient.isInstalled"));
            return false;
        },
    };
}

AppRelocatorClient AppRelocatorClient::test(IssueReporter reportIssue) {
    auto client = unimplemented(std::move(reportIssue));
    client.currentLocation = [] { return AppLocation{AppLocation::Kind::inApplications, fs::path(kFixtureBundle)}; };
    return client;
}

AppRelocatorClient AppRelocatorClient::liveValue(const platform::DependencyValues& values) {
    const auto environment = values[appEnvironment];
    auto& main = values.mainQueue();
    return live({
        .bundle = Bundle::main().url,
        .applicationsFolder = platform::applicationsFolder(environment.root),
        .runningApplications =
            [] {
                std::vector<RelaunchPlan::Running> running;
                platform::ProcessTableApplications table;
                for (const auto& app : table.withBundleIdentifier(AppIdentity::bundleID)) {
                    if (app.isTerminated) continue;
                    // Our instances make themselves non-dumpable, which hides their executable even from their
                    // own user; such an instance has no bundle to match.
                    std::error_code error;
                    const auto executable =
                        fs::read_symlink(fmt::format("/proc/{}/exe", app.processIdentifier), error);
                    running.emplace_back(error ? std::nullopt : std::optional(Bundle::containing(executable).url),
                                         app.processIdentifier);
                }
                return running;
            },
        .selfPID = ::getpid(),
        // This system has no window of another process to raise; the instance that is there stays as it is.
        .activate = [](pid_t) {},
        .launch = [](const fs::path& bundle) -> std::expected<void, std::string> {
            const auto program = bundle / "Contents/MacOS/Mirelund";
            auto launched = platform::DetachedLauncher::launchNow(program, {});
            if (!launched) return std::unexpected(launched.error().describe());
            return {};
        },
        .quitLater = [&main, terminate = values[application].terminate] { main.post([terminate] { terminate(); }); },
        .log = environment.logger("relocation"),
    });
}

} // namespace mirelund::app
