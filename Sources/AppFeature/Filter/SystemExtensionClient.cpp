#include "AppFeature/Filter/SystemExtensionClient.h"

#include "AppFeature/Filter/SystemExtensionRequests.h"

namespace mirelund::app {

namespace {

boost::asio::awaitable<SystemExtensionClient::Copies> unimplementedCopies() {
    co_return std::unexpected(
        ErrorObject{"com.example.mirelund.unimplemented", 0, "SystemExtensionClient.properties is unimplemented."});
}

} // namespace

// Shares its domain with the live client's failed reads and differs by code: kTimedOut, which is
// 1, against 2 for a record that could not be read.
ErrorObject SystemExtensionClient::readTimedOut() {
    return {std::string(SystemExtensionRequests::kErrorDomain), SystemExtensionRequests::kTimedOut,
            "macOS did not answer when asked about the network filter."};
}

SystemExtensionClient SystemExtensionClient::unimplemented(IssueReporter reportIssue) {
    return {
        .submit =
            [reportIssue](FilterRequest::Kind) {
                reportIssue(unimplementedIssue("SystemExtensionClient.submit"));
                return finishedStream<FilterRequest::Event>();
            },
        .properties =
            [reportIssue] {
                reportIssue(unimplementedIssue("SystemExtensionClient.properties"));
                return unimplementedCopies();
            },
        .bundledVersion =
            [reportIssue] {
                reportIssue(unimplementedIssue("SystemExtensionClient.bundledVersion"));
                // Callers cannot tell this from a bundle without a filter; only the reported issue
                // shows the difference.
                return std::optional<std::string>();
            },
        .changes =
            [reportIssue] {
                reportIssue(unimplementedIssue("SystemExtensionClient.changes"));
                return finishedStream<Signal>();
            },
    };
}

SystemExtensionClient SystemExtensionClient::liveValue(const platform::DependencyValues& values) {
    return SystemExtensionRequests::live(values);
}

} // namespace mirelund::app
