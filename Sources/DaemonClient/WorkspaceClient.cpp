/*
 * Starts applications from their desktop entries, moves items to the trash and opens an item's
 * folder, through three functions that share one settings object. In the live form, liveValue
 * builds the launcher, queue and opener and hands them to live, whose closures call openApp,
 * moveToTrash or the opener itself. Work is requested as soon as a function is called, and the
 * returned awaitable only carries the answer. The unimplemented and preview forms fill the same
 * three slots without touching applications or files.
 */
#include "DaemonClient/WorkspaceClient.h"

#include "DaemonClient/AppEnvironment.h"
#include "Platform/AppIdentity/DesktopEntries.h"
#include "Platform/Runtime/LiveSerialQueue.h"
#include "Platform/Runtime/OneShot.h"

#include <fmt/format.h>

#include <cstdlib>

namespace mirelund::app {

namespace {

namespace fs = std::filesystem;

struct WorkspaceShared {
    explicit WorkspaceShared(WorkspaceClient::Settings given) : settings(std::move(given)) {}
    WorkspaceClient::Settings settings;
};

// Ready-made answers for paths with nothing left to wait for: awaiting one finishes at once with
// its fixed result.
boost::asio::awaitable<void> opened() { co_return; }
boost::asio::awaitable<bool> notTrashed() { co_return false; }

// Neither is a coroutine: the work is asked for at the call, and only an answer is awaited.
boost::asio::awaitable<void> openApp(const std::shared_ptr<WorkspaceShared>& shared,
                                     const std::string& bundleIdentifier) {
    const auto& log = shared->settings.log;
    const auto file = platform::findDesktopEntry(shared->settings.applicationFolders, bundleIdentifier);
    const auto entry = file ? platform::readDesktopEntry(*file) : std::nullopt;
    // A missing file, an unreadable entry and an entry with an empty exec all end here. Testing
    // the optional first keeps exec from being read out of nothing.
    if (!entry || entry->exec.empty()) {
        log.error("open: no app for " + bundleIdentifier);
        return opened();
    }
    // A start can fail at the call, through the returned value, or later, through the callback.
    // The callback holds its own copies of the logger and the identifier because it may run after
    // this function's reference parameters are gone.
    auto asked = shared->settings.opener->launchEntry(
        entry->exec, [log, bundleIdentifier](std::expected<pid_t, platform::LaunchError> started) {
            if (!started) log.error(fmt::format("open: {} failed: {}", bundleIdentifier, started.error().describe()));
        });
    if (!asked) log.error(fmt::format("open: {} failed: {}", bundleIdentifier, asked.error().describe()));
    return opened();
}

boost::asio::awaitable<bool> moveToTrash(const std::shared_ptr<WorkspaceShared>& shared, const fs::path& url) {
    platform::OneShot<bool> moved;
    // The job's copy of the shared pointer keeps the settings alive until the move has run, even
    // if the client is dropped meanwhile.
    shared->settings.files.post([shared, url, moved] {
        const auto trashed = shared->settings.trash.moveToTrash(url);
        if (!trashed)
            shared->settings.log.error(fmt::format("recycle: {} failed: {}", url.string(), trashed.error().describe()));
        // Settled on success and failure alike, since the caller awaiting the answer resumes only
        // through this.
        moved.settle(trashed.has_value());
    });
    return moved.wait();
}

} // namespace

WorkspaceClient WorkspaceClient::live(Settings settings) {
    auto shared = std::make_shared<WorkspaceShared>(std::move(settings));
    // Each closure passes its by-value parameter on by reference. That works because the helpers
    // are plain functions that copy what they need before returning; a coroutine would first run
    // after the parameter had died.
    return {
        [shared](std::string bundleIdentifier) { return openApp(shared, bundleIdentifier); },
        [shared](fs::path url) { return moveToTrash(shared, url); },
        [shared](fs::path url) {
            // For /home/u/notes/a.txt this opens /home/u/notes.
            auto asked = shared->settings.opener->openPath(url.parent_path(), [](auto) {});
            if (!asked) shared->settings.log.error("reveal: " + asked.error().describe());
        },
    };
}

WorkspaceClient WorkspaceClient::unimplemented(IssueReporter reportIssue) {
    return {
        [reportIssue](std::string) {
            reportIssue(unimplementedIssue("WorkspaceClient.openApplication"));
            return opened();
        },
        [reportIssue](fs::path) {
            reportIssue(unimplementedIssue("WorkspaceClient.recycle"));
            return notTrashed();
        },
        [reportIssue](fs::path) { reportIssue(unimplementedIssue("WorkspaceClient.reveal")); },
    };
}

WorkspaceClient WorkspaceClient::preview() {
    return {[](std::string) { return opened(); }, [](fs::path) { return notTrashed(); }, [](fs::path) {}};
}

WorkspaceClient WorkspaceClient::liveValue(const platform::DependencyValues& values) {
    const auto environment = values[appEnvironment];
    // The launcher and the trash's queue live as long as the record's copies.
    struct Live {
        platform::DetachedLauncher launcher{
            std::make_unique<platform::LiveSerialQueue>("com.example.mirelund.app.launch")};
        platform::LiveSerialQueue files{"com.example.mirelund.app.trash"};
        // Declared after the launcher because members are initialised in order and this one is
        // built from it.
        platform::DesktopOpener opener{launcher};
    };
    auto live = std::make_shared<Live>();
    const char* dataHome = std::getenv("XDG_DATA_HOME");
    const char* home = std::getenv("HOME");
    auto folders = platform::systemApplicationFolders(environment.root);
    // Without a usable data folder, only the system folders are searched.
    if (const auto data = platform::xdgBaseFolder(dataHome, home, ".local/share")) {
        const auto user = platform::userApplicationFolders(*data);
        folders.insert(folders.end(), user.begin(), user.end());
    }
    auto trash = platform::Trash::homeTrashOf(dataHome, home).value_or(fs::path("/nonexistent/Trash"));
    // The aliasing pointer points at the opener but owns the whole Live object. The queue is
    // passed as a plain reference into that object, so this ownership is what keeps it valid once
    // the local pointer is gone.
    return WorkspaceClient::live({std::move(folders), std::shared_ptr<platform::DesktopOpener>(live, &live->opener),
                                  platform::Trash(std::move(trash)), live->files, environment.logger("workspace")});
}

} // namespace mirelund::app
