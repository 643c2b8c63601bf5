/*
 * Fills the login item's record of functions in its live, unimplemented and preview forms. The
 * live form starts in liveValue, which works out the autostart folder, the running program and the
 * bundle, and passes them to live, whose functions share one settings record and ask the entry
 * afresh on each call. The records are filled by position, so the lambdas must stay in the order
 * of the header's members; swapping register and unregister would still compile.
 */
#include "DaemonClient/LoginItemClient.h"

#include "DaemonClient/AppEnvironment.h"
#include "DaemonClient/Bundle.h"
#include "DaemonClient/DaemonRegistrar.h"
#include "MirelundCore/Identities.h"
#include "Platform/Paths/UserFolders.h"
#include "Platform/Workspace/ApplicationLauncher.h"

#include <cstdlib>
#include <memory>
#include <system_error>

namespace mirelund::app {

namespace {

constexpr std::string_view kOpener = "/usr/bin/xdg-open";

[[nodiscard]] LoginItemRegistration mapped(platform::AutostartEntry::State state) {
    using State = platform::AutostartEntry::State;
    // There is no default case, so a compiler that warns about unhandled enumerators can point
    // here when a state is added; the return after the switch serves a value outside the four.
    switch (state) {
    case State::absent: return LoginItemRegistration::notRegistered;
    case State::enabled: return LoginItemRegistration::enabled;
    case State::turnedOff: return LoginItemRegistration::requiresApproval;
    case State::broken: return LoginItemRegistration::notFound;
    }
    return LoginItemRegistration::notFound;
}

} // namespace

LoginItemClient LoginItemClient::live(LiveSettings settings) {
    // One const record is shared by the five functions: copying the client copies pointers, and
    // the settings live until the last copied function is gone.
    const auto held = std::make_shared<const LiveSettings>(std::move(settings));
    return {
        [held] { return mapped(held->entry.state()); },
        [held] {
            return DaemonRegistrar::isInApplicationsFolder(
                held->bundle.string(), held->applicationsFolder,
                [](const std::filesystem::path& path) { return std::filesystem::exists(path); });
        },
        [held] { return held->entry.install(); },
        [held] { return held->entry.remove(); },
        [held] { held->openFolder(held->entry.file().parent_path()); },
    };
}

platform::AutostartEntry LoginItemClient::entry(std::filesystem::path autostartFolder,
                                                std::filesystem::path executable) {
    return platform::AutostartEntry(std::move(autostartFolder), std::string(AppIdentity::bundleID),
                                    std::move(executable), {std::string(launchArgument)}, "Mirelund");
}

LoginItemClient LoginItemClient::unimplemented(IssueReporter reportIssue) {
    // The issue is built while the record is being made, so the string_view is not kept; reporting
    // waits for the call. The same issue is reported and carried in the failure, with code 0.
    const auto failing = [reportIssue](std::string_view operation) {
        return [reportIssue, issue = unimplementedIssue(operation)]() -> std::expected<void, Failure> {
            reportIssue(issue);
            return std::unexpected(Failure{"Unimplemented", 0, issue});
        };
    };
    return {
        [reportIssue] {
            reportIssue(unimplementedIssue("LoginItemClient.registration"));
            return LoginItemRegistration::notRegistered;
        },
        [reportIssue] {
            reportIssue(unimplementedIssue("LoginItemClient.isInApplications"));
            return false;
        },
        failing("LoginItemClient.register"),
        failing("LoginItemClient.unregister"),
        [reportIssue] { reportIssue(unimplementedIssue("LoginItemClient.openLoginItems")); },
    };
}

LoginItemClient LoginItemClient::preview() {
    return {
        [] { return LoginItemRegistration::notRegistered; },
        [] { return true; },
        []() -> std::expected<void, Failure> { return {}; },
        []() -> std::expected<void, Failure> { return {}; },
        [] {},
    };
}

LoginItemClient LoginItemClient::liveValue(const platform::DependencyValues& values) {
    const auto environment = values[appEnvironment];
    const auto folders =
        platform::UserFolders::fromEnvironmentValues(std::getenv("XDG_CONFIG_HOME"), std::getenv("HOME"));
    std::error_code failure;
    // The link names the program file this process runs, whatever it was started as. With an error
    // code passed, a failed read gives an empty path instead of an exception.
    const auto executable = std::filesystem::read_symlink("/proc/self/exe", failure);
    // Without a home there is nowhere to keep the entry; reading finds none and writing fails with the reason.
    const auto configHome = folders ? folders->configHome : std::filesystem::path("/nonexistent");
    // With a configHome of /home/user/.config, the entry is kept in /home/user/.config/autostart.
    return live({
        .entry = entry(configHome / "autostart", executable),
        .bundle = Bundle::main().url,
        .applicationsFolder = platform::applicationsFolder(environment.root),
        .openFolder =
            [](const std::filesystem::path& folder) {
                std::error_code made;
                // The folder may not exist before the first registration, so it is made first to
                // give the file manager something to open. An error goes into `made` rather than
                // being thrown, and the opener is started either way.
                std::filesystem::create_directories(folder, made);
                (void)platform::DetachedLauncher::launchNow(std::filesystem::path(kOpener), {folder.string()});
            },
    });
}

} // namespace mirelund::app
