// MirelundWidgets: the widget host, a user service started with the application. It shows each widget a person
// placed in a small undecorated window kept above the others, follows their timelines and carries out their
// presses; presses and links reach the application over its control socket. Once per user: a second launch
// hands its request ("--add small" or "--add medium", which places a widget) to the running host and ends.

#include "Platform/Runtime/QuitSignals.h"
#include "MirelundCore/Identities.h"
#include "MirelundCore/ProgramHelp.h"
#include "MirelundCore/Text/Collation.h"
#include "MirelundWidgets/WidgetFraming.h"
#include "MirelundWidgets/WidgetHost.h"
#include "Platform/AppHost/BrowserLaunch.h"
#include "Platform/AppHost/BrowserWindows.h"
#include "Platform/AppHost/X11Desktop.h"
#include "Platform/Clocks/TimerFdAlarms.h"
#include "Platform/Doorbell/Doorbells.h"
#include "Platform/Instance/ControlFolder.h"
#include "Platform/Instance/InstanceChannel.h"
#include "Platform/Instance/InstanceClient.h"
#include "Platform/Log/StderrLogSink.h"
#include "Platform/Runtime/LiveSerialQueue.h"
#include "Platform/Runtime/MainQueue.h"
#include "Platform/Runtime/TaskQueue.h"
#include "Platform/UiWeb/WebHost.h"
#include "Platform/Workspace/ApplicationLauncher.h"

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <iostream>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace mirelund;
namespace ui = platform::ui;

constexpr int kUsage = 2;
constexpr int kNoPermission = 77;
constexpr int kConfigurationError = 78;

constexpr std::string_view kUsageLine = "usage: MirelundWidgets [--add small|medium | --help | --version]\n";
constexpr std::string_view kAbout =
    "Mirelund's widget host: it shows the widgets placed from Mirelund's window, each in a small window of its\n"
    "own, and keeps them current. It runs once for each person, as their service; --add places a small or\n"
    "medium widget through the running host, or starts it with that widget.\n";

// The host's own requests travel as links on its own control socket.
constexpr std::string_view kAddLink = "mirelund://add-widget?family=";

[[nodiscard]] std::filesystem::path ownFolder() { return std::filesystem::canonical("/proc/self/exe").parent_path(); }

[[nodiscard]] const char* environmentValue(const char* name) { return std::getenv(name); }

// How the widgets are drawn: in full colour on their ink, or tinted as the desktop asks.
[[nodiscard]] widget::WidgetRenderingMode renderingMode() {
    const std::string mode =
        environmentValue("MIRELUND_WIDGET_RENDERING") ? environmentValue("MIRELUND_WIDGET_RENDERING") : "";
    if (mode == "accented") return widget::WidgetRenderingMode::accented;
    if (mode == "vibrant") return widget::WidgetRenderingMode::vibrant;
    return widget::WidgetRenderingMode::fullColor;
}

// The scheme MIRELUND_WIDGET_SCHEME forces ("light" or "dark"); otherwise the desktop's, as the pages report it.
[[nodiscard]] std::optional<ui::ColorScheme> forcedScheme() {
    const char* scheme = environmentValue("MIRELUND_WIDGET_SCHEME");
    if (!scheme) return std::nullopt;
    return std::string_view(scheme) == "dark" ? ui::ColorScheme::dark : ui::ColorScheme::light;
}

// The widget host's own state and runtime folders, made for the user alone.
[[nodiscard]] std::optional<std::filesystem::path> privateFolder(const std::optional<std::filesystem::path>& base) {
    if (!base) return std::nullopt;
    auto folder = *base / WidgetIdentity::bundleID;
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    if (error || ::chmod(folder.c_str(), 0700) != 0) return std::nullopt;
    return folder;
}

// The family a "--add" argument names.
[[nodiscard]] std::optional<widget::WidgetFamily> familyNamed(std::string_view name) {
    if (name == "small" || name == "systemSmall") return widget::WidgetFamily::systemSmall;
    if (name == "medium" || name == "systemMedium") return widget::WidgetFamily::systemMedium;
    return std::nullopt;
}

struct Pages {
    std::map<Uuid, std::unique_ptr<ui::web::WebHost>> hosts;
};

} // namespace

