/*
 * Lists the installed apps and supplies their icons. A listing is posted to the scanning queue and
 * awaited, while an icon is read on the calling thread and kept in a map that both operations
 * reach through one shared record. Asking for a new listing first forgets the kept icons, so they
 * are read afresh. Apps come from desktop entries and from running bundles, and the first one
 * found with a given identifier is the one listed.
 */
#include "AppFeature/Blocklists/AppIdentityClient.h"

#include "MirelundCore/Text/Collation.h"
#include "Platform/AppIdentity/DesktopEntries.h"
#include "Platform/AppIdentity/IconTheme.h"
#include "Platform/AppIdentity/InstalledApps.h"
#include "Platform/CodeSigning/EmbeddedIdentity.h"
#include "Platform/Runtime/LiveSerialQueue.h"
#include "Platform/Runtime/OneShot.h"
#include "Platform/Runtime/UniqueFd.h"
#include "Platform/Workspace/ProcessTableApplications.h"

#include <fcntl.h>

#include <algorithm>
#include <map>
#include <mutex>
#include <cstdlib>
#include <memory>
#include <set>

namespace mirelund::app {

namespace {

namespace fs = std::filesystem;

// The page shows no larger picture; a larger file is passed over for the next candidate.
constexpr std::size_t kMaxIconSize = 256 * 1024;
// Past this many bytes of kept icons they are all forgotten and read again as asked.
constexpr std::size_t kMaxKeptIconBytes = 64 * 1024 * 1024;
// It contains no zero byte, so the view made from the literal covers all of it.
constexpr std::string_view kPngSignature = "\x89PNG\r\n\x1a\n";

// The team alone decides the signature: an entry without one becomes `Unsigned`, which `appChoice`
// refuses.
InstalledApp fromEntry(const platform::InstalledApp& app) {
    InstalledApp::Signature signature = InstalledApp::Unsigned{};
    if (app.team) signature = InstalledApp::Developer{*app.team};
    return {app.entry, app.name, app.bundleID, std::move(signature)};
}

// The first executable, in path order, with a readable identity speaks for the whole bundle. If
// `Contents/MacOS` holds `Agent` and `Chat` and both have one, `Agent` gives the identifier and
// the team. With no such executable there is no app.
std::optional<InstalledApp> fromBundle(const fs::path& bundle) {
    std::error_code error;
    std::vector<fs::path> executables;
    // The error-code overloads turn a missing or unreadable folder into an empty list instead of
    // an exception.
    for (fs::directory_iterator it(bundle / "Contents/MacOS", error), end; !error && it != end; it.increment(error)) {
        if (it->is_regular_file(error)) executables.push_back(it->path());
    }
    // Directory iteration has no fixed order, so without the sort the chosen executable could
    // differ between runs.
    std::sort(executables.begin(), executables.end());
    for (const auto& executable : executables) {
        // Non-blocking, so that a pipe at this path cannot stall the open; close-on-exec keeps the
        // descriptor out of child programs.
        const platform::UniqueFd fd(::open(executable.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
        if (!fd) continue;
        auto identity = platform::readEmbeddedIdentity(fd.get(), executable);
        if (!identity) continue;
        InstalledApp::Signature signature = InstalledApp::Unsigned{};
        if (!identity->team.empty()) signature = InstalledApp::Developer{identity->team};
        // The name is the folder's without its extension: `/opt/Chat.app` is listed as `Chat`.
        return InstalledApp{bundle, bundle.stem().string(), identity->identifier, std::move(signature)};
    }
    return std::nullopt;
}

struct IdentityShared {
    explicit IdentityShared(AppIdentityClient::Settings given) : settings(std::move(given)) {}
    AppIdentityClient::Settings settings;
    // Icons read so far, by signing identifier (none kept as none); `icon` may be called from any thread.
    std::mutex mutex;
    std::map<std::string, std::optional<IconImage>, std::less<>> icons;
    // The sum of the sizes of the pictures in `icons`, where an entry without a picture counts 0.
    // The two change together under `mutex`.
    std::size_t iconBytes = 0;

    void forgetIcons() {
        std::lock_guard lock(mutex);
        icons.clear();
        iconBytes = 0;
    }
};

// An identifier is listed once and its first finder wins, so the order of the steps is the order
// of preference: system folders, user folders, then running bundles. It uses only the settings and
// takes no lock.
std::vector<InstalledApp> scanApps(const AppIdentityClient::Settings& settings) {
    // The content index is not needed for the list; a small cache keeps the scan's memory small.
    platform::ExecutableDigests digests(16);
    const auto installed = platform::InstalledApps::scan(settings.root, digests, settings.userApplicationFolders);
    // The index is by ID; the list keeps the folders' order, system before user.
    std::vector<InstalledApp> apps;
    std::set<std::string> seen;
    // These point into `installed`, which must stay alive and unchanged until the entries are
    // copied out below.
    std::vector<const platform::InstalledApp*> inFolderOrder;
    for (const auto& app : installed.apps()) inFolderOrder.push_back(&app);
    auto folders = platform::systemApplicationFolders(settings.root);
    folders.insert(folders.end(), settings.userApplicationFolders.begin(), settings.userApplicationFolders.end());
    // The position of the first folder that contains the entry. Against `/usr/share/applications`,
    // `/usr/share/applications/a.desktop` is `a.desktop` and matches; against
    // `/usr/local/share/applications` the relative path starts with `..` and does not. An entry in
    // none of the folders gets the folder count and sorts last.
    const auto folderIndex = [&](const fs::path& entry) {
        for (std::size_t index = 0; index < folders.size(); ++index) {
            const auto relative = entry.lexically_relative(folders[index]);
            if (!relative.empty() && *relative.begin() != "..") return index;
        }
        return folders.size();
    };
    // Stable, so entries of the same folder keep the index's order.
    std::stable_sort(inFolderOrder.begin(), inFolderOrder.end(),
                     [&](const auto* a, const auto* b) { return folderIndex(a->entry) < folderIndex(b->entry); });
    for (const auto* app : inFolderOrder) {
        if (seen.insert(app->bundleID).second) apps.push_back(fromEntry(*app));
    }
    if (settings.runningBundles) {
        for (const auto& bundle : settings.runningBundles()) {
            auto app = fromBundle(bundle);
            if (app && seen.insert(app->signingID).second) apps.push_back(std::move(*app));
        }
    }
    // Sorting by name waits until duplicates are settled, because the folder order decides which
    // of them survives.
    sortByName(apps);
    return apps;
}

// The posted closure has its own `shared`, so the settings stay alive for the scan even if the
// waiting coroutine is gone. Its copy of `answer` settles the one awaited here.
boost::asio::awaitable<std::vector<InstalledApp>> scanOff(std::shared_ptr<IdentityShared> shared) {
    shared->forgetIcons();
    platform::OneShot<std::vector<InstalledApp>> answer;
    shared->settings.scans.post([shared, answer] { answer.settle(scanApps(shared->settings)); });
    co_return co_await answer.wait();
}

// Takes no lock, so slow file reads do not hold up callers whose icons are already kept.
std::optional<IconImage> readIcon(const IdentityShared& shared, const std::string& signingID) {
    auto folders = platform::systemApplicationFolders(shared.settings.root);
    folders.insert(folders.end(), shared.settings.userApplicationFolders.begin(),
                   shared.settings.userApplicationFolders.end());
    const auto file = platform::findDesktopEntry(folders, signingID);
    const auto entry = file ? platform::readDesktopEntry(*file) : std::nullopt;
    if (!entry) return std::nullopt;
    for (const auto& candidate :
         platform::iconCandidates(entry->icon, shared.settings.iconDataFolders, shared.settings.iconTheme)) {
        auto bytes = platform::readBoundedFile(candidate, kMaxIconSize);
        // Only the opening bytes are compared, so a candidate in another format is passed over and
        // the next one is tried.
        if (bytes && bytes->starts_with(kPngSignature))
            return IconImage{std::make_shared<const std::string>(std::move(*bytes))};
    }
    return std::nullopt;
}

// Looks under the lock, reads without it, then locks again to store. A missing icon is stored as
// well, so the search is not repeated until the icons are forgotten.
std::optional<IconImage> iconOf(IdentityShared& shared, const std::string& signingID) {
    {
        std::lock_guard lock(shared.mutex);
        if (auto kept = shared.icons.find(signingID); kept != shared.icons.end()) return kept->second;
    }
    auto icon = readIcon(shared, signingID);
    std::lock_guard lock(shared.mutex);
    // Measured now because `try_emplace` below may move the picture out of `icon`.
    const std::size_t size = icon ? icon->bytes->size() : 0;
    // With 100 KiB of room left, a 200 KiB icon empties the map and the count restarts at 200 KiB.
    // Callers that hold an earlier picture keep it, since its bytes are shared.
    if (shared.iconBytes + size > kMaxKeptIconBytes) {
        shared.icons.clear();
        shared.iconBytes = 0;
    }
    // Two threads reading the same icon at once keep the first, so every caller shares one picture.
    const auto [kept, added] = shared.icons.try_emplace(signingID, std::move(icon));
    // Counted only when inserted; a second reader of the same icon would otherwise add its size
    // twice.
    if (added) shared.iconBytes += size;
    return kept->second;
}

boost::asio::awaitable<std::vector<InstalledApp>> noApps() { co_return std::vector<InstalledApp>{}; }

// Includes an app with the `Apple` signature, which neither `fromEntry` nor `fromBundle` produces.
boost::asio::awaitable<std::vector<InstalledApp>> sampleApps() {
    co_return std::vector<InstalledApp>{
        {"/usr/share/applications/org.example.Chat.desktop", "Chat", "org.example.Chat",
         InstalledApp::Developer{"Q1W2E3R4T5"}},
        {"/usr/share/applications/org.example.Mail.desktop", "Mail Plus", "org.example.Mail",
         InstalledApp::Developer{"Z9X8C7V6B5"}},
        {"/System/Applications/Messages.app", "Messages", "com.apple.MobileSMS", InstalledApp::Apple{}},
    };
}

} // namespace

// Stable, so apps whose names compare equal keep the order they came in.
void sortByName(std::vector<InstalledApp>& apps) {
    const NameCollation collation;
    std::stable_sort(apps.begin(), apps.end(), [&](const InstalledApp& a, const InstalledApp& b) {
        return collation.compare(a.name, b.name) < 0;
    });
}

// A `.app` path must be a directory and is read as a bundle; a `.desktop` file is looked up with
// its stem as the identifier, so `org.example.Chat.desktop` is read as `org.example.Chat`. Any
// other path gives nothing.
std::optional<InstalledApp> AppIdentityClient::app(const fs::path& url, const platform::SystemRoot& root) {
    std::error_code error;
    if (url.extension() == ".app" && fs::is_directory(url, error)) return fromBundle(url);
    if (url.extension() != ".desktop") return std::nullopt;
    const auto read = platform::InstalledApps::read(root, url, url.stem().string());
    if (!read) return std::nullopt;
    return fromEntry(*read);
}

AppIdentityClient AppIdentityClient::live(Settings settings) {
    auto shared = std::make_shared<IdentityShared>(std::move(settings));
    return {[shared] { return scanOff(shared); },
            [shared](std::string signingID) { return iconOf(*shared, signingID); }};
}

AppIdentityClient AppIdentityClient::unimplemented(IssueReporter reportIssue) {
    return {[reportIssue] {
                reportIssue(unimplementedIssue("AppIdentityClient.installedApps"));
                return noApps();
            },
            [reportIssue](std::string) -> std::optional<IconImage> {
                reportIssue(unimplementedIssue("AppIdentityClient.icon"));
                return std::nullopt;
            }};
}

AppIdentityClient AppIdentityClient::preview() {
    return {sampleApps, [](std::string) -> std::optional<IconImage> { return std::nullopt; }};
}

// Builds the live settings from the environment. Without a data folder there are no user
// application folders, and icons are sought in the shared folders alone.
AppIdentityClient AppIdentityClient::liveValue(const platform::DependencyValues&) {
    auto root = platform::SystemRoot::system();
    const auto data = platform::xdgBaseFolder(std::getenv("XDG_DATA_HOME"), std::getenv("HOME"), ".local/share");
    std::vector<fs::path> userFolders;
    std::vector<fs::path> iconFolders;
    if (data) {
        userFolders = platform::userApplicationFolders(*data);
        iconFolders = {*data, *data / "flatpak/exports/share"};
    }
    for (const auto* shared : {"/usr/local/share", "/usr/share", "/var/lib/flatpak/exports/share"})
        iconFolders.push_back(root.place(shared));
    // The scanning queue lives as long as the record's copies.
    struct Live {
        platform::LiveSerialQueue scans{"com.example.mirelund.app.installed-apps"};
        platform::ProcessTableApplications processes;
        std::mutex mutex;
    };
    auto live = std::make_shared<Live>();
    // This closure travels in the settings and owns `live`, so the queue handed over beside it
    // lives as long as they do.
    auto running = [live] {
        // The process table is one object shared by all copies of the closure, so its calls are
        // made one at a time.
        std::lock_guard lock(live->mutex);
        return live->processes.runningBundles();
    };
    const auto config = platform::xdgBaseFolder(std::getenv("XDG_CONFIG_HOME"), std::getenv("HOME"), ".config");
    // The theme stays empty when there is no configuration folder or the user's theme cannot be
    // found there.
    auto theme = config ? platform::userIconTheme(*config).value_or("") : std::string();
    return AppIdentityClient::live(
        {root, std::move(userFolders), std::move(iconFolders), running, live->scans, std::move(theme)});
}

} // namespace mirelund::app
