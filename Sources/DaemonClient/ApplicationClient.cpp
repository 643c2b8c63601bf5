/*
 * Builds the application's control over itself from an `AppHost` and the main queue. Activity
 * changes travel from a host observer into a stream, with the observer added and removed by work
 * posted to that queue. Quitting, activating and dock changes call the host directly, so their
 * caller must already be on the main queue, while bringing a window forward is posted for a later
 * turn. Settling into the menu bar works in two steps, an activation now and a delayed decision
 * about handing the focus back. The substitutes replace these with reports, quiet actions and
 * finished streams.
 */
#include "DaemonClient/ApplicationClient.h"

#include "DaemonClient/AppHostKey.h"
#include "DaemonClient/LaunchSettling.h"

#include <algorithm>
#include <chrono>
#include <limits>

namespace mirelund::app {

namespace {

using platform::ActivationPolicy;
using Events = platform::AsyncStream<ApplicationClient::Event>;

// How long settling waits before it looks at the windows and decides about the focus.
constexpr auto kHandBackAfter = std::chrono::milliseconds(300);

// The feed is finished before the stream is handed out, so a reader sees the end at once instead
// of waiting for an element.
Events endedEvents() {
    auto [stream, feed] = platform::makeStream<ApplicationClient::Event>(1);
    feed.finish();
    return std::move(stream);
}

std::function<Events()> following(std::shared_ptr<platform::AppHost> host, platform::SerialQueue& main,
                                  platform::ActivationEvent event) {
    return [host = std::move(host), &main, event] {
        // The buffer has no practical limit, so a slow reader still gets one element for each
        // change.
        auto [stream, feed] = platform::makeStream<ApplicationClient::Event>(std::numeric_limits<std::size_t>::max());
        // The host lives on the main queue: the observer is added and removed there.
        auto observation = std::make_shared<platform::HostObservation>();
        // The shared holder exists before the observer does, so the termination handler below can
        // refer to it. On a serial queue the removal is posted after this addition and so runs
        // after it, finding the observation to clear.
        main.post(
            [host, feed, observation, event] { *observation = host->observe(event, [feed] { feed.yield({}); }); });
        feed.onTermination([observation, &main] { main.post([observation] { *observation = {}; }); });
        return std::move(stream);
    };
}

// `operation` is kept as a view, so callers must pass text that outlives the returned function,
// such as a string literal.
std::function<void()> reportingAction(IssueReporter reportIssue, std::string_view operation) {
    return [reportIssue = std::move(reportIssue), operation] { reportIssue(unimplementedIssue(operation)); };
}

} // namespace

ApplicationClient ApplicationClient::live(std::shared_ptr<platform::AppHost> host, platform::SerialQueue& main,
                                          std::function<bool()> wasAskedToOpen) {
    ApplicationClient client;
    client.activations = following(host, main, platform::ActivationEvent::becameActive);
    client.resignations = following(host, main, platform::ActivationEvent::resignedActive);
    client.terminate = [host] { host->terminate(); };
    client.activate = [host] { host->activate(); };
    client.bringForward = [host, &main](std::string windowID) {
        main.post([host, windowID = std::move(windowID)] {
            const auto windows = host->windows();
            // The text may stand anywhere in the identifier: "main" finds "main-window-1". Windows
            // without an identifier are skipped, since the host is told which window to raise by
            // identifier alone.
            const auto found = std::ranges::find_if(windows, [&](const platform::HostWindow& window) {
                return !window.identifier.empty() && window.identifier.find(windowID) != std::string::npos;
            });
            if (found != windows.end()) host->makeKeyAndOrderFront(found->identifier);
        });
    };
    client.setDockVisible = [host](bool visible) {
        // The policy changes before the activation, so the application is already a regular one
        // when it comes to the front.
        host->setActivationPolicy(visible ? ActivationPolicy::regular : ActivationPolicy::accessory);
        if (visible) host->activate();
    };
    // The hand-back's handle is kept by the record, whose copies live as long as the registry.
    auto handBack = std::make_shared<platform::Cancellable>();
    client.settleInMenuBar = [host, &main, wasAskedToOpen = std::move(wasAskedToOpen), handBack] {
        // Read before it is changed below, because the decision to activate depends on the policy
        // the launch began with.
        const auto policy = host->activationPolicy();
        if (policy == ActivationPolicy::regular) return;
        host->setActivationPolicy(ActivationPolicy::accessory);
        if (!LaunchSettling::activates(policy == ActivationPolicy::prohibited, host->isActive())) return;
        // Has to be read before activating: afterwards the application in front could be this one,
        // and the focus would have nowhere to return to.
        const auto front = host->frontmostApplication();
        host->activate();
        *handBack = main.postAfter(kHandBackAfter, [host, front, wasAskedToOpen] {
            const auto windows = host->windows();
            const bool hasWindow = std::ranges::any_of(
                windows, [](const platform::HostWindow& window) { return window.isVisible && window.level == 0; });
            // Evaluated when the delay is over, so a window or an open request that arrived
            // meanwhile counts. Without a remembered application in front, `wasAskedToOpen` is not
            // called at all.
            if (front && LaunchSettling::handsFocusBack(host->isActive(), hasWindow, wasAskedToOpen()))
                host->activateApplication(*front);
        });
    };
    return client;
}

ApplicationClient ApplicationClient::unimplemented(IssueReporter reportIssue) {
    ApplicationClient client;
    client.activations = [reportIssue] {
        reportIssue(unimplementedIssue("ApplicationClient.activations"));
        return endedEvents();
    };
    client.resignations = [reportIssue] {
        reportIssue(unimplementedIssue("ApplicationClient.resignations"));
        return endedEvents();
    };
    client.terminate = reportingAction(reportIssue, "ApplicationClient.terminate");
    client.activate = reportingAction(reportIssue, "ApplicationClient.activate");
    client.bringForward = [reportIssue](std::string) {
        reportIssue(unimplementedIssue("ApplicationClient.bringForward"));
    };
    client.setDockVisible = [reportIssue](bool) {
        reportIssue(unimplementedIssue("ApplicationClient.setDockVisible"));
    };
    client.settleInMenuBar = reportingAction(reportIssue, "ApplicationClient.settleInMenuBar");
    return client;
}

// Starts from the reporting form and silences four operations, so an operation added to
// `unimplemented` reports itself here too until it is overridden.
ApplicationClient ApplicationClient::test(IssueReporter reportIssue) {
    auto client = unimplemented(std::move(reportIssue));
    client.activations = endedEvents;
    client.resignations = endedEvents;
    client.setDockVisible = [](bool) {};
    client.settleInMenuBar = [] {};
    return client;
}

// Filled by position: the two streams, then the five actions in the order of the declaration.
ApplicationClient ApplicationClient::preview() {
    return {endedEvents, endedEvents, [] {}, [] {}, [](std::string) {}, [](bool) {}, [] {}};
}

ApplicationClient ApplicationClient::liveValue(const platform::DependencyValues& values) {
    return live(values[appHost], values.mainQueue(), [] { return false; });
}

} // namespace mirelund::app
