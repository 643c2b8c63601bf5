#include "AppFeature/Updates/UpdaterClient.h"

#include "DaemonClient/AppBuildKey.h"
#include "DaemonClient/TimeSourceKey.h"

#include <filesystem>
#include <system_error>

namespace mirelund::app {

platform::AsyncStream<UpdaterEvent> endedUpdaterEvents() {
    auto [stream, feed] = platform::makeStream<UpdaterEvent>(1);
    // Finished before it is handed out, so a reader's loop ends at once and does not wait for an
    // event that cannot come.
    feed.finish();
    // A structured binding is not moved implicitly on return, hence the explicit move.
    return std::move(stream);
}

UpdaterClient UpdaterClient::unimplemented(IssueReporter reportIssue) {
    // The issue is composed once, when the client is made, and reported again at every call.
    const auto reporting = [reportIssue](std::string_view operation) {
        return [reportIssue, issue = unimplementedIssue(operation)] { reportIssue(issue); };
    };
    return {
        .start = reporting("UpdaterClient.start"),
        .checkForUpdates = reporting("UpdaterClient.checkForUpdates"),
        .events =
            [report = reporting("UpdaterClient.events")] {
                report();
                return endedUpdaterEvents();
            },
        .automaticallyChecks =
            [report = reporting("UpdaterClient.automaticallyChecks")] {
                report();
                return true;
            },
        .setAutomaticallyChecks = [report = reporting("UpdaterClient.setAutomaticallyChecks")](bool) { report(); },
        .lastCheckDate =
            [report = reporting("UpdaterClient.lastCheckDate")] {
                report();
                return std::optional<Date>();
            },
        .feed =
            [report = reporting("UpdaterClient.feed")] {
                report();
                return UpdateFeed::ours();
            },
    };
}

UpdaterClient UpdaterClient::test(IssueReporter reportIssue) {
    // Three operations keep reporting: `start`, `checkForUpdates` and `setAutomaticallyChecks`. A
    // test that expects one of them has to replace it.
    auto client = unimplemented(std::move(reportIssue));
    client.events = [] { return endedUpdaterEvents(); };
    client.automaticallyChecks = [] { return true; };
    client.lastCheckDate = [] { return std::optional<Date>(); };
    client.feed = [] { return UpdateFeed::ours(); };
    return client;
}

// `now` is captured, so the last check date is the same at every call.
UpdaterClient UpdaterClient::preview(Date now) {
    return {
        .start = [] {},
        .checkForUpdates = [] {},
        .events = [] { return endedUpdaterEvents(); },
        .automaticallyChecks = [] { return true; },
        .setAutomaticallyChecks = [](bool) {},
        .lastCheckDate = [now] { return std::optional<Date>(now - 3600); },
        .feed = [] { return UpdateFeed::ours(); },
    };
}

UpdaterClient UpdaterClient::previewValue(const platform::DependencyValues& values) {
    return preview(values[timeSource]->wallClock());
}

AppVersionKey::Value AppVersionKey::liveValue(const platform::DependencyValues&) {
    std::error_code failure;
    // The overload with an error code does not throw when the link cannot be read; the version is
    // then an empty string.
    const auto executable = std::filesystem::read_symlink("/proc/self/exe", failure);
    return failure ? std::string() : bundleInfoText(executable, "CFBundleShortVersionString");
}

} // namespace mirelund::app
