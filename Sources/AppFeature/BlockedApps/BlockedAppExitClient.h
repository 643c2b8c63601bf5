#pragma once

// Takes the user out of a covered blocked app: hides it, and only once it is hidden closes the cover and
// brings `activate` forward, so the blocked app is never left uncovered in front. Answers whether the app ended
// up hidden; on false nothing else was touched. Main queue only.

#include "AppFeature/BlockedApps/FrontAppClient.h"
#include "AppFeature/BlockedApps/ScreenWindowClient.h"

#include <boost/asio/awaitable.hpp>

#include <functional>
#include <optional>

namespace mirelund::app {

struct BlockedAppExitClient {
    using Pid = BlockedApps::Pid;

    std::function<boost::asio::awaitable<bool>(Pid hide, std::optional<Pid> activate)> dismiss;

    [[nodiscard]] static BlockedAppExitClient live(FrontAppClient frontApp, ScreenWindowClient screenWindow);
    // Reports itself, then answers true.
    [[nodiscard]] static BlockedAppExitClient unimplemented(IssueReporter reportIssue);
    [[nodiscard]] static BlockedAppExitClient preview();

    // Live over the registry's front-app and screen-window clients.
    using Value = BlockedAppExitClient;
    [[nodiscard]] static BlockedAppExitClient liveValue(const platform::DependencyValues& values) {
        return live(values[frontApp], values[screenWindow]);
    }
    [[nodiscard]] static BlockedAppExitClient testValue(const platform::DependencyValues& values) {
        return unimplemented(values.issueReporter());
    }
    [[nodiscard]] static BlockedAppExitClient previewValue(const platform::DependencyValues&) { return preview(); }
};
inline constexpr platform::Dependency<BlockedAppExitClient> blockedAppExit;

} // namespace mirelund::app
