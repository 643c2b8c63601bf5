/*
 * Builds the live environment that a WidgetHost runs in and answers its callbacks with browser
 * windows, web pages, links and alarms. start() creates the host from environment(), whose
 * callbacks capture `this`, so the host must not outlive this object. A placement is tied to its
 * page by its id in pages_, and to its window by the name windowName() derives from that same id.
 * Requests from a second launch reach handle(), which acts on them only while the host exists.
 * quit() saves the positions, drops the host and only then stops the main queue.
 */
#include "MirelundWidgets/WidgetHostProcess.h"

#include "MirelundCore/Identities.h"
#include "MirelundCore/Text/Collation.h"
#include "MirelundCore/Text/PlatformWords.h"
#include "Platform/AppHost/BrowserLaunch.h"
#include "Platform/AppHost/X11Desktop.h"
#include "Platform/Clocks/TimerFdAlarms.h"
#include "Platform/Doorbell/Doorbells.h"
#include "Platform/Instance/InstanceClient.h"
#include "Platform/Runtime/LiveSerialQueue.h"
#include "Platform/UiWeb/WebHost.h"

#include <cstdlib>

namespace mirelund::widget {
namespace ui = platform::ui;
namespace {

// The host's own requests travel as links on its own control socket.
constexpr std::string_view kAddLink = "mirelund://add-widget?family=";

[[nodiscard]] platform::Logger hostLogger(const std::shared_ptr<platform::LogSink>& sink, std::string category) {
    return {sink, std::string(WidgetIdentity::bundleID), std::move(category)};
}

// Resolves the link to the real binary, so the folders beside it are found whatever working
// directory or symbolic link the host was started from.
[[nodiscard]] std::filesystem::path ownFolder() { return std::filesystem::canonical("/proc/self/exe").parent_path(); }

[[nodiscard]] Date wallClockNow() {
    return Date::fromUnixSeconds(
        std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count());
}

// How the widgets are drawn: in full colour on their ink, or tinted as the desktop asks.
[[nodiscard]] WidgetRenderingMode renderingMode() {
    // The null check comes first because a string_view must not be built from a null pointer. An
    // unset variable and an unknown word both end in full colour.
    const char* value = std::getenv("MIRELUND_WIDGET_RENDERING");
    const std::string_view mode = value ? value : "";
    if (mode == "accented") return WidgetRenderingMode::accented;
    if (mode == "vibrant") return WidgetRenderingMode::vibrant;
    return WidgetRenderingMode::fullColor;
}

// The scheme MIRELUND_WIDGET_SCHEME forces ("light" or "dark"); otherwise the desktop's, as the pages report it.
[[nodiscard]] std::optional<ui::ColorScheme> forcedScheme() {
    // Any value other than exactly "dark" counts as light, an empty one included; only an unset
    // variable gives nullopt.
    const char* scheme = std::getenv("MIRELUND_WIDGET_SCHEME");
    if (!scheme) return std::nullopt;
    return std::string_view(scheme) == "dark" ? ui::ColorScheme::dark : ui::ColorScheme::light;
}

[[nodiscard]] platform::BrowserWindowsOptions browserOptions() {
    platform::BrowserWindowsOptions options;
    options.browser = platform::findChromium(std::getenv("PATH"));
    // When no profiles folder can be named, the option keeps its default.
    if (auto profiles = platform::browserProfilesFolder(std::getenv("XDG_STATE_HOME"), std::getenv("HOME"))) {
        options.profiles = std::move(*profiles);
    }
    return options;
}

// Opening, closing and looking up a window's process must agree on this name, so they all take it
// from here.
[[nodiscard]] std::string windowName(const Placement& placement) { return "widget-" + placement.id.text(); }

} // namespace

// The match is exact and case-sensitive. The short names suit the command line; the long ones are
// what addRequest() writes.
std::optional<WidgetFamily> familyNamed(std::string_view name) {
    if (name == "small" || name == "systemSmall") return WidgetFamily::systemSmall;
    if (name == "medium" || name == "systemMedium") return WidgetFamily::systemMedium;
    return std::nullopt;
}

platform::ControlRequest addRequest(WidgetFamily family) {
    const std::string_view name = family == WidgetFamily::systemMedium ? "systemMedium" : "systemSmall";
    return {platform::ControlRequest::Kind::openLink, std::string(kAddLink) + std::string(name)};
}

// Members are built in the order the header declares them. That order matters: settings_ comes
// before the loggers that read its sink, launcher_ before windows_, which is given it, and
// windows_ before framing_, whose predicate asks it about processes.
WidgetHostProcess::WidgetHostProcess(platform::MainQueue& main, WidgetHostSettings settings)
    : main_(main), settings_(std::move(settings)), log_(hostLogger(settings_.logSink, "host")), tasks_(main),
      launcher_(std::make_unique<platform::LiveSerialQueue>("launcher")),
      windows_(main, launcher_, hostLogger(settings_.logSink, "windows"), browserOptions()),
      alarms_(std::make_shared<platform::TimerFdAlarms>(main)),
      framing_(main, hostLogger(settings_.logSink, "framing"),
               [this](pid_t process) { return windows_.isWindowProcess(process); }) {}

// Defined here because the header only forward-declares WebHost, and destroying the pointers in
// pages_ needs the complete type.
WidgetHostProcess::~WidgetHostProcess() = default;

void WidgetHostProcess::start(platform::QuitSignals& signals, std::optional<WidgetFamily> adding) {
    host_ = std::make_unique<WidgetHost>(environment());
    // A failure to listen for quit signals is logged and the host starts all the same.
    if (auto listening = signals.listen(main_, [this] { quit(); }); !listening) log_.error(listening.error());
    host_->start();
    if (adding) host_->place(*adding);
}

void WidgetHostProcess::handle(const platform::ControlRequest& request) {
    // host_ is null before start() and after quit(), and a request that comes then is dropped.
    if (!host_ || request.kind != platform::ControlRequest::Kind::openLink) return;
    if (!request.link.starts_with(kAddLink)) return;
    // The prefix check above guarantees that substr() starts inside the link or at its end. With
    // "family=small" it leaves "small"; an empty or unknown name gives nullopt and places nothing.
    if (const auto family = familyNamed(std::string_view(request.link).substr(kAddLink.size()))) host_->place(*family);
}

WidgetHostEnvironment WidgetHostProcess::environment() {
    const auto& places = settings_.places;
    return {
        .main = main_,
        .tasks = tasks_,
        .alarms = alarms_,
        .now = wallClockNow,
        .calendar = [] { return Calendar::current(); },
        .locale = collationLocale(std::getenv("LC_ALL"), std::getenv("LC_TIME"), std::getenv("LANG")),
        .container = places.container,
        .places = places,
        .hearReloads = [this](std::function<void()> onRing) -> std::shared_ptr<void> {
            auto listening = settings_.places.doorbells().listen(reloadDoorbell, main_, std::move(onRing));
            // The shared_ptr<void> hides the listener's type but still runs its destructor, so
            // whoever holds the pointer decides how long the listener lives.
            if (listening) return std::make_shared<platform::DoorbellListener>(std::move(*listening));
            log_.error("reloads from the application go unheard: " + listening.error().describe());
            return nullptr;
        },
        .placementsFile = settings_.stateFolder / "placements.json",
        .openURL = [this](const std::string& url) { openURL(url); },
        .showWindow = [this](const Placement& placement, const std::string& url,
                             std::function<void()> onClosed) { showWindow(placement, url, std::move(onClosed)); },
        .closeWindow = [this](const Placement& placement) { windows_.close(windowName(placement)); },
        .windowPosition = [this](const Placement& placement) -> std::optional<std::pair<int, int>> {
            // The position is looked up through the window's process; without a process or a
            // position for it, the answer is nullopt.
            const auto process = windows_.processOf(windowName(placement));
            if (!process) return std::nullopt;
            const auto point = platform::windowPosition(*process);
            if (!point) return std::nullopt;
            return std::pair{point->x, point->y};
        },
        .servePage = [this](const Placement& placement, ui::ViewHost& scene) { return servePage(placement, scene); },
        .stopPage = [this](const Placement& placement) { stopPage(placement); },
        .viewClock = {.now =
                          [started = started_] {
                              // The view clock counts from this object's construction on the
                              // steady clock, so setting the system time does not make it jump.
                              // Only the start point is captured, by value.
                              return std::chrono::duration_cast<platform::Duration>(std::chrono::steady_clock::now() -
                                                                                    started);
                          },
                      .date = [] { return wallClockNow().sinceReferenceDate; }},
        .renderingMode = renderingMode(),
        .colorScheme = forcedScheme().value_or(ui::ColorScheme::light),
        .randomBytes = systemRandomBytes,
        .logSink = settings_.logSink,
    };
}

void WidgetHostProcess::openURL(const std::string& url) {
    const platform::ControlRequest request{platform::ControlRequest::Kind::openLink, url};
    const auto asked = platform::askInstance(settings_.applicationFolder, request);
    if (asked) return;
    // Only notRunning goes on to a launch. After any other failure the link is logged as not taken
    // and dropped.
    if (asked.error().kind != platform::InstanceClientError::Kind::notRunning) {
        log_.error("the application did not take the widget's link: " + asked.error().reason);
        return;
    }
    // As opening a link does, this starts the application, which then takes the link.
    launcher_.launch(ownFolder() / "Mirelund", {url},
                     [&main = main_, log = log_](std::expected<pid_t, platform::LaunchError> launched) {
                         // The error is turned into text first and logged from the main queue. The
                         // callback holds a copy of the logger and a reference to the queue, not
                         // `this`, so it does not depend on this object still being there.
                         if (!launched) main.post([log, reason = launched.error().describe()] { log.error(reason); });
                     });
}

void WidgetHostProcess::showWindow(const Placement& placement, const std::string& url, std::function<void()> onClosed) {
    const auto size = sizeOf(placement.family);
    platform::BrowserWindowRequest request{
        .identifier = windowName(placement), .url = url, .size = platform::WindowSize{size.width, size.height}};
    // A position is asked for only when both coordinates are known; one alone is ignored.
    if (placement.x && placement.y) request.position = platform::WindowPoint{*placement.x, *placement.y};
    if (auto opened = windows_.open(request, std::move(onClosed)); !opened) {
        log_.error(opened.error().describe());
        return;
    }
    framing_.follow();
}

std::optional<std::string> WidgetHostProcess::servePage(const Placement& placement, ui::ViewHost& scene) {
    ui::web::WebHostOptions options;
    // The widgets read this system's words, as the application's windows do.
    options.wording = &PlatformWords::forLinux;
    // A binary in /opt/app/bin gives /opt/app/Resources/Web.
    options.resources = ownFolder().parent_path() / "Resources/Web";
    // The placement's id in the name gives each page its own address file.
    options.addressFile = settings_.runtimeFolder / (placement.id.text() + ".address");
    options.maxConnections = 4;
    auto web = std::make_unique<ui::web::WebHost>(main_, hostLogger(settings_.logSink, "page"), options);
    std::function<void(const ui::web::PageEnvironment&)> followDesktop;
    // With a forced scheme the callback stays empty, so what the page reports cannot override the
    // setting.
    if (!forcedScheme()) {
        followDesktop = [this](const ui::web::PageEnvironment& reported) {
            // A page still in pages_ can hold this callback after quit() has reset the host, hence
            // the check.
            if (host_) host_->desktopScheme(reported.dark ? ui::ColorScheme::dark : ui::ColorScheme::light);
        };
    }
    web->addScene("widget", scene, "Mirelund", std::move(followDesktop));
    auto base = web->start();
    if (!base) {
        log_.error(base.error().describe());
        return std::nullopt;
    }
    // Stored only after a successful start; on failure the web host is destroyed on return and
    // pages_ stays as it was.
    pages_[placement.id] = std::move(web);
    // The last part of the path is the scene name given to addScene() above.
    return *base + "widget/";
}

void WidgetHostProcess::stopPage(const Placement& placement) {
    // An id without a page is ignored, so stopping a page twice does nothing the second time.
    if (auto found = pages_.find(placement.id); found != pages_.end()) {
        found->second->stop();
        pages_.erase(found);
    }
}

void WidgetHostProcess::quit() {
    // Without a host, before start() or on a repeated quit, there is only the queue to stop.
    if (!host_) return main_.stop();
    // Positions are kept first because this needs the live host and windows that can still be
    // asked where they are.
    host_->keepPositions();
    host_.reset();
    main_.stop();
}

} // namespace mirelund::widget
