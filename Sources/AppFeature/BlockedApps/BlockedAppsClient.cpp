/*
 * Builds the closures behind the block readings and the app icons. The live form puts an observer
 * round a function that builds one reading, and a feed carries each result to the stream's reader.
 * The stream's termination handler holds the observer, so the watching lasts as long as the stream
 * does. The other two forms share a stream that is already finished.
 */
#include "AppFeature/BlockedApps/BlockedAppsClient.h"

#include "AppFeature/Blocklists/BlocklistStore.h"
#include "AppFeature/Shell/AppPreferences.h"
#include "DaemonClient/SessionMonitor.h"
#include "Platform/Observation/Observer.h"
#include "Platform/Preferences/Shared.h"

namespace mirelund::app {
namespace {

platform::AsyncStream<BlockReading> readingsOf(const BlockedAppsClient::Settings& settings) {
    auto [stream, feed] = platform::makeStream<BlockReading>(1);
    auto build = [monitor = settings.monitor, lists = settings.lists,
                  ids = platform::Shared(settings.shared, selectedListIDs),
                  id = platform::Shared(settings.shared, selectedListID)] {
        const auto& session = monitor->session();
        // With no session this returns before touching the lists, the stored choice or the times,
        // so until a session appears only the monitor's session is observed and changes to the
        // rest make no reading.
        if (!session) return BlockReading::read({});
        return BlockReading::read(
            {session, ids.get(), id.get(), lists->lists(), monitor->remaining(), monitor->consumed()});
    };
    // Evaluated at once, then once per turn after any change of what it read.
    auto observer = std::make_shared<platform::Observer>(settings.scheduler, [feed, build] { feed.yield(build()); });
    observer->evaluate();
    // The reader ends the stream on the main queue, where the observer may go.
    feed.onTermination([observer]() mutable { observer.reset(); });
    // A structured binding is not moved implicitly on return, so without std::move this would ask
    // for a copy.
    return std::move(stream);
}

platform::AsyncStream<BlockReading> endedReadings() {
    auto [stream, feed] = platform::makeStream<BlockReading>(1);
    feed.finish();
    return std::move(stream);
}

} // namespace

BlockedAppsClient BlockedAppsClient::live(Settings settings) {
    // Both closures share one Settings, so copies of the client keep the same monitor and lists
    // alive.
    auto kept = std::make_shared<Settings>(std::move(settings));
    return {[kept] { return readingsOf(*kept); },
            [kept](const std::string& signingID) { return kept->icon(signingID); }};
}

BlockedAppsClient BlockedAppsClient::unimplemented(IssueReporter reportIssue) {
    return {[reportIssue] {
                reportIssue(unimplementedIssue("BlockedAppsClient.readings"));
                return endedReadings();
            },
            [reportIssue](const std::string&) -> std::optional<IconImage> {
                reportIssue(unimplementedIssue("BlockedAppsClient.icon"));
                return std::nullopt;
            }};
}

BlockedAppsClient BlockedAppsClient::preview() {
    return {endedReadings, [](const std::string&) -> std::optional<IconImage> { return std::nullopt; }};
}

} // namespace mirelund::app
