/*
 * Builds the unsupplied form, whose one operation passes its own name to the issue reporter it
 * holds.
 */
#include "DaemonClient/AppShortcutsClient.h"

namespace mirelund::app {

AppShortcutsClient AppShortcutsClient::unimplemented(IssueReporter reportIssue) {
    return {[reportIssue = std::move(reportIssue)] {
        reportIssue(unimplementedIssue("AppShortcutsClient.updateParameters"));
    }};
}

} // namespace mirelund::app
