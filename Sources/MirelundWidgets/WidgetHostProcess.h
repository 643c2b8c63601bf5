#pragma once

// The running widget host, once it is the user's one instance: the live environment the host runs in (the
// wall clock and its alarms, the reload doorbell, a page and a browser window for each placed widget, links
// handed to the application), the host itself, the requests of a second launch, and the quit. Built, started
// and torn down on the main queue; it ends the main queue's run when it quits.

#include "MirelundWidgets/WidgetFraming.h"
#include "MirelundWidgets/WidgetHost.h"
#include "Platform/AppHost/BrowserWindows.h"
#include "Platform/Instance/ControlRequest.h"
#include "Platform/Runtime/MainQueue.h"
#include "Platform/Runtime/QuitSignals.h"
#include "Platform/Workspace/ApplicationLauncher.h"

#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace mirelund::platform::ui::web {
class WebHost;
}

namespace mirelund::widget {

struct WidgetHostSettings {
    WidgetPlaces places;
    // The host's own runtime and state folders, the user's alone.
    std::filesystem::path runtimeFolder;
    std::filesystem::path stateFolder;
    // The application's control folder, where widget links go.
    std::filesystem::path applicationFolder;
    std::shared_ptr<platform::LogSink> logSink;
};

class WidgetHostProcess {
public:
    WidgetHostProcess(platform::MainQueue& main, WidgetHostSettings settings);
    ~WidgetHostProcess();
    WidgetHostProcess(const WidgetHostProcess&) = delete;
    WidgetHostProcess& operator=(const WidgetHostProcess&) = delete;

    // On the main queue, once: the host restores its widgets and places `adding` beside them.
    void start(platform::QuitSignals& signals, std::optional<WidgetFamily> adding);
    // A second launch's request, on the main queue: only a link that places a widget is taken.
    void handle(const platform::ControlRequest& request);

private:
    [[nodiscard]] WidgetHostEnvironment environment();
    void openURL(const std::string& url);
    void showWindow(const Placement& placement, const std::string& url, std::function<void()> onClosed);
    [[nodiscard]] std::optional<std::string> servePage(const Placement& placement, platform::ui::ViewHost& scene);
    void stopPage(const Placement& placement);
    // The host, its pages and its windows end while the main queue still runs: a page's web host waits there
    // for its connections to close.
    void quit();

    platform::MainQueue& main_;
    WidgetHostSettings settings_;
    platform::Logger log_;
    std::chrono::steady_clock::time_point started_ = std::chrono::steady_clock::now();
    platform::TaskQueue tasks_;
    platform::DetachedLauncher launcher_;
    platform::BrowserWindows windows_;
    std::shared_ptr<platform::Alarms> alarms_;
    WidgetFraming framing_;
    std::map<Uuid, std::unique_ptr<platform::ui::web::WebHost>> pages_;
    std::unique_ptr<WidgetHost> host_;
};

// The family a "--add" argument or an add link names.
[[nodiscard]] std::optional<WidgetFamily> familyNamed(std::string_view name);
// What a second launch with "--add" hands to the running host.
[[nodiscard]] platform::ControlRequest addRequest(WidgetFamily family);

} // namespace mirelund::widget
