#pragma once

// The scenes as a person sees them: each scene's view host served as a page by the web host, and shown in a
// browser window of its own when the application opens it. Closing the window is the scene's close. The app
// window's content exists only while its window is open, and counts towards the dock presence itself; the tour
// window is counted here while it is open. Every scene follows what its page reports of the desktop's colour
// scheme and Reduce Motion and of its window's focus; the menu-bar panel's window closes when it loses focus.

#include "MirelundApp/AppScenes.h"
#include "Platform/AppHost/BrowserWindows.h"
#include "Platform/Dependencies/DependencyValues.h"
#include "Platform/Log/Logger.h"
#include "Platform/Observation/NotificationCenter.h"
#include "Platform/Runtime/TaskGroup.h"
#include "Platform/Runtime/TaskQueue.h"
#include "Platform/Ui/ViewHost.h"
#include "Platform/UiWeb/WebHost.h"

#include <expected>
#include <functional>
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
        // The application's preferences, which the menu-bar panel's model binds; without them the panel is empty.
        platform::SharedValues* shared = nullptr;
        // The application's notification centre, which the app window's schedules post to; without it and the
        // preferences the app window is empty.
        platform::NotificationCenter* center = nullptr;
        // Told the size of the popover's content each time its page reports a new one (bounded by the page's
        // input rules, not yet by any screen).
        std::function<void(platform::WindowSize content)> popoverContent;
    };

    // On the main queue.
    explicit SceneWindows(Settings settings);
    ~SceneWindows();
    SceneWindows(const SceneWindows&) = delete;
    SceneWindows& operator=(const SceneWindows&) = delete;

    // Serves every scene's page; the error says why none can be shown.
    [[nodiscard]] std::expected<void, std::string> start();
    // Opens the scene's window, or brings the open one forward; `near` places it (the panel under the tray
    // item), and `size` sizes it in place of the scene's own size. A scene whose window cannot open is logged.
    void open(const SceneWindow& scene, std::optional<platform::WindowPoint> near = std::nullopt,
              std::optional<platform::WindowSize> size = std::nullopt);
    void close(const SceneWindow& scene);
    // Serves one more page, `id`, showing `content`, which no scene window opens: before `start`.
    void serve(std::string id, std::string title, platform::ui::Node content);
    // The address of a page served here, once started.
    [[nodiscard]] std::optional<std::string> pageURL(std::string_view id) const;
    // Opens the window of `page`, served with `serve`; `closed` runs when it closes. Whether it opened; a
    // window that could not open is logged.
    [[nodiscard]] bool openServed(const SceneWindow& page, std::function<void()> closed);

private:
    // What a scene's host shows from the start.
    [[nodiscard]] platform::ui::Node sceneRoot(const SceneWindow& scene);
    // `content` with the commands every window of the application answers: "Settings…".
    [[nodiscard]] platform::ui::Node withCommands(platform::ui::Node content);
    void openByID(std::string_view id);
    void shown(const SceneWindow& scene, bool isOpen);
    // What the page reports of the desktop's settings and the window's focus becomes the scene's environment.
    void follow(const SceneWindow& scene, const platform::ui::web::PageEnvironment& reported);

    Settings settings_;
    platform::Logger log_;
    std::unique_ptr<platform::ui::web::WebHost> web_;
    std::map<std::string, std::unique_ptr<platform::ui::ViewHost>, std::less<>> hosts_;
    std::map<std::string, platform::ui::EnvironmentValues, std::less<>> environments_;
    // The app window's content is made when its window opens and dropped when it closes, so each opening starts
    // with fresh pane models; its presses' work runs on `windowTasks_` to its end.
    std::shared_ptr<platform::TaskGroup> windowTasks_;
    std::shared_ptr<const AppWindowSurroundings> appWindow_;
    std::optional<std::string> baseURL_;
    // Whether the panel's page reported focus since its window opened.
    bool menuBarHadFocus_ = false;
    std::optional<platform::WindowSize> popoverContent_;
    // Each opening of the popover is a view of its own, so its reads start again with it.
    int menuBarOpenings_ = 0;
};

} // namespace mirelund::app
