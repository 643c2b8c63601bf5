#pragma once

#include "AppFeature/Updates/UpdateFeed.h"
#include "AppFeature/Updates/UpdaterEvent.h"
#include "DaemonClient/Unimplemented.h"
#include "MirelundCore/Date.h"
#include "Platform/Dependencies/DependencyValues.h"
#include "Platform/Runtime/AsyncStream.h"

#include <functional>
#include <optional>
#include <string>

namespace mirelund::app {

// The application's one way to the updater. Every operation returns at once; only `events` yields later. The
// live form's operations other than `events` and `feed` are called on the main queue. Copies share operations.
struct UpdaterClient {
    // Brings the updater into being and lets it start its own schedule of checks; again, nothing more.
    std::function<void()> start;
    // A check now, as one the person asked for.
    std::function<void()> checkForUpdates;
    // A new stream per call, seeing every event sent after it was made.
    std::function<platform::AsyncStream<UpdaterEvent>()> events;
    std::function<bool()> automaticallyChecks;
    std::function<void(bool)> setAutomaticallyChecks;
    std::function<std::optional<Date>()> lastCheckDate;
    std::function<UpdateFeed()> feed;

    // Each operation reports "Unimplemented: 'UpdaterClient.<operation>'", then does nothing or answers a
    // stream that has ended, true, absent, `ours`.
    [[nodiscard]] static UpdaterClient unimplemented(IssueReporter reportIssue);
    // As `unimplemented`, except that `events`, `automaticallyChecks`, `lastCheckDate` and `feed` answer
    // quietly.
    [[nodiscard]] static UpdaterClient test(IssueReporter reportIssue);
    // Quiet; the last check an hour before `now`.
    [[nodiscard]] static UpdaterClient preview(Date now);

    // The key has no live form of its own: the application's entry puts the live updater in place before
    // anything resolves it, and a program that forgot is told so by the unimplemented form.
    using Value = UpdaterClient;
    [[nodiscard]] static UpdaterClient liveValue(const platform::DependencyValues& values) {
        return unimplemented(values.issueReporter());
    }
    [[nodiscard]] static UpdaterClient testValue(const platform::DependencyValues& values) {
        return test(values.issueReporter());
    }
    [[nodiscard]] static UpdaterClient previewValue(const platform::DependencyValues& values);
};
inline constexpr platform::Dependency<UpdaterClient> updater;

// A stream that has already ended: a loop over it returns at once.
[[nodiscard]] platform::AsyncStream<UpdaterEvent> endedUpdaterEvents();

// The application's version text. Live: the bundle's "CFBundleShortVersionString", read once and kept; empty
// when there is none. Test "0.0.0", preview "0.2.0".
struct AppVersionKey {
    using Value = std::string;
    static Value liveValue(const platform::DependencyValues&);
    static Value testValue(const platform::DependencyValues&) { return "0.0.0"; }
    static Value previewValue(const platform::DependencyValues&) { return "0.2.0"; }
};
inline constexpr platform::Dependency<AppVersionKey> appVersion;

} // namespace mirelund::app
