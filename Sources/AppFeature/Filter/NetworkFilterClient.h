#pragma once

#include "AppFeature/Filter/SystemExtensionClient.h"
#include "DaemonClient/FilterConfiguration.h"

#include <boost/asio/awaitable.hpp>

#include <expected>
#include <functional>

namespace mirelund::app {

// Reads, switches and removes the content-filter configuration that routes traffic through the filter, and hears
// when it changes. Every operation asks the system afresh; failures are the platform's own errors, unchanged.
// Its only caller is the filter installer. Live form: NetworkFilter.
struct NetworkFilterClient {
    template <typename T>
    using Answer = boost::asio::awaitable<std::expected<T, ErrorObject>>;

    // `absent`, `off` or `on`; never `unknown`.
    std::function<Answer<FilterConfiguration>()> configuration;
    // Saves the configuration switched on (making one when none is saved) or off (keeping it saved).
    std::function<Answer<void>(bool enabled)> setEnabled;
    // Removes the saved configuration; with none saved, succeeds without removing anything.
    std::function<Answer<void>()> remove;
    // Never ends by itself.
    std::function<platform::AsyncStream<SystemExtensionClient::Signal>()> changes;

    // Each operation reports "Unimplemented: 'NetworkFilterClient.<operation>'"; the read answers `unknown`, the
    // switch and the removal fail, the stream comes finished.
    [[nodiscard]] static NetworkFilterClient unimplemented(IssueReporter reportIssue);

    using Value = NetworkFilterClient;
    [[nodiscard]] static NetworkFilterClient liveValue(const platform::DependencyValues& values);
    [[nodiscard]] static NetworkFilterClient testValue(const platform::DependencyValues& values) {
        return unimplemented(values.issueReporter());
    }
};
inline constexpr platform::Dependency<NetworkFilterClient> networkFilter;

} // namespace mirelund::app
