/*
 * Connects the uninstall's operations to the real system. `liveValue` resolves the clients once
 * into a shared, constant set of parts, and each operation holds a reference to that set, so it
 * stays alive while a call is under way. Assessing and removing the filter are sent to the main
 * queue, while the services tool runs on a thread of its own. The application goes either to the
 * person's Trash or through the root tool, depending on what the person may write to.
 */
#include "AppFeature/Filter/FilterInstaller.h"
#include "AppFeature/Filter/NetworkFilterClient.h"
#include "AppFeature/Filter/SystemExtensionClient.h"
#include "AppFeature/BlockedApps/KeeperAgentClient.h"
#include "AppFeature/Removal/ComponentRemovalClient.h"
#include "AppFeature/Removal/RemovalGuard.h"
#include "AppFeature/Removal/UninstallClient.h"
#include "AppFeature/Removal/UserFilesClient.h"
#include "DaemonClient/AppBuildKey.h"
#include "DaemonClient/AppEnvironment.h"
#include "DaemonClient/AppHostKey.h"
#include "DaemonClient/Bundle.h"
#include "DaemonClient/DaemonScheduleClient.h"
#include "DaemonClient/LoginItemClient.h"
#include "DaemonClient/OnMain.h"
#include "DaemonClient/SessionMonitor.h"
#include "DaemonClient/TimeSourceKey.h"
#include "DaemonClient/UserNotificationClient.h"
#include "DaemonClient/WorkspaceClient.h"
#include "MirelundCore/TimeSource.h"
#include "Platform/AppHost/AppHost.h"
#include "Platform/Paths/InstalledPlaces.h"
#include "Platform/Runtime/BlockingCall.h"
#include "Platform/Services/SystemdServiceManager.h"

#include <unistd.h>

