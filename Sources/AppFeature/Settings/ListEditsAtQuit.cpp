#include "AppFeature/Settings/ListEditsAtQuit.h"

namespace mirelund::app {

namespace {

// Takes what it uses by value: the caller's copy of the record may be gone before the send runs.
boost::asio::awaitable<void> reportedSend(IssueReporter reportIssue, std::function<void()> then) {
    reportIssue(unimplementedIssue("ListEditsAtQuit.send"));
    then();
    co_return;
}

} // namespace

ListEditsAtQuit ListEditsAtQuit::unimplemented(IssueReporter reportIssue) {
    return {
        [reportIssue] {
            reportIssue(unimplementedIssue("ListEditsAtQuit.hasEdits"));
            return false;
        },
        [reportIssue](std::function<void()> then) { return reportedSend(reportIssue, std::move(then)); },
    };
}

} // namespace mirelund::app
