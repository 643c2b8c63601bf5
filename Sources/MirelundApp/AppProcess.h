#pragma once

// The running application, once it is the user's one instance: the preferences, the registry with the
// application's own objects in it, the scenes and their windows, the tray item, the control socket's requests,
// the delegate's launch, reopen, link and quit handling, and the lifetime's loops. Built and torn down on the
// main queue.

#include "Platform/Runtime/QuitSignals.h"
#include "MirelundApp/SceneWindows.h"
#include "Platform/AppHost/LiveAppHost.h"
#include "Platform/Clocks/TimeZoneWatch.h"
#include "Platform/Instance/ControlConversation.h"
#include "Platform/Instance/ControlRequest.h"
#include "Platform/Observation/NotificationCenter.h"
#include "Platform/Observation/Observer.h"
#include "Platform/Paths/SystemPaths.h"
#include "Platform/Preferences/PreferencesDomain.h"
#include "Platform/Preferences/SharedValues.h"
#include "Platform/Runtime/MainQueue.h"
#include "Platform/Runtime/TaskGroup.h"
#include "Platform/Tray/StatusItem.h"
#include "Platform/Workspace/ApplicationLauncher.h"

#include <boost/asio/awaitable.hpp>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace mirelund::app {

class MirelundAppDelegate;

struct AppLaunchSettings {
    // After the program's name.
    std::vector<std::string> arguments;
    platform::SystemRoot root;
    std::filesystem::path controlFolder;
    std::shared_ptr<platform::LogSink> logSink;
};

class AppProcess {
public:
    AppProcess(platform::MainQueue& main, AppLaunchSettings settings);
    ~AppProcess();
    AppProcess(const AppProcess&) = delete;
    AppProcess& operator=(const AppProcess&) = delete;

    // On the main queue, once: everything starts, and the launch is decided.
    void start(platform::QuitSignals& signals);
    // A request of a second launch, the keeper or the relocator, on the main queue.
    void handle(const platform::ControlRequest& request);
    // An intent of the `mirelund` command, run as a task of the lifetime; on the main queue.
    void converse(const platform::ControlRequest& request, std::shared_ptr<platform::ControlConversation> conversation);

private:
    void quit();
    // What the host tells of itself reaches the models as notices: activation, clock sets, time-zone changes.
    void postHostNotices();
    void startTray();
    [[nodiscard]] boost::asio::awaitable<void> openOnRequest();
    // Activates the application, opens the app window or brings the open one forward.
    void openAppWindowHere();

    platform::MainQueue& main_;
    AppLaunchSettings settings_;
    platform::Logger log_;
    platform::TaskQueue tasks_;
    platform::DetachedLauncher launcher_;
    std::unique_ptr<platform::PreferencesDomain> preferences_;
    std::unique_ptr<platform::SharedValues> shared_;
    platform::NotificationCenter center_;
    std::shared_ptr<platform::BrowserWindows> windows_;
    std::shared_ptr<platform::LiveAppHost> host_;
    std::optional<platform::DependencyValues> values_;
    std::unique_ptr<SceneWindows> scenes_;
    // Asks a desktop action's question in a window of its own.
    std::shared_ptr<class DesktopQuestion> desktopQuestion_;
    std::unique_ptr<class BlockedAppsWiring> blockedApps_;
    std::unique_ptr<class PopoverPanel> popover_;
    platform::HostObservation activation_;
    platform::Cancellable clockChanges_;
    std::unique_ptr<platform::TimeZoneWatch> timeZones_;
    std::unique_ptr<MirelundAppDelegate> delegate_;
    std::unique_ptr<platform::ObservationScheduler> observation_;
    std::unique_ptr<platform::Observer> trayTitle_;
    std::unique_ptr<platform::StatusItem> tray_;
    platform::TaskGroup loops_;
    bool quitting_ = false;
};

// The "mirelund:" link the program was started with, as the control socket would take it.
[[nodiscard]] std::optional<platform::ControlRequest> launchLink(const std::vector<std::string>& arguments);
// What a second launch hands to the instance: a link it was given, else a plain open; nothing for a launch
// that would not open a window anyway (the login item's, the keeper's, a hidden one).
[[nodiscard]] std::optional<platform::ControlRequest> forwardedRequest(const std::vector<std::string>& arguments);

} // namespace mirelund::app