int main(int argc, char** argv) {
    const auto helpText = std::string(kUsageLine) + "\n" + std::string(kAbout);
    const ProgramHelp help{"MirelundWidgets", MIRELUND_MARKETING_VERSION, MIRELUND_BUILD_NUMBER, helpText};
    if (const auto status = help.answer(std::span(argv + 1, argc - 1))) return *status;
    const std::vector<std::string> arguments(argv + 1, argv + argc);
    std::optional<widget::WidgetFamily> adding;
    if (arguments.size() == 2 && arguments[0] == "--add") adding = familyNamed(arguments[1]);
    if (!arguments.empty() && !adding) {
        std::cerr << kUsageLine;
        return kUsage;
    }
    if (::geteuid() == 0) {
        std::cerr << "MirelundWidgets runs as the logged-in user, never as root.\n";
        return kNoPermission;
    }
    auto signals = platform::QuitSignals::block();
    if (!signals) {
        std::cerr << "MirelundWidgets: " << signals.error() << '\n';
        return kConfigurationError;
    }
    const auto sink = std::make_shared<platform::StderrLogSink>();
    const platform::Logger log(sink, std::string(WidgetIdentity::bundleID), "host");
    const auto root =
        platform::SystemRoot::fromEnvironmentValue(environmentValue(platform::kSystemRootVariable.data()));
    const char* runtime = environmentValue(platform::kRuntimeDirectoryVariable.data());
    const auto places = root ? widget::WidgetPlaces::fromEnvironmentValues(*root, environmentValue("XDG_DATA_HOME"),
                                                                           environmentValue("HOME"), runtime)
                             : std::unexpected(root.error());
    const auto runtimeFolder =
        privateFolder(runtime && *runtime == '/' ? std::optional<std::filesystem::path>(runtime) : std::nullopt);
    const auto stateFolder = privateFolder(
        platform::xdgBaseFolder(environmentValue("XDG_STATE_HOME"), environmentValue("HOME"), ".local/state"));
    const auto appFolder = platform::controlFolder(runtime);
    if (!places || !runtimeFolder || !stateFolder || !appFolder) {
        std::cerr << "MirelundWidgets: no runtime, state or data folder of the user's own\n";
        return kConfigurationError;
    }

    platform::MainQueue main;
    widget::WidgetHost* host = nullptr;
    auto channel = platform::InstanceChannel::claim({
        .folder = *runtimeFolder,
        .queue = main,
        .onRequest =
            [&host](const platform::ControlRequest& request) {
                if (!host || request.kind != platform::ControlRequest::Kind::openLink) return;
                if (!request.link.starts_with(kAddLink)) return;
                if (const auto family = familyNamed(std::string_view(request.link).substr(kAddLink.size())))
                    host->place(*family);
            },
        .log = platform::Logger(sink, std::string(WidgetIdentity::bundleID), "instance"),
    });
    if (!channel) {
        if (channel.error().kind != platform::InstanceChannelError::Kind::heldByAnother) {
            std::cerr << "MirelundWidgets: " << channel.error().reason << '\n';
            return kConfigurationError;
        }
        if (!adding) return 0;
        const std::string family = *adding == widget::WidgetFamily::systemMedium ? "systemMedium" : "systemSmall";
        const platform::ControlRequest request{platform::ControlRequest::Kind::openLink,
                                               std::string(kAddLink) + family};
        if (auto asked = platform::askInstance(*runtimeFolder, request); !asked) {
            std::cerr << "MirelundWidgets: the running host did not take the request: " << asked.error().reason << '\n';
            return 1;
        }
        return 0;
    }

    platform::TaskQueue tasks(main);
    platform::DetachedLauncher launcher(std::make_unique<platform::LiveSerialQueue>("launcher"));
    platform::BrowserWindowsOptions browser;
    browser.browser = platform::findChromium(environmentValue("PATH"));
    if (auto profiles = platform::browserProfilesFolder(environmentValue("XDG_STATE_HOME"), environmentValue("HOME"))) {
        browser.profiles = std::move(*profiles);
    }
    platform::BrowserWindows windows(main, launcher,
                                     platform::Logger(sink, std::string(WidgetIdentity::bundleID), "windows"), browser);
    Pages pages;
    const auto alarms = std::make_shared<platform::TimerFdAlarms>(main);
    widget::WidgetFraming framing(main, platform::Logger(sink, std::string(WidgetIdentity::bundleID), "framing"),
                                  [&windows](pid_t process) { return windows.isWindowProcess(process); });
    const auto application = ownFolder() / "Mirelund";
    const auto windowName = [](const widget::Placement& placement) { return "widget-" + placement.id.text(); };
    const auto start = std::chrono::steady_clock::now();

    widget::WidgetHostEnvironment environment{
        .main = main,
        .tasks = tasks,
        .alarms = alarms,
        .now =
            [] {
                return Date::fromUnixSeconds(
                    std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count());
            },
        .calendar = [] { return Calendar::current(); },
        .locale = collationLocale(environmentValue("LC_ALL"), environmentValue("LC_TIME"), environmentValue("LANG")),
        .container = places->container,
        .places = *places,
        .hearReloads = [&](std::function<void()> onRing) -> std::shared_ptr<void> {
            auto listening = places->doorbells().listen(widget::reloadDoorbell, main, std::move(onRing));
            if (listening) return std::make_shared<platform::DoorbellListener>(std::move(*listening));
            log.error("reloads from the application go unheard: " + listening.error().describe());
            return nullptr;
        },
        .placementsFile = *stateFolder / "placements.json",
        .openURL =
            [&](const std::string& url) {
                const platform::ControlRequest request{platform::ControlRequest::Kind::openLink, url};
                const auto asked = platform::askInstance(*appFolder, request);
                if (asked) return;
                if (asked.error().kind != platform::InstanceClientError::Kind::notRunning) {
                    log.error("the application did not take the widget's link: " + asked.error().reason);
                    return;
                }
                // As opening a link does, this starts the application, which then takes the link.
                launcher.launch(application, {url}, [&main, log](std::expected<pid_t, platform::LaunchError> launched) {
                    if (!launched) main.post([log, reason = launched.error().describe()] { log.error(reason); });
                });
            },
        .showWindow =
            [&](const widget::Placement& placement, const std::string& url, std::function<void()> onClosed) {
                const auto size = widget::sizeOf(placement.family);
                platform::BrowserWindowRequest request{.identifier = windowName(placement),
                                                       .url = url,
                                                       .size = platform::WindowSize{size.width, size.height}};
                if (placement.x && placement.y) request.position = platform::WindowPoint{*placement.x, *placement.y};
                if (auto opened = windows.open(request, std::move(onClosed)); !opened) {
                    log.error(opened.error().describe());
                    return;
                }
                framing.follow();
            },
        .closeWindow = [&](const widget::Placement& placement) { windows.close(windowName(placement)); },
        .windowPosition = [&](const widget::Placement& placement) -> std::optional<std::pair<int, int>> {
            const auto process = windows.processOf(windowName(placement));
            if (!process) return std::nullopt;
            const auto point = platform::windowPosition(*process);
            if (!point) return std::nullopt;
            return std::pair{point->x, point->y};
        },
        .servePage = [&](const widget::Placement& placement, ui::ViewHost& scene) -> std::optional<std::string> {
            ui::web::WebHostOptions options;
            options.resources = ownFolder().parent_path() / "Resources/Web";
            options.addressFile = *runtimeFolder / (placement.id.text() + ".address");
            options.maxConnections = 4;
            auto web = std::make_unique<ui::web::WebHost>(
                main, platform::Logger(sink, std::string(WidgetIdentity::bundleID), "page"), options);
            std::function<void(const ui::web::PageEnvironment&)> followDesktop;
            if (!forcedScheme()) {
                followDesktop = [&host](const ui::web::PageEnvironment& reported) {
                    if (host) host->desktopScheme(reported.dark ? ui::ColorScheme::dark : ui::ColorScheme::light);
                };
            }
            web->addScene("widget", scene, "Mirelund", std::move(followDesktop));
            auto base = web->start();
            if (!base) {
                log.error(base.error().describe());
                return std::nullopt;
            }
            pages.hosts[placement.id] = std::move(web);
            return *base + "widget/";
        },
        .stopPage =
            [&](const widget::Placement& placement) {
                if (auto found = pages.hosts.find(placement.id); found != pages.hosts.end()) {
                    found->second->stop();
                    pages.hosts.erase(found);
                }
            },
        .viewClock = {.now =
                          [start] {
                              return std::chrono::duration_cast<platform::Duration>(std::chrono::steady_clock::now() -
                                                                                    start);
                          },
                      .date =
                          [] {
                              return Date::fromUnixSeconds(std::chrono::duration<double>(
                                                               std::chrono::system_clock::now().time_since_epoch())
                                                               .count())
                                  .sinceReferenceDate;
                          }},
        .renderingMode = renderingMode(),
        .colorScheme = forcedScheme().value_or(ui::ColorScheme::light),
        .randomBytes = widget::systemRandomBytes,
        .logSink = sink,
    };
    // The host, its pages and its windows end on the main queue while it still runs: a page's web host waits
    // there for its connections to close.
    auto running = std::make_unique<widget::WidgetHost>(std::move(environment));
    host = running.get();
    const auto quit = [&] {
        if (!running) return;
        running->keepPositions();
        host = nullptr;
        running.reset();
        main.stop();
    };
    if (auto listening = signals->listen(main, quit); !listening) log.error(listening.error());
    main.post([&] {
        running->start();
        if (adding) running->place(*adding);
    });
    main.run();
    channel->reset();
    return 0;
}
