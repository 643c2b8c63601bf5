#pragma once

// The scenes as a person sees them: each scene's view host served as a page by the web host, and shown in a
// browser window of its own when the application opens it. Closing the window is the scene's close. The app
// window and the tour window count towards the dock presence while they are open.

#include "MirelundApp/AppScenes.h"
#include "Platform/AppHost/BrowserWindows.h"
#include "Platform/Dependencies/DependencyValues.h"
#include "Platform/Log/Logger.h"
#include "Platform/Runtime/TaskQueue.h"
#include "Platform/Ui/ViewHost.h"
#include "Platform/UiWeb/WebHost.h"

#include <expected>
#include <map>
#include <memory>
#include <optional>
#include <string>

namespace mirelund::app {

class SceneWindows {
public:
    struct Settings {
        platform::SerialQueue& main;
        const platform::TaskQueue& tasks;
        std::shared_ptr<platform::BrowserWindows> windows;
        platform::ui::web::WebHostOptions web;
        platform::DependencyValues values;
        std::shared_ptr<platform::LogSink> logSink;
    };

    // On the main queue.
    explicit SceneWindows(Settings settings);
    ~SceneWindows();
    SceneWindows(const SceneWindows&) = delete;
    SceneWindows& operator=(const SceneWindows&) = delete;

    // Serves every scene's page; the error says why none can be shown.
    [[nodiscard]] std::expected<void, std::string> start();
    // Opens the scene's window, or brings the open one forward; `near` places it (the panel under the tray
    // item). A scene whose window cannot open is logged.
    void open(const SceneWindow& scene, std::optional<platform::WindowPoint> near = std::nullopt);
    void close(const SceneWindow& scene);

private:
    void shown(const SceneWindow& scene, bool isOpen);

    Settings settings_;
    platform::Logger log_;
    std::unique_ptr<platform::ui::web::WebHost> web_;
    std::map<std::string, std::unique_ptr<platform::ui::ViewHost>, std::less<>> hosts_;
    std::optional<std::string> baseURL_;
};

} // namespace mirelund::app
