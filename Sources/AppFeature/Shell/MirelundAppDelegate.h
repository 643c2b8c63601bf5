#pragma once

// What the application does when something happens to it as a whole. The program calls each method on the
// main queue:
//
// - At the two launch stages it records how the process was launched. At the second it asks for the app window
//   when the launch was a plain open by the person (AppLaunch::opensWindow), and otherwise settles into the
//   menu bar. The update-relaunch mark is consumed at every launch, whatever else holds the window back.
// - At a reopen (a second launch of the program forwarding a plain open) it asks for the app window, whether
//   or not one is showing.
// - At a quit it answers through `terminate`, exactly once: within the call, or, while the app window holds
//   unsent list edits, once they are sent or 2 s have passed.
// - Each link opened on the application goes to the widget starter in a task of its own, in the order given;
//   the delegate neither filters nor parses them.
// - Closing the last window never quits: the application stays in the menu bar.
//
// Its tasks are its own: destroying the delegate cancels those still running.

#include "AppFeature/Launch/LaunchClient.h"
#include "AppFeature/Launch/LaunchEvent.h"
#include "AppFeature/Window/AppOpenRequests.h"
#include "AppFeature/Shell/ListEditsAtQuit.h"
#include "DaemonClient/ApplicationClient.h"
#include "Platform/Dependencies/DependencyValues.h"
#include "Platform/Runtime/TaskGroup.h"

#include <boost/asio/awaitable.hpp>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace mirelund::app {

// Opens one link on the application: the widget starter's, once it is built. Until then every form of the key
// reports the missing operation and drops the link.
struct WidgetStarterOpenKey {
    using Value = std::function<boost::asio::awaitable<void>(std::string url)>;
    static Value liveValue(const platform::DependencyValues& values);
};
inline constexpr platform::Dependency<WidgetStarterOpenKey> widgetStarterOpen;

class MirelundAppDelegate {
public:
    // Resolves the open requests, list edits, application and launch clients and the link opener from
    // `values`, on the main queue.
    explicit MirelundAppDelegate(const platform::DependencyValues& values);

    void applicationWillFinishLaunching();
    void applicationDidFinishLaunching();
    // False: the open request is all a reopen does.
    bool applicationShouldHandleReopen();
    void applicationShouldTerminate(std::function<void()> terminate);
    void applicationOpenURLs(const std::vector<std::string>& urls);
    [[nodiscard]] bool applicationShouldTerminateAfterLastWindowClosed() const { return false; }

private:
    std::shared_ptr<AppOpenRequests> requests_;
    std::shared_ptr<ListEditsAtQuit> listEdits_;
    ApplicationClient application_;
    LaunchClient launch_;
    WidgetStarterOpenKey::Value openLink_;
    std::vector<LaunchEvent> launchEvents_;
    platform::TaskGroup tasks_;
};

} // namespace mirelund::app
