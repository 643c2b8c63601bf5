/*
 * Runs the application's scenes as web pages in browser windows. Each scene has a view host that
 * renders its content, the web host serves them all, and the browser windows show the addresses.
 * Opening and closing pass through `shown`, which swaps content and counts the dock window, while
 * page reports arrive in `follow`, which updates the host's environment and the popover. Pages
 * have no address until `start` succeeds, so nothing can be opened before that.
 */
#include "MirelundApp/SceneWindows.h"

#include "AppFeature/Shell/AppPreferences.h"
#include "AppFeature/Shell/DockPresence.h"
#include "AppFeature/Window/AppWindow.h"
#include "DaemonClient/TimeSourceKey.h"
#include "MirelundCore/Identities.h"
#include "MirelundCore/Text/Collation.h"
#include "Platform/Preferences/Shared.h"
#include "Platform/Ui/View.h"

#include <fmt/format.h>

#include <chrono>
#include <cmath>
#include <cstdlib>

namespace mirelund::app {
namespace {

using platform::ui::ViewHost;

// Frames are dated by the registry's wall clock, the one every model reads.
[[nodiscard]] ViewHost::Clock liveClock(const platform::DependencyValues& values) {
    // The steady clock drives `now`, so a change of the system's time does not make it jump.
    return {
        .now =
            [] {
                return std::chrono::duration_cast<platform::Duration>(
                    std::chrono::steady_clock::now().time_since_epoch());
            },
        .date = [time = values[timeSource]] { return time->wallClock().sinceReferenceDate; },
    };
}

// The windows counted here towards the dock icon while they are open; the app window's content counts itself.
[[nodiscard]] std::optional<DockPresence::Window> dockWindow(const SceneWindow& scene) {
    if (scene == Scenes::tour) return DockPresence::Window::tour;
    return std::nullopt;
}

// Given to the app window as a function, so the environment is read when the locale is asked for.
[[nodiscard]] std::string windowLocale() {
    return collationLocale(std::getenv("LC_ALL"), std::getenv("LC_TIME"), std::getenv("LANG"));
}

} // namespace

SceneWindows::SceneWindows(Settings settings)
    : settings_(std::move(settings)), log_(settings_.logSink, std::string(AppIdentity::bundleID), "windows") {
    web_ = std::make_unique<platform::ui::web::WebHost>(
        settings_.main, platform::Logger(settings_.logSink, std::string(AppIdentity::bundleID), "web"), settings_.web);
    windowTasks_ = std::make_shared<platform::TaskGroup>(settings_.tasks, log_);
    // The app window's model needs both the shared values and the notification centre. Without
    // either, `appWindow_` stays empty and the scene keeps its plain content.
    if (settings_.shared && settings_.center) {
        auto surroundings = std::make_shared<AppWindowSurroundings>(AppWindowSurroundings{
            .values = settings_.values,
            .sharedValues = *settings_.shared,
            .center = *settings_.center,
            .locale = windowLocale,
            .queue = settings_.tasks,
            .tasks = windowTasks_,
            .makeModel = {},
            .coverage = CoverageSettingsMakers::live(settings_.values),
        });
        // The maker is stored inside the object it points to, so a strong pointer would keep that
        // object alive for ever. The result of `lock` is used unchecked: the maker may be called
        // only while the surroundings exist.
        surroundings->makeModel = [held = std::weak_ptr<AppWindowSurroundings>(surroundings)] {
            return liveAppWindowModel(*held.lock());
        };
        appWindow_ = std::move(surroundings);
    }
    for (const auto& scene : Scenes::all) {
        platform::ui::EnvironmentValues environment;
        // These closures capture `this` and are held by the view hosts, so the hosts must not
        // outlive this object.
        environment.openWindow = [this](const std::string& id) { openByID(id); };
        environment.dismiss = [this, scene] { close(scene); };
        // A copy is kept before the original is moved into the host; `follow` changes this copy
        // and sends it whole.
        environments_.emplace(std::string(scene.id), environment);
        auto host =
            std::make_unique<ViewHost>(settings_.main, settings_.tasks, liveClock(settings_.values),
                                       platform::Logger(settings_.logSink, std::string(AppIdentity::bundleID), "ui"),
                                       std::move(environment), sceneRoot(scene));
        host->start();
        // The popover's window is sized to its content.
        web_->addScene(
            std::string(scene.id), *host, std::string(scene.title),
            [this, scene](const platform::ui::web::PageEnvironment& reported) { follow(scene, reported); },
            scene == Scenes::menuBar ? platform::ui::web::WebHost::Layout::fitsContent
                                     : platform::ui::web::WebHost::Layout::fillsWindow);
        // Moving the pointer does not move the view host itself, so the reference given to the web
        // host stays valid.
        hosts_.emplace(std::string(scene.id), std::move(host));
    }
}

// The popover gets its live content from launch; other scenes start with plain content, and
// `shown` replaces it for some of them while they are open.
platform::ui::Node SceneWindows::sceneRoot(const SceneWindow& scene) {
    if (!settings_.shared) return sceneContent(scene);
    if (scene == Scenes::menuBar) return withCommands(menuBarScene(settings_.values, *settings_.shared));
    return withCommands(sceneContent(scene));
}

// Puts the window command's node in one stack with the content. Roots replaced later must pass
// through here too, or the command would disappear with the old root.
platform::ui::Node SceneWindows::withCommands(platform::ui::Node content) {
    if (!settings_.shared) return content;
    AppWindowCommand command{
        .openWindow = [this](const std::string& id) { openByID(id); },
        .section = platform::Shared<AppSection>(*settings_.shared, appSection),
        .application = settings_.values[application],
    };
    return platform::ui::zstack(platform::ui::Alignment::center(), {std::move(content), command.key()});
}

// An id that matches none of the scenes is ignored without a log line.
void SceneWindows::openByID(std::string_view id) {
    for (const auto& candidate : Scenes::all) {
        if (candidate.id == id) open(candidate);
    }
}

// The web host goes first because it refers to the view hosts; the view hosts go next, and only
// then are the tasks their content may have started cancelled.
SceneWindows::~SceneWindows() {
    web_.reset();
    hosts_.clear();
    windowTasks_->cancel();
}

// A served page has an empty environment and no report callback, so it can neither open nor
// dismiss windows through its environment, and `follow` does not hear of it.
void SceneWindows::serve(std::string id, std::string title, platform::ui::Node content) {
    auto host =
        std::make_unique<ViewHost>(settings_.main, settings_.tasks, liveClock(settings_.values),
                                   platform::Logger(settings_.logSink, std::string(AppIdentity::bundleID), "ui"),
                                   platform::ui::EnvironmentValues{}, withCommands(std::move(content)));
    host->start();
    web_->addScene(id, *host, std::move(title));
    // `id` was copied for the web host above and may be moved only now.
    hosts_.emplace(std::move(id), std::move(host));
}

// The id is appended directly, so the base address has to end with its own slash: the page
// `question` is at the base followed by `question/`.
std::optional<std::string> SceneWindows::pageURL(std::string_view id) const {
    if (!baseURL_) return std::nullopt;
    return *baseURL_ + std::string(id) + "/";
}

// `baseURL_` is set only on success, and its absence is how the other methods know there is
// nothing to show.
std::expected<void, std::string> SceneWindows::start() {
    auto started = web_->start();
    if (!started) return std::unexpected(started.error().describe());
    baseURL_ = std::move(*started);
    return {};
}

// Without `near` the position is left open, and without `size` the scene's own width and height
// are used.
void SceneWindows::open(const SceneWindow& scene, std::optional<platform::WindowPoint> near,
                        std::optional<platform::WindowSize> size) {
    if (!baseURL_) return log_.error(fmt::format("no page to show {}: the view host did not start", scene.id));
    const platform::BrowserWindowRequest request{
        .identifier = std::string(scene.id),
        .url = *baseURL_ + std::string(scene.id) + "/",
        .size = size.value_or(platform::WindowSize{scene.width, scene.height}),
        .position = near,
    };
    auto opened = settings_.windows->open(request, [this, scene] { shown(scene, false); });
    if (!opened) return log_.error(fmt::format("could not open {}: {}", scene.id, opened.error().describe()));
    // Only a newly started window counts as opened. One brought forward was counted already;
    // counting it again would rebuild its content and leave the dock with two openings for one
    // closing.
    if (*opened == platform::WindowOpening::started) shown(scene, true);
    if (*opened == platform::WindowOpening::broughtForward)
        log_.notice(fmt::format("window {} came forward", scene.id));
}

// Does no bookkeeping itself; that is left to the callback given in `open`.
void SceneWindows::close(const SceneWindow& scene) { settings_.windows->close(scene.id); }

// The caller's `closed` goes straight to the browser windows, so `shown` does not run for these
// pages and they do not count towards the dock.
bool SceneWindows::openServed(const SceneWindow& page, std::function<void()> closed) {
    const auto url = pageURL(page.id);
    if (!url) return false;
    const platform::BrowserWindowRequest request{
        .identifier = std::string(page.id),
        .url = *url,
        .size = platform::WindowSize{page.width, page.height},
        .position = std::nullopt,
    };
    const auto opened = settings_.windows->open(request, std::move(closed));
    if (!opened) log_.error(fmt::format("could not open {}: {}", page.id, opened.error().describe()));
    return opened.has_value();
}

// Expects a scene from `Scenes::all`: the constructor made a host for each of those, and the
// lookups below are not checked.
void SceneWindows::shown(const SceneWindow& scene, bool isOpen) {
    // A new popover window has not had the keyboard yet, so focus held by the one before must not
    // count for it.
    if (scene == Scenes::menuBar) menuBarHadFocus_ = false;
    if (scene == Scenes::appWindow && appWindow_) {
        // Going back to plain content on closing lets go of the live content; the surroundings are
        // kept for the next opening.
        hosts_.find(scene.id)->second->setRoot(withCommands(isOpen ? appWindowScene(appWindow_) : sceneContent(scene)));
    }
    // The tour's content, like the app window's, lives only while its window is open.
    if (scene == Scenes::tour && settings_.shared) {
        hosts_.find(scene.id)->second->setRoot(
            withCommands(isOpen ? tourScene(settings_.values, *settings_.shared) : sceneContent(scene)));
    }
    // The popover's reads start with it from launch, and again each time it opens: it appears anew, as a popover
    // does, rather than showing what a session that has since ended left behind.
    if (scene == Scenes::menuBar && isOpen && settings_.shared) {
        // The number gives each opening a different identity, "1" and then "2", so the view is
        // taken as a new one and its state starts afresh.
        const auto opening = std::to_string(++menuBarOpenings_);
        hosts_.find(scene.id)->second->setRoot(
            withCommands(menuBarScene(settings_.values, *settings_.shared)).id(opening));
    }
    log_.notice(fmt::format("window {} {}", scene.id, isOpen ? "opened" : "closed"));
    const auto window = dockWindow(scene);
    if (!window) return;
    const auto presence = settings_.values[dockPresence];
    if (isOpen) presence->opened(*window);
    else presence->closed(*window);
}

void SceneWindows::follow(const SceneWindow& scene, const platform::ui::web::PageEnvironment& reported) {
    // The flag remembers that the popover once had the keyboard, so a window that is still waiting
    // for it can be told from one that has lost it. It is lowered before closing, so later reports
    // from the same page start from a clean state.
    if (closesOnFocusLoss(scene, menuBarHadFocus_, reported.active)) {
        menuBarHadFocus_ = false;
        log_.notice(fmt::format("window {} lost focus", scene.id));
        close(scene);
    } else if (scene == Scenes::menuBar && reported.active) {
        menuBarHadFocus_ = true;
    }
    if (scene == Scenes::menuBar && reported.content) {
        // Rounded up so that a fraction of a pixel is not cut off: content of 319.2 by 480 asks
        // for 320 by 480.
        const platform::WindowSize content{static_cast<int>(std::ceil(reported.content->width)),
                                           static_cast<int>(std::ceil(reported.content->height))};
        // Pages may report again for other reasons, such as a change of focus; only a different
        // size is passed on, so the window is not placed again for nothing.
        if (content != popoverContent_ && settings_.popoverContent) settings_.popoverContent(content);
        popoverContent_ = content;
    }
    auto& environment = environments_.find(scene.id)->second;
    const auto scheme = reported.dark ? platform::ui::ColorScheme::dark : platform::ui::ColorScheme::light;
    // A report that changes none of the three values ends here and spares the host a new
    // environment.
    if (environment.colorScheme == scheme && environment.reduceMotion == reported.reduceMotion &&
        environment.appearsActive == reported.active) {
        return;
    }
    environment.colorScheme = scheme;
    environment.reduceMotion = reported.reduceMotion;
    environment.appearsActive = reported.active;
    // The stored environment still holds the open and dismiss closures, so sending it whole keeps
    // them working.
    hosts_.find(scene.id)->second->setEnvironment(environment);
}

} // namespace mirelund::app
