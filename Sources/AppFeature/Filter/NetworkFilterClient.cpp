#include "AppFeature/Filter/NetworkFilterClient.h"

#include "AppFeature/Filter/NetworkFilter.h"

namespace mirelund::app {

namespace {

[[nodiscard]] ErrorObject unimplementedError(std::string_view operation) {
    return {"com.example.mirelund.unimplemented", 0,
            "NetworkFilterClient." + std::string(operation) + " is unimplemented."};
}

NetworkFilterClient::Answer<FilterConfiguration> unknownConfiguration() { co_return FilterConfiguration::unknown; }

// The coroutine body runs only when awaited, and its frame keeps just the view, not the
// characters. Pass text that lives that long, such as the literals used below.
NetworkFilterClient::Answer<void> failing(std::string_view operation) {
    co_return std::unexpected(unimplementedError(operation));
}

} // namespace

NetworkFilterClient NetworkFilterClient::unimplemented(IssueReporter reportIssue) {
    return {
        .configuration =
            [reportIssue] {
                // Reported in the plain lambda, not in the coroutine, so the issue appears on the
                // call even if the answer is never awaited.
                reportIssue(unimplementedIssue("NetworkFilterClient.configuration"));
                return unknownConfiguration();
            },
        .setEnabled =
            [reportIssue](bool) {
                reportIssue(unimplementedIssue("NetworkFilterClient.setEnabled"));
                return failing("setEnabled");
            },
        .remove =
            [reportIssue] {
                reportIssue(unimplementedIssue("NetworkFilterClient.remove"));
                return failing("remove");
            },
        .changes =
            [reportIssue] {
                reportIssue(unimplementedIssue("NetworkFilterClient.changes"));
                return finishedStream<SystemExtensionClient::Signal>();
            },
    };
}

NetworkFilterClient NetworkFilterClient::liveValue(const platform::DependencyValues& values) {
    return NetworkFilter::live(values);
}

} // namespace mirelund::app