namespace mirelund::app {
namespace {

namespace fs = std::filesystem;
using boost::asio::awaitable;

// Everything the live operations reach, resolved once from the registry that made the client.
struct UninstallLiveParts {
    // Kept beside the resolved clients because the monitor, the time source, the build, the filter
    // installer and the application host are looked up here at the time of each call.
    platform::DependencyValues values;
    ComponentRemovalClient component;
    DaemonScheduleClient schedules;
    NetworkFilterClient network;
    SystemExtensionClient extensions;
    UserNotificationClient notifications;
    LoginItemClient loginItem;
    KeeperAgentClient keeper;
    UserFilesClient files;
    WorkspaceClient workspace;
    fs::path bundle;
    platform::SystemRoot root;
};

// Whether the person could move the bundle out of its folder themselves, as a move to the Trash does.
[[nodiscard]] bool personCanMove(const fs::path& bundle) {
    // Moving a bundle changes the entry in its parent folder, so write access to the bundle alone
    // is not enough. With a writable bundle in a read-only folder this is false, and the root tool
    // takes over.
    return ::access(bundle.c_str(), W_OK) == 0 && ::access(bundle.parent_path().c_str(), W_OK) == 0;
}

// Gone means a definite "no such file". Any other failure, such as a denied permission, counts as
// still there. Links are not followed, so a dangling link at the place counts as there too.
[[nodiscard]] bool stillThere(const fs::path& place) {
    std::error_code unread;
    return fs::symlink_status(place, unread).type() != fs::file_type::not_found ||
           unread != std::errc::no_such_file_or_directory;
}

} // namespace

// Outside the anonymous namespace: a coroutine frame needs types with linkage.
namespace uninstallLiveDetail {

// Belongs on the main queue, as the guard and the session monitor require; `liveValue` sends it
// there.
awaitable<RemovalVerdict> assessOnMain(std::shared_ptr<const UninstallLiveParts> parts) {
    const auto component = parts->component;
    auto snapshot = co_await component.read();
    const auto monitor = parts->values[sessionMonitor];
    // Taken after the awaited read, so the guard compares the snapshot with the time at which it
    // judges it and not with the time the read began.
    const auto now = parts->values[timeSource]->wallClock();
    co_return RemovalGuard::assess(snapshot, *monitor, parts->values[appBuild], now);
}

awaitable<FilterRemoval> removeFilterOnMain(std::shared_ptr<const UninstallLiveParts> parts) {
    const auto installer = parts->values[filterInstaller];
    co_return co_await installer->removeForUninstall();
}

awaitable<bool> filterPresent(std::shared_ptr<const UninstallLiveParts> parts) {
    const auto configuration = co_await parts->network.configuration();
    const auto copies = co_await parts->extensions.properties();
    // A failed read is not proof of absence: it leaves this false, and the answer becomes true.
    const bool noConfiguration = configuration && *configuration == FilterConfiguration::absent;
    const bool noExtension = !copies || copies->empty();
    co_return !(noConfiguration && noExtension);
}

awaitable<DaemonResult<std::vector<Schedule>>> schedules(std::shared_ptr<const UninstallLiveParts> parts) {
    auto stored = co_await parts->schedules.schedules();
    if (!stored) co_return std::unexpected(std::move(stored.error()));
    // Passes on the list alone and drops whatever else the daemon's answer holds.
    co_return std::move(stored->schedules);
}

awaitable<DaemonResult<void>> clearSchedules(std::shared_ptr<const UninstallLiveParts> parts) {
    // Clearing means saving an empty list. The named local lives in the coroutine's frame until
    // the save has finished.
    const std::vector<Schedule> none;
    auto saving = parts->schedules.saveSchedules(none);
    auto stored = co_await std::move(saving);
    if (!stored) co_return std::unexpected(std::move(stored.error()));
    co_return DaemonResult<void>{};
}

// The services tool as root, through pkexec, on a thread of its own; false when it did not finish.
awaitable<bool> runServicesTool(const UninstallLiveParts& parts, std::string verb) {
    // This returns the awaitable without being a coroutine itself, so `parts` is read only during
    // the call. The closure owns copies of the path, the root and the verb, and the thread needs
    // nothing from the caller.
    return platform::blockingCall<bool>(
        [contents = parts.bundle / "Contents", root = parts.root, verb = std::move(verb)] {
            platform::SystemdServiceManager tool({.contents = contents, .root = root});
            return tool.runTool(verb).has_value();
        });
}

// The bundle to the person's Trash when they could move it themselves, after the root tool took what was
// placed beside it; otherwise the root tool removes everything, the bundle included.
awaitable<bool> recycleApp(std::shared_ptr<const UninstallLiveParts> parts) {
    if (personCanMove(parts->bundle)) {
        // The placed files go first, while the bundle that holds the tool's contents is still
        // where it was. The tool's result is dropped, so the move to the Trash is tried even when
        // the person declines the prompt.
        auto removingPlaced = runServicesTool(*parts, "remove-placed");
        (void)co_await std::move(removingPlaced);
        co_return co_await parts->workspace.recycle(parts->bundle);
    }
    auto uninstalling = runServicesTool(*parts, "uninstall");
    (void)co_await std::move(uninstalling);
    // The disk decides, not the tool's result. If the prompt was declined and the bundle is still
    // there, the answer is false.
    co_return !stillThere(parts->bundle);
}

} // namespace uninstallLiveDetail

UninstallClient UninstallClient::liveValue(const platform::DependencyValues& values) {
    using namespace uninstallLiveDetail;
    // Copies `values` as well, so the operations do not depend on the caller's registry staying
    // alive.
    auto parts = std::make_shared<const UninstallLiveParts>(UninstallLiveParts{
        .values = values,
        .component = values[componentRemoval],
        .schedules = values[daemonSchedules],
        .network = values[networkFilter],
        .extensions = values[systemExtension],
        .notifications = values[userNotifications],
        .loginItem = values[loginItem],
        .keeper = values[keeperAgent],
        .files = values[userFiles],
        .workspace = values[workspace],
        .bundle = Bundle::main().url,
        .root = values[appEnvironment].root,
    });
    // Where an operation has no call of its own it is expressed through another: replacing the
    // pending notifications with an empty list clears them.
    return {
        .assess = [parts] { return onMain(parts->values.main(), [parts] { return assessOnMain(parts); }); },
        .schedules = [parts] { return uninstallLiveDetail::schedules(parts); },
        .filterPresent = [parts] { return uninstallLiveDetail::filterPresent(parts); },
        .removeFilter = [parts] { return onMain(parts->values.main(), [parts] { return removeFilterOnMain(parts); }); },
        .filterConfiguration = [parts] { return parts->network.configuration(); },
        .clearSchedules = [parts] { return uninstallLiveDetail::clearSchedules(parts); },
        .removeComponent = [parts] { return parts->component.remove(); },
        .clearNotifications = [parts] { return parts->notifications.replacePending({}); },
        .removeLoginItem =
            [parts] {
                (void)parts->loginItem.unregister();
                // The login item's result is dropped above, so a failure there does not keep the
                // keeper agent registered.
                parts->keeper.unregister();
            },
        .removeUserFiles = [parts] { return parts->files.removeUpdaterLeftovers(); },
        .recycleApp = [parts] { return uninstallLiveDetail::recycleApp(parts); },
        .revealApp = [parts] { parts->workspace.reveal(parts->bundle); },
        .quit = [parts] { parts->values[appHost]->terminate(); },
        .runBlocking = platform::blockingCall<void>,
    };
}

} // namespace mirelund::app
