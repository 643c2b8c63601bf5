#pragma once

#include "DaemonClient/Unimplemented.h"
#include "Platform/AppHost/AppHost.h"
#include "Platform/Dependencies/DependencyValues.h"
#include "Platform/Runtime/AsyncStream.h"

#include <functional>
#include <memory>
#include <string>
#include <variant>

namespace mirelund::app {

// How the application acts on itself as a running application: it follows its own activity, quits, comes to
// the front, brings a window forward, shows or hides its dock icon, and settles into the menu bar after a launch
// without keeping the focus it took. The actions run on the main queue; the streams may be made anywhere.
// Nothing fails or reports: a window or application that is not there leads to no action.
struct ApplicationClient {
    using Event = std::monostate;

    // Each call gives a new stream with one element each time the application becomes (or stops being) the
    // active application; it never ends by itself, and its end removes its observer.
    std::function<platform::AsyncStream<Event>()> activations;
    std::function<platform::AsyncStream<Event>()> resignations;
    // Quits through the application's own quit path.
    std::function<void()> terminate;
    std::function<void()> activate;
    // On a later turn of the main queue, so that a window just asked for exists: the first window whose
    // identifier contains the text becomes key and comes to the front. It does not activate the application.
    std::function<void(std::string windowID)> bringForward;
    // Regular with a dock icon, and active, when visible; accessory when not.
    std::function<void(bool visible)> setDockVisible;
    // A launch that was prohibited and is inactive is made accessory and activated once, and 0.3 s later hands
    // the focus back to the application that had it, unless a normal window showed, the app window was asked
    // for, or the application is no longer active. A regular application stays as it is.
    std::function<void()> settleInMenuBar;

    // Over `host` on `main`; `wasAskedToOpen` tells whether the app window has been asked for since launch.
    [[nodiscard]] static ApplicationClient live(std::shared_ptr<platform::AppHost> host, platform::SerialQueue& main,
                                                std::function<bool()> wasAskedToOpen);
    // Every operation reports itself; the streams end at once.
    [[nodiscard]] static ApplicationClient unimplemented(IssueReporter reportIssue);
    // Streams that end at once, a quiet dock and settling; the other three report themselves.
    [[nodiscard]] static ApplicationClient test(IssueReporter reportIssue);
    // Streams that end at once and quiet actions.
    [[nodiscard]] static ApplicationClient preview();

    // Live over the process's app host; the host never names another application in front, so the open
    // requests need not be asked.
    using Value = ApplicationClient;
    [[nodiscard]] static ApplicationClient liveValue(const platform::DependencyValues& values);
    [[nodiscard]] static ApplicationClient testValue(const platform::DependencyValues& values) {
        return test(values.issueReporter());
    }
    [[nodiscard]] static ApplicationClient previewValue(const platform::DependencyValues&) { return preview(); }
};
inline constexpr platform::Dependency<ApplicationClient> application;

} // namespace mirelund::app
