/*
 * Gets the application into the Applications folder and hands the user over to the copy there.
 * `live()` builds the operations over injected settings, and `liveValue()` fills those from the
 * registry and the process: the copy goes through the services tool, and a running instance is
 * found through the control socket. A successful move yields the path that `relaunch` can then be
 * given. Relaunching brings a running instance forward or launches a new one, and schedules this
 * instance's quit last. The live operations share one read-only settings record.
 */
#include "DaemonClient/AppRelocatorClient.h"

#include "DaemonClient/AppEnvironment.h"
#include "DaemonClient/ApplicationClient.h"
#include "DaemonClient/Bundle.h"
#include "DaemonClient/BundleInstall.h"
#include "MirelundCore/Identities.h"
#include "Platform/Instance/ControlFolder.h"
#include "Platform/Instance/InstanceClient.h"
#include "Platform/Paths/InstalledPlaces.h"
#include "Platform/Paths/SystemPaths.h"
#include "Platform/Services/ServicesToolVerbs.h"
#include "Platform/Services/SystemdServiceManager.h"
#include "Platform/Workspace/ApplicationLauncher.h"

#include <fmt/format.h>

#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <system_error>

namespace mirelund::app {

namespace fs = std::filesystem;

namespace {

// The Applications folder belongs to root: the bundle's own services tool makes the copy there, once an
// administrator has approved it. What is there already is reported without asking anyone.
std::expected<fs::path, RelocationFailure> copyAsAdministrator(const fs::path& bundle,
                                                               const platform::SystemRoot& root) {
    const auto destination = platform::installedBundle(root);
    // The status is taken without following links, so a symbolic link occupies the destination
    // even when its target is gone. Checking before the tool runs means that nobody is asked to
    // approve a copy that could not be made.
    std::error_code error;
    if (fs::symlink_status(destination, error).type() != fs::file_type::not_found) {
        return std::unexpected(RelocationFailure::alreadyInstalled(destination));
    }
    platform::SystemdServiceManager tool({.contents = bundle / "Contents", .root = root});
    const auto moved = tool.runTool(platform::argument(platform::ServicesToolVerb::moveToApplications));
    if (moved) return destination;
    // The domain is compared along with the code, since a code has meaning only within its domain.
    // The tool can still answer that the place is taken when something appeared there after the
    // check above. Other errors keep their description in `failed`.
    const auto& failure = moved.error();
    if (failure.domain == platform::kServiceErrorDomain && failure.code == platform::kServiceNotPermitted) {
        return std::unexpected(RelocationFailure::notPermitted(failure.description));
    }
    if (failure.domain == platform::SystemdServiceManager::kToolErrorDomain &&
        failure.code == platform::kAlreadyInApplications) {
        return std::unexpected(RelocationFailure::alreadyInstalled(destination));
    }
    return std::unexpected(RelocationFailure::failed(failure.description));
}

} // namespace

AppRelocatorClient AppRelocatorClient::live(LiveSettings settings) {
    // Closures that need the settings hold this shared record, so it lives until the last copy of
    // those functions is gone.
    const auto held = std::make_shared<const LiveSettings>(std::move(settings));
    return {
        [held] { return AppLocation::of(held->bundle, held->applicationsFolder); },
        [held] { return held->copy ? held->copy() : BundleInstall::install(held->bundle, held->applicationsFolder); },
        [held](const fs::path& target) {
            // The running instances are asked for anew at each relaunch, so the plan rests on what
            // runs now and not on what ran when the client was built.
            const auto plan = RelaunchPlan::decide(target, held->runningApplications(), held->selfPID);
            if (plan.kind == RelaunchPlan::Kind::activate) {
                held->activate(plan.pid);
                held->quitLater();
                return;
            }
            // The launch comes before the quit: when it fails, the early return leaves this
            // instance running, so the user is not left without the application.
            if (auto launched = held->launch(target); !launched) {
                held->log.error(fmt::format("relaunch: opening {} failed — staying: {}", target.string(),
                                            launched.error().empty() ? "no error" : launched.error()));
                return;
            }
            held->quitLater();
        },
        [](const fs::path& path) {
            // A link counts by itself, dangling or not. A path whose status cannot be read answers
            // false.
            std::error_code error;
            return fs::symlink_status(path, error).type() != fs::file_type::not_found && !error;
        },
    };
}

std::vector<RelaunchPlan::Running> AppRelocatorClient::answeringInstance(const fs::path& controlFolder,
                                                                         const fs::path& ownBundle, pid_t selfPID) {
    const auto pid = platform::askInstance(controlFolder, {platform::ControlRequest::Kind::isRunning, {}});
    if (!pid) return {};
    // With `selfPID` 900, an answer from 900 gives {ownBundle, 900}, while an answer from 812
    // gives {no bundle, 812}. The list therefore holds at most one entry.
    return {{*pid == selfPID ? std::optional(ownBundle) : std::nullopt, *pid}};
}

void AppRelocatorClient::bringForward(const fs::path& controlFolder, const platform::Logger& log) {
    const auto asked = platform::askInstance(controlFolder, {platform::ControlRequest::Kind::comeForward, {}});
    if (!asked) log.error(fmt::format("relaunch: bringing the running copy forward failed: {}", asked.error().reason));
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
    // Kept by reference in `quitLater`, so the queue has to outlive the client and its copies.
    auto& main = values.mainQueue();
    const auto ownBundle = Bundle::main().url;
    // Worked out once, when the client is built: a later change to the environment variable is not
    // seen.
    const auto control = platform::controlFolder(std::getenv(platform::kRuntimeDirectoryVariable.data()));
    const auto log = environment.logger("relocation");
    return live({
        .bundle = ownBundle,
        .applicationsFolder = platform::applicationsFolder(environment.root),
        // Without a runtime folder no instance can answer, and every relaunch opens the copy.
        .runningApplications = [control, ownBundle]() -> std::vector<RelaunchPlan::Running> {
            if (!control) return {};
            return answeringInstance(*control, ownBundle, ::getpid());
        },
        .selfPID = ::getpid(),
        .activate =
            [control, log](pid_t) {
                // The process ID goes unused, because the request reaches whichever instance
                // answers on the control socket.
                if (control) bringForward(*control, log);
            },
        .launch = [](const fs::path& bundle) -> std::expected<void, std::string> {
            // The executable inside the bundle is started, not the bundle folder, so this path has
            // to match the layout of the copy.
            const auto program = bundle / "Contents/MacOS/Mirelund";
            auto launched = platform::DetachedLauncher::launchNow(program, {std::string(relaunchedArgument)});
            if (!launched) return std::unexpected(launched.error().describe());
            return {};
        },
        .quitLater = [&main, terminate = values[application].terminate] { main.post([terminate] { terminate(); }); },
        .log = log,
        .copy = [ownBundle, root = environment.root] { return copyAsAdministrator(ownBundle, root); },
    });
}

} // namespace mirelund::app
