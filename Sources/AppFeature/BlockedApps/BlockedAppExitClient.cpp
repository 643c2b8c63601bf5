/*
 * Builds the dismiss operation in three forms: the live one runs a coroutine over the front-app
 * and window clients, while the other two answer true without hiding anything.
 */
#include "AppFeature/BlockedApps/BlockedAppExitClient.h"

namespace mirelund::app {
namespace {

// Both clients are taken by value, so the coroutine owns its copies while it is suspended waiting
// for the hide.
boost::asio::awaitable<bool> dismissing(FrontAppClient frontApp, ScreenWindowClient screenWindow, BlockedApps::Pid hide,
                                        std::optional<BlockedApps::Pid> activate) {
    const bool hidden = co_await frontApp.hide(hide);
    if (!hidden) co_return false;
    screenWindow.close();
    if (activate) frontApp.activate(*activate);
    co_return true;
}

boost::asio::awaitable<bool> dismissed() { co_return true; }

} // namespace

BlockedAppExitClient BlockedAppExitClient::live(FrontAppClient frontApp, ScreenWindowClient screenWindow) {
    return {[frontApp, screenWindow](Pid hide, std::optional<Pid> activate) {
        return dismissing(frontApp, screenWindow, hide, activate);
    }};
}

BlockedAppExitClient BlockedAppExitClient::unimplemented(IssueReporter reportIssue) {
    return {[reportIssue](Pid, std::optional<Pid>) {
        // This runs as soon as dismiss is called, even if the returned awaitable is never awaited.
        reportIssue(unimplementedIssue("BlockedAppExitClient.dismiss"));
        return dismissed();
    }};
}

BlockedAppExitClient BlockedAppExitClient::preview() {
    return {[](Pid, std::optional<Pid>) { return dismissed(); }};
}

} // namespace mirelund::app
