// Serves the app window's General and About panes for the browser test, over scripted clients, in light and in
// dark: "general-<scheme>" (the component installed and in step, notices allowed, the login item on),
// "general-attention-<scheme>" (an update that needs a restart, notices denied, the login item turned off in the
// desktop's settings), "about-<scheme>" (an update waiting and a test feed on this machine) and
// "about-session-<scheme>" (the same update held back by a running session). Removing the component asks and
// then removes for real in the scene's world. Prints the base URL on its first line, then serves until its
// standard input closes. Arguments: the address file, and the folder of the page's assets.

#include "MirelundCore/Text/PlatformWords.h"
#include "AppFeature/Settings/AboutSettings.h"
#include "AppFeature/Settings/AboutSettingsModel.h"
#include "AppFeature/Settings/GeneralSettings.h"
#include "AppFeature/Updates/UpdaterEventHub.h"
#include "Platform/Preferences/InMemoryPreferencesDomain.h"
#include "Platform/Preferences/SharedValues.h"
#include "PageFixture.h"

#include <iostream>
#include <memory>

using namespace mirelund;
using namespace mirelund::platform;

namespace {

// Builds eight pages, four named scenes in two colour schemes, each over a world of its own, so
// removing the component in one leaves the others untouched. A scene is plain data; its world
// turns it into clients that read it through shared pointers, then builds the view models on those
// clients. One session monitor and one removal flag sit behind several models, which keeps a
// world's panes in agreement. main makes a view host for each world, hands the hosts to the
// server, and takes down hosts before worlds once serving ends.
struct SettingsScene {
    // Goes out as the build in the health answer. The app side is fixed at build "1", so the
    // default is in step and "0" is a mismatch.
    std::optional<std::string> daemonBuild = "1";
    // Seconds since another build was first seen answering; absent: no handover.
    std::optional<double> handoverAge;
    app::NotificationPermission permission = app::NotificationPermission::allowed;
    app::LoginItemRegistration loginItem = app::LoginItemRegistration::enabled;
    bool sessionRuns = false;
};

// Reads the real clock and keeps fractions of a second, since the duration is held as a double.
// The models are given this function, not a fixed date, so time moves on while the pages are
// served.
Date settingsNow() {
    return Date::fromUnixSeconds(
        std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count());
}

// Takes the answer by value, so the coroutine frame owns a copy and the caller's temporary may be
// gone by the time it is awaited.
boost::asio::awaitable<app::DaemonResult<DaemonHealth>> settingsHealth(DaemonHealth health) { co_return health; }

// One scene's world: the daemon, the removal, the notices, the login item and the updater as the scene has them.
struct SettingsWorld {
    SettingsWorld(fixtures::PageFixture& fixture, SettingsScene sceneToShow)
        : scene(std::make_shared<SettingsScene>(std::move(sceneToShow))),
          shared(domain, fixture.main, fixture.logger("preferences")),
          tasks(std::make_shared<TaskGroup>(fixture.tasks, fixture.logger("tasks"))) {
        monitor = std::make_shared<app::SessionMonitor>(app::DaemonSessionClient::preview(),
                                                        app::SessionDoorbellClient::test());
        // The closure reads the clock at every call and takes the age off: with 600 it gives the
        // moment ten minutes before it is asked.
        if (scene->handoverAge) monitor->daemonRefused([age = *scene->handoverAge] { return settingsNow() - age; });
        if (scene->sessionRuns) {
            // Only the length is set; the other fields keep their defaults. The session is told to
            // the monitor alone: the removal client below reports none in every scene.
            SessionState running;
            running.totalDuration = 3600;
            monitor->adopt(running);
        }
        auto daemon = app::DaemonSessionClient::preview();
        // Has to be replaced before the removal's closure below captures its copy of the client,
        // because that copy keeps the function it was made with.
        daemon.healthCheck = [scene = scene] {
            return settingsHealth(
                DaemonHealth{.version = "1.0.0", .build = scene->daemonBuild, .uid = 0, .canManageBlock = true});
        };
        auto registrar = app::DaemonRegistrarClient::test([](std::string_view) {});
        // Looks the flag up through the shared pointer at each call, so every copy of this client
        // turns from enabled to notRegistered as soon as unregister has run.
        registrar.currentStatus = [gone = gone] {
            return app::DaemonInstallationStatus{*gone ? app::DaemonInstallationStatus::Kind::notRegistered
                                                       : app::DaemonInstallationStatus::Kind::enabled};
        };
        app::ComponentRemovalClient removal{
            .installationStatus = registrar.currentStatus,
            .healthCheck = [daemon, gone = gone]() -> boost::asio::awaitable<app::DaemonResult<DaemonHealth>> {
                // Tied to the same flag as the registration, so to the removal the daemon stops
                // answering in the same step that unregisters it. Until then the scene's own
                // health answer passes through.
                if (*gone) co_return std::unexpected(app::DaemonRequestError(app::DaemonConnectionError{}));
                co_return co_await daemon.healthCheck();
            },
            .currentSession = []() -> boost::asio::awaitable<app::DaemonResult<std::optional<SessionState>>> {
                co_return std::nullopt;
            },
            .readHosts = [] { return app::HostsBlock::absent; },
            .unregister = [gone = gone]() -> app::ComponentRemoval::Registration {
                *gone = true;
                return app::DaemonInstallationStatus{app::DaemonInstallationStatus::Kind::notRegistered};
            },
            .register_ = []() -> app::ComponentRemoval::Registration { return app::DaemonInstallationStatus{}; },
            .pause = [](Duration) -> boost::asio::awaitable<bool> { co_return true; },
            .runBlocking = {},
        };
        general = std::make_shared<app::GeneralSettingsModel>(app::GeneralSettingsModel::Dependencies{
            .daemon = daemon,
            .registrar = registrar,
            .appBuild = "1",
            .date = settingsNow,
            .main = fixture.tasks,
            .calendar = [] { return *Calendar::inZone("UTC"); },
            .locale = [] { return std::string("en_US"); },
            .removal = removal,
            .monitor = monitor,
            .makeUninstall =
                [](std::function<void()> dismiss) {
                    // Each call makes a new model with its own dismiss callback.
                    return std::make_shared<app::UninstallModel>(
                        app::UninstallModel::Settings{app::UninstallClient::unimplemented([](std::string_view) {}),
                                                      settingsNow, [] { return *Calendar::inZone("UTC"); },
                                                      [] { return std::string("en_US"); }, "/home/person"},
                        std::move(dismiss));
                },
            .pasteboard = {[](std::string) {}, true},
        });
        auto notices = app::UserNotificationClient::preview();
        // The permission is put in before the stream is handed back, so a reader need not wait for
        // a later event. The std::move matters: a structured binding is not moved implicitly on
        // return.
        notices.permissionUpdates = [scene = scene] {
            auto [stream, feed] = makeStream<app::NotificationPermission>(1);
            feed.yield(scene->permission);
            return std::move(stream);
        };
        notifications = std::make_shared<app::NotificationSettingsModel>(app::NotificationSettingsModel::Dependencies{
            notices, app::DaemonScheduleClient::preview(), registrar, shared, true});
        shortcuts = std::make_shared<app::ShortcutsSettingsModel>(
            app::ShortcutsSettingsModel::Dependencies{nullptr, false, [] {}, true});
        auto loginClient = app::LoginItemClient::preview();
        loginClient.registration = [scene = scene] { return scene->loginItem; };
        loginItem = std::make_shared<app::LoginItemSettingsModel>(
            app::LoginItemSettingsModel::Dependencies{loginClient, app::ApplicationClient::preview()});
        updates = std::make_shared<app::UpdatesModel>(app::UpdatesModel::Dependencies{
            {.start = [] {},
             .checkForUpdates = [] {},
             .events = [hub = hub] { return hub->stream(); },
             .automaticallyChecks = [] { return true; },
             .setAutomaticallyChecks = [](bool) {},
             .lastCheckDate = [] { return std::optional<Date>(Date{787'500'000}); },
             .feed = [] { return app::UpdateFeed::thisMac("http://127.0.0.1:8000/appcast.xml"); }},
            monitor,
            "1.0.0",
            "1"});
        updates->start();
        // Goes straight to the model, not through the hub, and in every world, the General ones
        // too: 1.1 is offered over the running 1.0.0. Only the monitor's session differs between
        // the two About scenes.
        updates->apply(app::UpdaterEvent::updateWaiting({2, "1.1", false}));
        about = std::make_shared<app::AboutSettingsModel>(updates);
    }

