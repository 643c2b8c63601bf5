#pragma once

#include "AppFeature/Filter/FilterStep.h"
#include "DaemonClient/Unimplemented.h"
#include "MirelundCore/ErrorObject.h"
#include "Platform/Dependencies/DependencyValues.h"
#include "Platform/Runtime/AsyncStream.h"

#include <boost/asio/awaitable.hpp>

#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace mirelund::app {

// Everything the application asks of the system about its filter extension, always the filter's bundle
// identifier: an activation or deactivation followed to its end as a stream of answers, the installed copies,
// a signal whenever their state changes, and the version of the filter build inside the application. Its only
// caller is the filter installer. Live form: SystemExtensionRequests.
struct SystemExtensionClient {
    using Signal = std::monostate;
    using Copies = std::expected<std::vector<FilterExtensionProperties>, ErrorObject>;

    // The request is sent when the stream is made; the stream ends after the final answer, and stays open while
    // the request waits for the person's approval.
    std::function<platform::AsyncStream<FilterRequest::Event>(FilterRequest::Kind)> submit;
    // Fails with the read's error, or with `readTimedOut` when the system does not answer in time.
    std::function<boost::asio::awaitable<Copies>()> properties;
    // "1.5/220", or nothing when the application holds no filter build.
    std::function<std::optional<std::string>()> bundledVersion;
    // Never ends by itself.
    std::function<platform::AsyncStream<Signal>()> changes;

    // The error of a properties read that got no answer in time.
    [[nodiscard]] static ErrorObject readTimedOut();

    // Each operation reports "Unimplemented: 'SystemExtensionClient.<operation>'"; the streams come finished,
    // the read fails and there is no bundled version.
    [[nodiscard]] static SystemExtensionClient unimplemented(IssueReporter reportIssue);

    using Value = SystemExtensionClient;
    [[nodiscard]] static SystemExtensionClient liveValue(const platform::DependencyValues& values);
    [[nodiscard]] static SystemExtensionClient testValue(const platform::DependencyValues& values) {
        return unimplemented(values.issueReporter());
    }
};
inline constexpr platform::Dependency<SystemExtensionClient> systemExtension;

// A stream that has ended already.
template <typename T>
[[nodiscard]] platform::AsyncStream<T> finishedStream() {
    auto [stream, feed] = platform::makeStream<T>(1);
    feed.finish();
    return std::move(stream);
}

} // namespace mirelund::app
