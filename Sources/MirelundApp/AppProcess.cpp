/*
 * Brings the application up in one order, serves requests while it runs and takes it down again.
 * `start` builds each layer over the one before it: preferences, shared values, windows and host,
 * then the registry, and after that the delegate, the scenes, the tray and the loops that read the
 * registry. `handle` and `converse` carry later requests in, and do nothing until the delegate or
 * the registry exists. Tray clicks, request streams and the first-run check all end in `scenes_`,
 * which opens the window. Quitting asks the delegate first, and its answer stops the main queue.
 */
#include "MirelundApp/AppProcess.h"

#include "AppFeature/Filter/FilterInstaller.h"
#include "AppFeature/MenuBar/MenuBarLabel.h"
#include "AppFeature/Onboarding/OnboardingModel.h"
#include "AppFeature/Launch/LaunchClient.h"
#include "AppFeature/Window/AppOpenRequests.h"
#include "AppFeature/Window/AppWindow.h"
#include "AppFeature/Shell/DockPresence.h"
#include "AppFeature/Shell/MirelundAppDelegate.h"
#include "AppFeature/Shell/AppPreferences.h"
#include "MirelundApp/UpdatesWiring.h"
#include "AppFeature/Widget/WidgetHostLaunch.h"
#include "DaemonClient/AlarmsKey.h"
#include "DaemonClient/AppDependencies.h"
#include "DaemonClient/Bundle.h"
#include "DaemonClient/LoginItemClient.h"
#include "DaemonClient/WordingKey.h"
#include "MirelundApp/DesktopQuestionWindow.h"
#include "MirelundApp/IntentConversation.h"
#include "MirelundApp/BlockedAppsWiring.h"
#include "MirelundApp/LiveRegistry.h"
#include "MirelundApp/PopoverPanel.h"
#include "MirelundApp/UpdateOfferWindow.h"
#include "MirelundCore/Identities.h"
#include "Platform/Paths/UserFolders.h"
#include "Platform/Preferences/FilePreferencesDomain.h"
#include "Platform/Preferences/InMemoryPreferencesDomain.h"
#include "Platform/Preferences/Shared.h"
#include "Platform/Runtime/LiveSerialQueue.h"

#include <fmt/format.h>

#include <unistd.h>

#include <cstdlib>

