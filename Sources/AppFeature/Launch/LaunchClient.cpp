/*
 * Gathers the facts of this process's launch from its command line, its parent, the preferences
 * file and the application host. `liveValue` collects the inputs once, and `live` wraps them in
 * four closures that share them. Three of these only read and may be called repeatedly; taking the
 * update mark also removes it, so its answer must be kept by whoever asks.
 */
#include "AppFeature/Launch/LaunchClient.h"

#include "Platform/Process/OwnCommandLine.h"

#include "AppFeature/Launch/LaunchLog.h"
#include "DaemonClient/AppEnvironment.h"
#include "DaemonClient/AppHostKey.h"
#include "MirelundCore/Identities.h"
#include "MirelundCore/Keeper.h"
#include "Platform/Paths/UserFolders.h"
#include "Platform/Preferences/PreferencesFile.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdlib>
#include <fstream>
#include <optional>

namespace mirelund::app {

namespace {

constexpr std::string_view kLinkScheme = "mirelund:";
// Room for any name the kernel gives (it keeps 16 bytes).
constexpr std::size_t kProcessNameLimit = 256;
// Far beyond any command line we are started with.
constexpr std::size_t kLaunchCommandLineLimit = 64 * 1024;

// A URL's scheme is case-insensitive.
[[nodiscard]] bool isOurLink(std::string_view argument) {
    // The length test comes first so that a shorter argument fails at once. Only the argument is
    // lowered, so `kLinkScheme` must itself be lower case: "MIRELUND:x" matches, "mirelund"
    // without the colon does not. The cast matters because std::tolower is undefined for negative
    // char values.
    return argument.size() >= kLinkScheme.size() &&
           std::ranges::equal(argument.substr(0, kLinkScheme.size()), kLinkScheme,
                              [](char a, char b) { return std::tolower(static_cast<unsigned char>(a)) == b; });
}

[[nodiscard]] bool hasArgument(const std::vector<std::string>& arguments, std::string_view argument) {
    return std::ranges::find(arguments, argument) != arguments.end();
}

// The login item's mark is tested first and wins over a link on the same command line. Unknown
// arguments, or none, count as a plain open.
[[nodiscard]] LaunchEvent classifiedLaunch(const std::vector<std::string>& arguments) {
    if (hasArgument(arguments, LoginItemClient::launchArgument)) {
        return LaunchEvent::openApplication(LaunchEvent::AsLoginItem::yes);
    }
    if (std::ranges::any_of(arguments, isOurLink)) return LaunchEvent::other();
    return LaunchEvent::openApplication(LaunchEvent::AsLoginItem::no);
}

// Gives nothing when the file can't be opened or read, as when the process has already ended.
[[nodiscard]] std::optional<std::string> kernelProcessName(const std::filesystem::path& processTable, int pid) {
    const auto file = processTable / std::to_string(pid) / "comm";
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    std::array<char, kProcessNameLimit> buffer{};
    const auto count = ::read(fd, buffer.data(), buffer.size());
    ::close(fd);
    if (count <= 0) return std::nullopt;
    std::string_view name(buffer.data(), static_cast<std::size_t>(count));
    // Cuts at the first zero byte if there is one, then drops one closing newline: "sh\n" becomes
    // "sh".
    name = name.substr(0, name.find('\0'));
    if (name.ends_with('\n')) name.remove_suffix(1);
    return std::string(name);
}

// Reads the mark and removes it under the domain's lock; a launch that finds no mark writes nothing.
[[nodiscard]] bool takeLaunchMark(const LaunchClient::LiveSettings& settings, std::string_view key) {
    if (settings.preferencesFile.empty()) return false;
    // This first look is made before the update call, so a launch without the mark never asks for
    // a write.
    const auto before = platform::readPreferencesFile(settings.preferencesFile).values;
    const auto mark = before.find(key);
    if (mark == before.end()) return false;
    // The type is tested first because reading another type as a Boolean would throw.
    const bool marked = mark->second.is_boolean() && mark->second.get<bool>();
    // The key is erased from the values handed to the callback, not from `before`, which is only
    // this function's earlier copy.
    const auto removed =
        platform::updatePreferencesFile(settings.preferencesFile, settings.preferencesLockFile,
                                        [key](platform::PreferenceValues& values) { values.erase(std::string(key)); });
    // A failed removal is only logged; the answer still comes from the value read before it.
    if (!removed) settings.log.error("The update-relaunch mark stays: " + removed.error().describe());
    return marked;
}

// This process's arguments after its name, as the kernel keeps them.
[[nodiscard]] std::vector<std::string> launchArguments() {
    auto words = platform::ownCommandLine(kLaunchCommandLineLimit);
    // The first word is the program's name. The test is needed because erasing from an empty
    // vector is undefined.
    if (!words.empty()) words.erase(words.begin());
    return words;
}

} // namespace

LaunchClient LaunchClient::live(LiveSettings settings) {
    // One constant copy of the settings is shared by the closures, and by copies of the client,
    // and lives as long as any of them.
    const auto held = std::make_shared<const LiveSettings>(std::move(settings));
    return {
        [held](LaunchStage stage) {
            // The arguments are fixed, so the event is the same at each stage, while the host's
            // state and the login item are asked afresh for each log line.
            const auto event = classifiedLaunch(held->arguments);
            LaunchLog::record(held->log, {
                                             .stage = stage,
                                             .event = event,
                                             .sender = held->parent,
                                             .senderName = kernelProcessName(held->processTable, held->parent),
                                             .active = held->host->isActive(),
                                             .hidden = hasArgument(held->arguments, hiddenArgument),
                                             .policy = held->host->activationPolicy(),
                                             .loginItem = static_cast<int>(held->loginItem()),
                                         });
            return event;
        },
        [held] { return hasArgument(held->arguments, hiddenArgument); },
        [held] { return takeLaunchMark(*held, Keeper::updateRelaunchKey); },
        [held] { return hasArgument(held->arguments, Keeper::keptArgument); },
    };
}

// The inner closures keep `operation` as a view, so the names passed to it must outlive the
// client, as string literals do.
LaunchClient LaunchClient::unimplemented(IssueReporter reportIssue) {
    const auto reportingFalse = [reportIssue](std::string_view operation) {
        return [reportIssue, operation] {
            reportIssue(unimplementedIssue(operation));
            return false;
        };
    };
    return {
        [reportIssue](LaunchStage) {
            reportIssue(unimplementedIssue("LaunchClient.event"));
            return LaunchEvent::none();
        },
        reportingFalse("LaunchClient.isHidden"),
        reportingFalse("LaunchClient.takeUpdateRelaunch"),
        reportingFalse("LaunchClient.isKept"),
    };
}

LaunchClient LaunchClient::preview() {
    return {[](LaunchStage) { return LaunchEvent::none(); }, [] { return false; }, [] { return false; },
            [] { return false; }};
}

LaunchClient LaunchClient::liveValue(const platform::DependencyValues& values) {
    const auto folders =
        platform::UserFolders::fromEnvironmentValues(std::getenv("XDG_CONFIG_HOME"), std::getenv("HOME"));
    std::filesystem::path file;
    std::filesystem::path lockFile;
    // Without the user's folders both paths stay empty, and the update mark then reads as false.
    if (folders) {
        file = platform::preferencesFile(AppIdentity::bundleID, *folders).value_or(std::filesystem::path());
        lockFile = platform::preferencesLockFile(AppIdentity::bundleID, *folders).value_or(std::filesystem::path());
    }
    // `processTable` is left out and so keeps its default. The parent's id is taken once here, so
    // a later change of parent doesn't alter what is logged.
    return live({
        .arguments = launchArguments(),
        .host = values[appHost],
        .preferencesFile = std::move(file),
        .preferencesLockFile = std::move(lockFile),
        .parent = static_cast<int>(::getppid()),
        .loginItem = values[loginItem].registration,
        .log = values[appEnvironment].logger("launch"),
    });
}

} // namespace mirelund::app
