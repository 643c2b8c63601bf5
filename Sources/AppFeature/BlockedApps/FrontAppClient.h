#pragma once

// Blocked-app enforcement's only window on the workspace: the window server's notices as reducer events, the
// running applications on demand as one `listed` event, hiding an application and waiting until it is hidden,
// activating one, and this process's pid. Every app it reports carries the signing and team identifiers that
// the app rules match, read once per process (IdentityCache) from the process's code: an app with a team
// identity reports both, one without a team its signing identifier alone, and one with no identity neither.
// It is named as its installed app is, and only without one by what its windows say.
//
// `hide` asks once and then looks every 10 ms, at most 100 times; an app that is gone or already hidden counts
// as hidden at once. Cancelling the caller does not cut the looks short. Main queue only, but for `ownPID`.

#include "AppFeature/BlockedApps/BlockedApps.h"
#include "AppFeature/BlockedApps/IdentityCache.h"
#include "DaemonClient/Unimplemented.h"
#include "Platform/Dependencies/DependencyValues.h"
#include "Platform/Runtime/AsyncStream.h"
#include "Platform/Runtime/TaskQueue.h"
#include "Platform/WindowServer/WindowServer.h"

#include <boost/asio/awaitable.hpp>

#include <functional>
#include <memory>

namespace mirelund::app {

struct FrontAppClient {
    using Pid = BlockedApps::Pid;

    // A new stream of the workspace's events for as long as it is read; nothing is dropped, nothing comes at
    // the start (the state then is `list`'s).
    std::function<platform::AsyncStream<BlockedApps::Event>()> events;
    // Always a `listed` event.
    std::function<BlockedApps::Event()> list;
    // Whether the app ended up hidden.
    std::function<boost::asio::awaitable<bool>(Pid)> hide;
    std::function<void(Pid)> activate;
    std::function<Pid()> ownPID;

    struct Settings {
        std::shared_ptr<platform::WindowServer> server;
        // When the process with this pid started (its start time in clock ticks since boot); nothing when gone.
        std::function<std::optional<std::uint64_t>(Pid)> launchDate;
        // The code identity of the process; nothing when it has none that can be trusted. May read files.
        std::function<std::optional<platform::SigningIdentity>(Pid)> identityOf;
        // The hide's looks wait on this queue's clock.
        const platform::TaskQueue& clock;
        // The name a person knows the app of an identity by (its installed app's); nothing leaves the name its
        // windows give.
        std::function<std::optional<std::string>(const platform::SigningIdentity&)> nameOf =
            [](const platform::SigningIdentity&) { return std::optional<std::string>(); };
    };
    [[nodiscard]] static FrontAppClient live(Settings settings);
    // Every operation reports itself, then answers as the preview does.
    [[nodiscard]] static FrontAppClient unimplemented(IssueReporter reportIssue);
    // No events, no apps, hides succeed, pid 0.
    [[nodiscard]] static FrontAppClient preview();

    // The program's wiring puts the live form in place; alone, the key reports that it did not.
    using Value = FrontAppClient;
    [[nodiscard]] static FrontAppClient liveValue(const platform::DependencyValues& values) {
        return unimplemented(values.issueReporter());
    }
    [[nodiscard]] static FrontAppClient testValue(const platform::DependencyValues& values) {
        return unimplemented(values.issueReporter());
    }
    [[nodiscard]] static FrontAppClient previewValue(const platform::DependencyValues&) { return preview(); }
};
inline constexpr platform::Dependency<FrontAppClient> frontApp;

} // namespace mirelund::app