namespace mirelund::app {
namespace {

[[nodiscard]] platform::Logger appLogger(const std::shared_ptr<platform::LogSink>& sink, std::string category) {
    return {sink, std::string(AppIdentity::bundleID), std::move(category)};
}

// The application's preferences domain; without a configuration folder one in memory, so every key reads its
// default and nothing is kept.
[[nodiscard]] std::unique_ptr<platform::PreferencesDomain> preferencesDomain(platform::SerialQueue& main,
                                                                             const platform::Logger& log) {
    const auto folders =
        platform::UserFolders::fromEnvironmentValues(std::getenv("XDG_CONFIG_HOME"), std::getenv("HOME"));
    // A failed folder lookup becomes the error of both paths, so the one test below covers a
    // missing folder as well as a path that could not be made.
    auto file = folders ? platform::preferencesFile(AppIdentity::bundleID, *folders) : std::unexpected(folders.error());
    auto lock =
        folders ? platform::preferencesLockFile(AppIdentity::bundleID, *folders) : std::unexpected(folders.error());
    if (!file || !lock) {
        log.error("no configuration folder: settings are not kept");
        return std::make_unique<platform::InMemoryPreferencesDomain>();
    }
    return std::make_unique<platform::FilePreferencesDomain>(*file, *lock, main, log);
}

[[nodiscard]] platform::BrowserWindowsOptions browserOptions() {
    platform::BrowserWindowsOptions options;
    options.browser = platform::findChromium(std::getenv("PATH"));
    // Without a folder for the profiles the field keeps its default, and the windows are still set
    // up.
    if (auto profiles = platform::browserProfilesFolder(std::getenv("XDG_STATE_HOME"), std::getenv("HOME"))) {
        options.profiles = std::move(*profiles);
    }
    return options;
}

// Needs a finished registry, since the wording is read from it. A missing address file is no
// failure: the field keeps its default.
[[nodiscard]] platform::ui::web::WebHostOptions webOptions(const platform::DependencyValues& values) {
    platform::ui::web::WebHostOptions options;
    options.wording = values[wording];
    options.resources = Bundle::main().url / "Contents/Resources/Web";
    if (auto address = platform::ui::web::defaultAddressFile()) options.addressFile = std::move(*address);
    return options;
}

} // namespace

std::optional<platform::ControlRequest> launchLink(const std::vector<std::string>& arguments) {
    // The first argument that decodes wins, so of two links given at once the second is ignored.
    for (const auto& argument : arguments) {
        // The socket's own reading, so that a link is taken here exactly when the instance would take it.
        if (auto link = platform::decodeControlRequest("link " + argument)) return std::move(*link);
    }
    return std::nullopt;
}

std::optional<platform::ControlRequest> forwardedRequest(const std::vector<std::string>& arguments) {
    using Kind = platform::ControlRequest::Kind;
    // The link is looked for before the arguments that mean a silent launch: a hidden launch that
    // also carries a link still hands the link over, while a hidden launch alone hands over
    // nothing.
    if (auto link = launchLink(arguments)) return link;
    for (const auto& argument : arguments) {
        if (argument == Keeper::keptArgument || argument == LoginItemClient::launchArgument ||
            argument == LaunchClient::hiddenArgument) {
            return std::nullopt;
        }
    }
    return platform::ControlRequest{Kind::open, {}};
}

// Members are initialised in the order the header declares them, whatever the order here. `log_`
// takes its sink from `settings_`, as the parameter has been moved from by then, and `loops_` is
// built over `tasks_` and `log_`, so those must stay declared before it.
AppProcess::AppProcess(platform::MainQueue& main, AppLaunchSettings settings)
    : main_(main), settings_(std::move(settings)), log_(appLogger(settings_.logSink, "app")), tasks_(main_),
      launcher_(std::make_unique<platform::LiveSerialQueue>("launcher")), loops_(tasks_, log_) {}

AppProcess::~AppProcess() {
    // The windows go first, so that none shows a page whose host is going away while the rest comes down.
    if (windows_) {
        for (const auto& window : windows_->openWindows()) windows_->close(window);
    }
    // The loops' tasks reach `scenes_`, `values_` and `shared_` through `this`, so they are
    // cancelled while those still exist.
    loops_.cancel();
    tray_.reset();
    trayTitle_.reset();
    // From here on `handle` ignores requests, and `quit` stops the queue without asking anyone.
    delegate_.reset();
    scenes_.reset();
    // The registry's clients hold the registry, and through it the host, the windows and the window server.
    if (values_) values_->release();
}

void AppProcess::start(platform::QuitSignals& signals) {
    preferences_ = preferencesDomain(main_, appLogger(settings_.logSink, "preferences"));
    shared_ =
        std::make_unique<platform::SharedValues>(*preferences_, main_, appLogger(settings_.logSink, "preferences"));
    // One set of browser windows is shared by the host, the blocked apps' wiring and the popover,
    // so that all of them mean the same windows.
    windows_ = std::make_shared<platform::BrowserWindows>(main_, launcher_, appLogger(settings_.logSink, "windows"),
                                                          browserOptions());
    host_ = std::make_shared<platform::LiveAppHost>([this] { quit(); }, windows_);
    // Made ahead of the registry because it adds entries to it: `install` takes the live registry
    // and returns it with the blocked apps' clients laid over, before the delegate, the scenes or
    // a loop reads `values_`.
    blockedApps_ = std::make_unique<BlockedAppsWiring>(
        BlockedAppsWiring::Settings{main_, windows_, *shared_, *preferences_, settings_.root, settings_.logSink});
    values_ = blockedApps_->install(
        liveRegistry({main_, tasks_, settings_.logSink, settings_.root, *shared_, center_, host_}));
    // A signal takes the same way out as the host's own quit. When listening fails, the start goes
    // on without it.
    if (auto listening = signals.listen(main_, [this] { quit(); }); !listening) log_.error(listening.error());
    postHostNotices();

    // Once this is set `handle` acts on requests, although the scenes are made a few steps later
    // on the same queue.
    delegate_ = std::make_unique<MirelundAppDelegate>(*values_);
    delegate_->applicationWillFinishLaunching();
    scenes_ = std::make_unique<SceneWindows>(SceneWindows::Settings{
        .main = main_,
        .tasks = tasks_,
        .windows = windows_,
        .web = webOptions(*values_),
        .values = *values_,
        .logSink = settings_.logSink,
        .shared = shared_.get(),
        .center = &center_,
        .popoverContent =
            [this](platform::WindowSize content) {
                // The popover is made in `startTray`, after the scenes, so a size reported before
                // that is dropped.
                if (popover_) popover_->contentChanged(content);
            },
    });
    scenes_->serve(std::string(BlockedAppsWiring::coverPageID), "Mirelund", blockedApps_->coverPage());
    // Passed as a question and not as a value: the scenes have not started yet, so the address is
    // looked up when a cover needs it.
    blockedApps_->coverPageAt([this] { return scenes_->pageURL(BlockedAppsWiring::coverPageID); });
    desktopQuestion_ = desktopQuestion(*scenes_, tasks_, appLogger(settings_.logSink, "windows"));
    showUpdateOffers(*scenes_, (*values_)[updateOffer]);
    // The failure is logged and the start carries on, so the tray, the loops and the delegate
    // still come up.
    if (auto started = scenes_->start(); !started)
        log_.fault(fmt::format("no window can be shown: {}", started.error()));
    // Spawned ahead of the tray, whose host callback sends into the same open requests.
    loops_.spawn("open requests", openOnRequest());
    startTray();
    loops_.spawn("lifetime", (*values_)[appLifetime].run(tasks_, appLogger(settings_.logSink, "lifetime")));
    delegate_->applicationDidFinishLaunching();
    startWidgetHost(Bundle::main(), launcher_, appLogger(settings_.logSink, "widgets"));
    // The link this launch was given comes last, when the delegate has finished launching, and
    // takes the same call as a link forwarded to `handle` by a second launch.
    if (auto link = launchLink(settings_.arguments)) delegate_->applicationOpenURLs({link->link});
}

void AppProcess::handle(const platform::ControlRequest& request) {
    using Kind = platform::ControlRequest::Kind;
    // Without a delegate there is nobody to ask, so a request that comes before `start` or during
    // the teardown is dropped.
    if (!delegate_) return;
    switch (request.kind) {
    case Kind::open: (void)delegate_->applicationShouldHandleReopen(); break;
    case Kind::openLink: delegate_->applicationOpenURLs({request.link}); break;
    case Kind::comeForward: (*values_)[application].activate(); break;
    // Neither kind changes anything here; an intent is run by `converse`, which also gets the
    // conversation to answer on.
    case Kind::isRunning:
    case Kind::intent: break;
    }
}

void AppProcess::converse(const platform::ControlRequest& request,
                          std::shared_ptr<platform::ControlConversation> conversation) {
    // Without a registry the intent is not run, and this method's hold on the conversation ends
    // with its return.
    if (!values_) return;
    loops_.spawn("intent", runIntent(request.intent, std::move(conversation), *values_, desktopQuestion_,
                                     appLogger(settings_.logSink, "intents")));
}

void AppProcess::quit() {
    // The first call sets the flag and waits for the delegate, whose callback stops the queue. A
    // second call in the meantime stops it at once, so two signals in a row end the program even
    // if the delegate never answers. A quit before the delegate exists also stops directly.
    if (quitting_ || !delegate_) return main_.stop();
    quitting_ = true;
    delegate_->applicationShouldTerminate([this] { main_.stop(); });
}

void AppProcess::postHostNotices() {
    // The observation is kept in a member, as are the two below, so that the notices go on after
    // this method returns.
    activation_ = host_->observe(platform::ActivationEvent::becameActive,
                                 [this] { center_.post(platform::Notifications::applicationDidBecomeActive); });
    auto clock = (*values_)[alarms]->observeClockChanges(
        [this] { center_.post(platform::Notifications::systemClockDidChange); });
    // A failure costs this one notice and nothing else: it is logged, and the time-zone watch is
    // still started.
    if (clock) clockChanges_ = std::move(*clock);
    else log_.error(fmt::format("clock sets go unnoticed: {}", clock.error().describe()));
    timeZones_ = std::make_unique<platform::TimeZoneWatch>(main_);
    if (auto zones = timeZones_->start([this] { center_.post(platform::Notifications::systemTimeZoneDidChange); });
        !zones)
        log_.error(fmt::format("time-zone changes go unnoticed: {}", zones.error().describe()));
}

void AppProcess::startTray() {
    const auto monitor = (*values_)[sessionMonitor];
    // Shared, because the tray's observer and both request loops below hold the label beyond this
    // method.
    const auto label = std::make_shared<MenuBarLabelViewModel>(monitor, *shared_);
    popover_ =
        std::make_unique<PopoverPanel>(windows_, blockedApps_->windowServer(), appLogger(settings_.logSink, "popover"));
    tray_ = std::make_unique<platform::StatusItem>(platform::StatusItem::Settings{
        // Nothing of the item's ever blocks its queue, so the bus is served where its callbacks run.
        .bus = main_,
        .main = main_,
        .address = {},
        .id = std::string(AppIdentity::bundleID),
        .iconTheme = Bundle::main().url / "Contents/Resources/icons",
        .content = label->trayContent(),
        .activated =
            [this](std::optional<platform::ScreenPoint> point) {
                // The tray and the windows have point types of their own, so the click is copied
                // across. When the host gives no point, `click` stays empty and the popover is
                // asked for a place without one.
                std::optional<platform::WindowPoint> click;
                if (point) click = platform::WindowPoint{point->x, point->y};
                const auto place = popover_->opening(click);
                scenes_->open(Scenes::menuBar, place ? std::optional(place->origin) : std::nullopt,
                              place ? std::optional(place->size) : std::nullopt);
            },
        .hostChanged =
            [this, shownOnce = false](platform::TrayHost host) mutable {
                // A person must never be left with a program they cannot see: without a tray, the window shows.
                if (host == platform::TrayHost::absent && !shownOnce) {
                    // The flag lives inside the callback, so a tray host that goes, returns and
                    // goes again causes one request for the window and not two.
                    shownOnce = true;
                    (*values_)[appOpenRequests]->send();
                }
            },
        .logger = appLogger(settings_.logSink, "tray"),
    });
    observation_ = std::make_unique<platform::ObservationScheduler>(main_);
    trayTitle_ =
        std::make_unique<platform::Observer>(*observation_, [this, label] { tray_->show(label->trayContent()); });
    // Puts the label's content on the item once by hand. The observer's function uses `tray_`, so
    // the item has to be made before this runs.
    trayTitle_->evaluate();
    // The filter installer asks to come forward when an approval the person started completes: the app window
    // shows Coverage.
    auto comeForward = [](std::shared_ptr<MenuBarLabelViewModel> held, platform::AsyncStream<std::monostate> requests,
                          std::function<void()> open) -> boost::asio::awaitable<void> {
        // What the coroutine needs is passed as parameters, which its frame keeps. Captures would
        // live in the lambda, a local that ends with `startTray` while the task is still running.
        co_await held->openOnComeForward(std::move(requests), std::move(open));
    };
    loops_.spawn("come forward", comeForward(label, (*values_)[filterInstaller]->comeForwardRequests(),
                                             [this] { openAppWindowHere(); }));
    // Both streams are taken before the first-run check, so a tour request made while it runs waits for its loop.
    auto tourRequests = [](std::shared_ptr<MenuBarLabelViewModel> held,
                           platform::AsyncStream<TourModel::Window> requests, std::function<void()> openApp,
                           std::function<void()> openTour) -> boost::asio::awaitable<void> {
        co_await held->openOnTourRequests(std::move(requests), std::move(openApp), std::move(openTour));
    };
    loops_.spawn("tour requests", tourRequests(
                                      label, (*values_)[tour]->requests(), [this] { openAppWindowHere(); },
                                      [this] {
                                          // The local has the same name as the registry's key and
                                          // hides it already in its own initialiser, hence the
                                          // namespace before the key.
                                          const auto application = (*values_)[app::application];
                                          application.activate();
                                          // Opened between the two calls on the application, so
                                          // that `bringForward` names a window that has already
                                          // been asked for.
                                          scenes_->open(Scenes::tour);
                                          application.bringForward(std::string(Scenes::tour.id));
                                      }));
    // First-run guidance: a new user is shown the set-up page at once.
    const auto guide = (*values_)[onboarding];
    // Refreshed before `step` is read, so that the decision below rests on the present state and
    // not on what the model held before.
    guide->refresh();
    if (label->opensAppWindowAtLaunch(guide->step())) openAppWindowHere();
}

void AppProcess::openAppWindowHere() {
    // The identifier passed to the callback is ignored, since the app window has a single scene
    // here.
    openAppWindow([this](const std::string&) { scenes_->open(Scenes::appWindow); }, (*values_)[application]);
}

boost::asio::awaitable<void> AppProcess::openOnRequest() {
    auto requests = (*values_)[appOpenRequests]->requests();
    const platform::Shared<AppSection> section(*shared_, appSection);
    // Requests are taken one after another, and the loop ends when the stream does.
    while (auto request = co_await requests.next()) {
        // The section is reset only when no app window exists. With one open, a request brings it
        // forward and leaves the person in the section they were reading.
        if (!(*values_)[dockPresence]->hasAppWindow()) section.set(AppSection::now);
        openAppWindowHere();
    }
}

} // namespace mirelund::app
