/*
 * Builds the updater client out of the registry's services and the application's preferences. The
 * client gets a factory, and each call of it makes an engine around the delegate it is given. That
 * engine asks the person through the shared offer model, installs through the bundle's services
 * tool, and relaunches by starting the installed copy before this one quits. Preferences are read
 * and written when a callback runs, while services such as the time source are resolved once, up
 * front.
 */
#include "MirelundApp/UpdatesWiring.h"

#include "AppFeature/Shell/AppPreferences.h"
#include "AppFeature/Updates/LiveUpdater.h"
#include "AppFeature/Updates/UpdatesModel.h"
#include "DaemonClient/AppBuildKey.h"
#include "DaemonClient/AppEnvironment.h"
#include "DaemonClient/AppRelocatorClient.h"
#include "DaemonClient/ApplicationClient.h"
#include "DaemonClient/Bundle.h"
#include "DaemonClient/TimeSourceKey.h"
#include "Platform/Preferences/Shared.h"
#include "Platform/Runtime/BlockingCall.h"
#include "Platform/Updates/ToolInstall.h"
#include "Platform/Workspace/ApplicationLauncher.h"
#include "Platform/Updates/UpdateBuildSettings.h"

namespace mirelund::app {

namespace {

using platform::Shared;

// An offer no one answers within this long is put off, so a check never waits on a window left open.
constexpr auto kOfferLimit = std::chrono::hours(1);

// A free function, because a coroutine keeps its by-value parameters in its own frame: the offer
// stays alive through the wait even if the lambda that called this is gone.
boost::asio::awaitable<platform::UpdateChoice> offering(std::shared_ptr<UpdateOffer> offer,
                                                        UpdateOffer::Offered offered) {
    co_return co_await offer->ask(std::move(offered), kOfferLimit);
}

// Each callback carries its own copy of a preference handle, so the store holds no values itself
// and outlives the locals here.
[[nodiscard]] platform::UpdaterStore preferencesStore(platform::SharedValues& shared) {
    const Shared automatic(shared, updaterAutomaticallyChecksPreference);
    const Shared last(shared, updaterLastCheckPreference);
    const Shared skipped(shared, updaterSkippedVersionPreference);
    return {
        .automaticallyChecks = [automatic] { return automatic.get(); },
        .setAutomaticallyChecks = [automatic](bool on) { automatic.set(on); },
        .lastCheck = [last] { return last.get(); },
        .setLastCheck = [last](double at) { last.set(at); },
        .skippedVersion = [skipped] { return skipped.get(); },
        .setSkippedVersion = [skipped](std::string version) { skipped.set(std::move(version)); },
    };
}

} // namespace

// `build` is the version the engine is told it runs; `version` only goes into the words of the
// offer.
UpdaterClient liveUpdaterClient(const platform::DependencyValues& values, platform::SharedValues& shared) {
    const Shared feed(shared, feedURLPreference);
    const Shared staging(shared, stagingUpdatesPreference);
    const Shared relaunchMark(shared, updateRelaunchPreference);
    const auto time = values[timeSource];
    const auto app = values[application];
    const auto offerModel = values[updateOffer];
    const auto build = values[appBuild];
    const auto bundle = Bundle::main().url;
    const auto version = values[appVersion];
    const auto log = values[appEnvironment].logger("updates");
    auto& mainQueue = values.mainQueue();
    const auto& main = values.main();
    // The factory runs after this function has returned, so it copies the locals. The main
    // executor, the main queue and the preferences are held by reference and must outlive the
    // client.
    auto engine = [=, &main, &mainQueue, &shared](platform::UpdaterDelegate delegate) {
        // For a bundle at /opt/Mirelund, the two expected paths are /opt/Mirelund and
        // /opt/.Mirelund.previous, a hidden sibling in the same parent folder.
        const platform::ToolInstallSettings tool{
            .tool = bundle / "Contents/MacOS/mirelund-services",
            .expected = {bundle, bundle.parent_path() / ("." + bundle.filename().string() + ".previous")},
        };
        return std::make_shared<platform::Updater>(
            main,
            platform::UpdaterSettings{
                .currentVersion = build,
                .publicKeyBase64 = std::string(platform::updates::kPublicKeyBase64),
                .wallClock = [time] { return time->wallClock().sinceReferenceDate; },
                .delegate = std::move(delegate),
                .userDriver = {.offer =
                                   [offerModel, version](const platform::AppcastItem& item) {
                                       return offering(offerModel, UpdateOffer::words(item, version));
                                   }},
                .store = preferencesStore(shared),
                .install =
                    [tool](platform::UpdatePackage package) {
                        // The work owns a copy of the tool's settings and the package itself, so
                        // nothing it reads depends on the caller's frame.
                        return platform::blockingCall<std::expected<platform::InstalledUpdate, platform::UpdateError>>(
                            [tool, package = std::move(package)] {
                                return platform::installThroughTool(tool, package);
                            });
                    },
                // The new copy waits for this one to quit and then takes over its control socket.
                .relaunch = [quit = app.terminate, &mainQueue](
                                const std::filesystem::path& installed) -> std::expected<void, platform::UpdateError> {
                    // Launching comes before quitting, so a failed launch leaves this copy running
                    // to report the error. The argument makes the new copy wait for the control
                    // socket's holder to end; without it, it would hand over its launch and exit.
                    const auto launched = platform::DetachedLauncher::launchNow(
                        installed / "Contents/MacOS/Mirelund", {std::string(AppRelocatorClient::relaunchedArgument)});
                    if (!launched)
                        return std::unexpected(platform::UpdateError{
                            platform::UpdateError::Code::relaunchFailed,
                            "The update is installed, but Mirelund could not open it. Open Mirelund again."});
                    // Posted instead of called, so quitting is a task of its own on the main queue
                    // and does not run inside this callback.
                    mainQueue.post([quit] { quit(); });
                    return {};
                },
                .log = log,
            });
    };
    // A staging preference that was never set counts as off.
    return LiveUpdater::client({
        .feedOverride = [feed] { return feed.get(); },
        .stagingUpdates = [staging] { return staging.get().value_or(false); },
        .markRelaunch = [relaunchMark] { relaunchMark.set(true); },
        .now = [time] { return time->wallClock(); },
        .activate = app.activate,
        .makeController = std::move(engine),
    });
}

// Both closures keep their own copy of `values`, so the caller's object may go away before the
// loop runs.
std::shared_ptr<UpdatesLoop> updatesLoopOf(const platform::DependencyValues& values) {
    return std::make_shared<UpdatesLoop>([values] { values[updates]->start(); },
                                         [values] { return values[updates]->observe(); });
}

} // namespace mirelund::app
