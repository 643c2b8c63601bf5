/*
 * Turns events of the whole application into calls on clients resolved once, at construction. The
 * two launch stages share `launchEvents_`: the first appends its event, the second appends its own
 * and judges both together with the launch flags. Quits that must wait and opened links become
 * coroutines in `tasks_`, so the calls that start them return without waiting for the work.
 */
#include "AppFeature/Shell/MirelundAppDelegate.h"

#include "AppFeature/Launch/AppLaunch.h"
#include "DaemonClient/AppEnvironment.h"

namespace mirelund::app {

namespace {

// Holds the meeting point for as long as the quit waits on it.
boost::asio::awaitable<void> sendingListEdits(std::shared_ptr<ListEditsAtQuit> edits, std::function<void()> terminate) {
    co_await edits->send(std::move(terminate));
}

// Takes the reporter by value, so the coroutine's frame holds its own copy and does not depend on
// the lambda that made it.
boost::asio::awaitable<void> droppedLink(IssueReporter reportIssue) {
    reportIssue(unimplementedIssue("WidgetStarter.open"));
    co_return;
}

} // namespace

WidgetStarterOpenKey::Value WidgetStarterOpenKey::liveValue(const platform::DependencyValues& values) {
    return [reportIssue = values.issueReporter()](std::string) { return droppedLink(reportIssue); };
}

// `tasks_` is the last member declared, so it is destroyed first, while the clients and the link
// opener its tasks came from still exist.
MirelundAppDelegate::MirelundAppDelegate(const platform::DependencyValues& values)
    : requests_(values[appOpenRequests]), listEdits_(values[listEditsAtQuit]), application_(values[application]),
      launch_(values[launch]), openLink_(values[widgetStarterOpen]),
      tasks_(values.main(), values[appEnvironment].logger("delegate")) {}

void MirelundAppDelegate::applicationWillFinishLaunching() {
    launchEvents_.push_back(launch_.event(LaunchStage::willFinishLaunching));
}

void MirelundAppDelegate::applicationDidFinishLaunching() {
    launchEvents_.push_back(launch_.event(LaunchStage::didFinishLaunching));
    // Each is asked on every launch, in this order, so the update mark is always consumed.
    const bool isHidden = launch_.isHidden();
    const bool isUpdateRelaunch = launch_.takeUpdateRelaunch();
    const bool isKept = launch_.isKept();
    const AppLaunch facts{launchEvents_, isHidden, isUpdateRelaunch, isKept};
    if (facts.opensWindow()) {
        requests_->send();
    } else {
        application_.settleInMenuBar();
    }
}

bool MirelundAppDelegate::applicationShouldHandleReopen() {
    requests_->send();
    return false;
}

void MirelundAppDelegate::applicationShouldTerminate(std::function<void()> terminate) {
    if (!listEdits_->hasEdits()) {
        terminate();
        return;
    }
    // From here the answer belongs to `send`: `terminate` is moved into the task, and calling it
    // here as well would answer the quit twice.
    tasks_.spawn("quit after list edits", sendingListEdits(listEdits_, std::move(terminate)));
}

void MirelundAppDelegate::applicationOpenURLs(const std::vector<std::string>& urls) {
    // The opener takes its link by value, so each task has its own copy and the caller's vector
    // need not outlive this call.
    for (const auto& url : urls) tasks_.spawn("open link", openLink_(url));
}

} // namespace mirelund::app
