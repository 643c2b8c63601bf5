#include "DaemonClient/PrivateRelayClient.h"

namespace mirelund::app {

PrivateRelayClient PrivateRelayClient::live() { return {[] { return PrivateRelayStatus{}; }}; }

PrivateRelayClient PrivateRelayClient::unimplemented(IssueReporter reportIssue) {
    return {[reportIssue = std::move(reportIssue)] {
        reportIssue(unimplementedIssue("PrivateRelayClient.status"));
        return PrivateRelayStatus{};
    }};
}

PrivateRelayClient PrivateRelayClient::test() { return {[] { return PrivateRelayStatus{}; }}; }

} // namespace mirelund::app