    std::shared_ptr<SettingsScene> scene;
    // Held by pointer because the registrar's and the removal's closures are copied around and
    // must see one value. It goes from false to true and nothing sets it back.
    std::shared_ptr<bool> gone = std::make_shared<bool>(false);
    // Must stay declared above shared, which is constructed from it: members are built in
    // declaration order and destroyed in reverse.
    InMemoryPreferencesDomain domain;
    SharedValues shared;
    std::shared_ptr<TaskGroup> tasks;
    std::shared_ptr<app::SessionMonitor> monitor;
    std::shared_ptr<app::GeneralSettingsModel> general;
    std::shared_ptr<app::NotificationSettingsModel> notifications;
    std::shared_ptr<app::ShortcutsSettingsModel> shortcuts;
    std::shared_ptr<app::LoginItemSettingsModel> loginItem;
    // Initialised here, before the constructor's body runs, so the events closure there copies a
    // pointer that is already set.
    std::shared_ptr<app::UpdaterEventHub> hub = std::make_shared<app::UpdaterEventHub>();
    std::shared_ptr<app::UpdatesModel> updates;
    std::shared_ptr<app::AboutSettingsModel> about;
};

// The About pane as the app window shows it.
struct AboutPaneScene {
    std::shared_ptr<app::AboutSettingsModel> model;
    // Compares identity, not content: two panes over one model are equal whatever state that model
    // is in.
    bool operator==(const AboutPaneScene& other) const { return model.get() == other.model.get(); }
    ui::Node body(ui::ViewContext&) const {
        // The state is a snapshot taken when body runs, while the action closure shares ownership
        // of the model, so a later click still reaches a live one.
        return ui::view(app::AboutSettings{
            model->viewState(), [about = model](app::AboutSettings::ViewAction action) { about->perform(action); }});
    }
};

} // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::cerr << "usage: SettingsPanesFixture <address file> <assets folder>\n";
        return 2;
    }
    fixtures::PageFixture fixture;
    fixture.wording = &PlatformWords::forLinux;
    // Worlds and hosts are held by pointer so their addresses stay put as the vectors grow: the
    // General view is given the address of its world's shared values, and scenes keeps bare host
    // pointers.
    std::vector<std::unique_ptr<SettingsWorld>> worlds;
    std::vector<std::unique_ptr<ui::ViewHost>> hosts;
    std::vector<fixtures::PageFixture::Scene> scenes;
    // The braces fill SettingsScene by position, so its field order matters here. "general" and
    // "about" have the same default world and differ only in the pane drawn.
    const std::vector<std::pair<std::string, SettingsScene>> scenesToShow = {
        {"general", {}},
        {"general-attention",
         {"0", 600, app::NotificationPermission::denied, app::LoginItemRegistration::requiresApproval, false}},
        {"about", {}},
        {"about-session",
         {"1", std::nullopt, app::NotificationPermission::allowed, app::LoginItemRegistration::enabled, true}},
    };
    fixture.onMain([&] {
        for (const char* scheme : {"light", "dark"}) {
            for (const auto& [name, scene] : scenesToShow) {
                auto& world = *worlds.emplace_back(std::make_unique<SettingsWorld>(fixture, scene));
                ui::EnvironmentValues environment;
                environment.colorScheme =
                    std::string(scheme) == "dark" ? ui::ColorScheme::dark : ui::ColorScheme::light;
                environment.timeZone = "UTC";
                // The name's prefix picks the pane, so "about-session" gets About and
                // "general-attention" gets General; a new scene must start with "about" to show
                // that pane.
                auto root = name.starts_with("about")
                                ? ui::view(AboutPaneScene{world.about})
                                : ui::view(app::GeneralSettings{&world.shared, world.general, world.notifications,
                                                                world.shortcuts, world.loginItem, world.tasks});
                hosts.push_back(std::make_unique<ui::ViewHost>(fixture.main, fixture.tasks, fixture.steadyClock(),
                                                               fixture.logger("ui"), environment, std::move(root)));
                hosts.back()->start();
                scenes.push_back({name + "-" + scheme, hosts.back().get()});
            }
        }
    });
    // Hosts and worlds have to outlive this call, which works on the bare pointers in scenes.
    const int status = fixture.serve(argv, scenes, "Settings");
    fixture.onMain([&] {
        // Hosts go first, since their views point into the worlds. Clearing explicitly also keeps
        // the teardown inside onMain, where both were built, instead of leaving it to the end of
        // main.
        hosts.clear();
        worlds.clear();
    });
    return status;
}
