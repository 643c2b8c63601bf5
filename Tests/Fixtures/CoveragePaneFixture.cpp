// Serves the Coverage pane for the browser test over scripted filter clients, in light and in dark:
// "on-<scheme>" (Private Relay on, the filter enforcing, no session), "turn-on-<scheme>" (installed, filtering
// off, so Safari is not covered), "session-<scheme>" (filtering on during a session, Private Relay standing down)
// and "failed-<scheme>" (a refused activation and a configuration that could not be read). Each scene's clients
// act as the system would: switching and removing change what the next read gives. Prints the base URL on its
// first line, then serves until its standard input closes. Arguments: the address file, and the folder of the
// page's assets.

#include "AppFeature/Coverage/CoverageSettings.h"
#include "MirelundCore/Text/PlatformWords.h"
#include "Platform/Preferences/InMemoryPreferencesDomain.h"
#include "Platform/Preferences/SharedValues.h"

#include "PageFixture.h"

#include <iostream>
#include <limits>
#include <memory>

using namespace mirelund;
using namespace mirelund::platform;

namespace {

using Event = app::FilterRequest::Event;

// What one scene's system would answer, and the state its clients change. coverageScenes fills the
// fields by position, so a new or moved field shifts the values there. Fields left out at the end
// keep their defaults: "on" gives three values, so it has no session, no read failure and an
// activation that completes.
struct CoverageScene {
    app::PrivateRelayStatus relay;
    app::FilterConfiguration saved = app::FilterConfiguration::absent;
    std::vector<app::FilterExtensionProperties> copies;
    std::optional<SessionState> session;
    std::optional<ErrorObject> readFailure;
    // What the system answers an activation.
    std::vector<Event> activation{Event::of(Event::Case::completed)};
    // Makes the world ask for cover as soon as it is built, so the pane opens on the outcome of
    // that request.
    bool startsFailed = false;
};

// Takes its value by copy because the awaitable starts only when awaited: a reference to the
// caller's temporary would be dangling by then. The answer is therefore the scene as it stood at
// the call, not at the await.
template <typename T>
boost::asio::awaitable<std::expected<T, ErrorObject>> coverageAnswer(std::expected<T, ErrorObject> value) {
    co_return value;
}
// The clients change the scene before they call this, so the change is made even before the result
// is awaited.
boost::asio::awaitable<std::expected<void, ErrorObject>> coverageDone() {
    co_return std::expected<void, ErrorObject>{};
}
boost::asio::awaitable<app::DaemonResult<DaemonHealth>> coverageHealth(DaemonHealth health) { co_return health; }
boost::asio::awaitable<app::DaemonResult<std::optional<SessionState>>>
coverageSession(std::optional<SessionState> session) {
    co_return session;
}

// Feeds every value and finishes the stream before the caller has it, so a reader gets the values
// in order and then the end. With an empty list, as the clients' changes use it, nothing comes
// before the end.
template <typename T>
AsyncStream<T> coverageStream(const std::vector<T>& values) {
    auto [stream, feed] = makeStream<T>(std::numeric_limits<std::size_t>::max());
    for (const auto& value : values) feed.yield(value);
    feed.finish();
    // A structured binding is not moved from implicitly on return, so the move has to be written
    // out.
    return std::move(stream);
}

// One pane's world: its scene's system, its installer over an in-memory preferences domain, its tasks.
struct CoverageWorld {
    // The monitor's closure keeps a reference to the fixture, so the fixture must outlive the
    // world. The other closures hold the scene by shared pointer, and so see what any client
    // changes later.
    CoverageWorld(fixtures::PageFixture& fixture, CoverageScene sceneToShow)
        : scene(std::make_shared<CoverageScene>(std::move(sceneToShow))),
          shared(domain, fixture.main, fixture.logger("preferences")),
          tasks(std::make_shared<TaskGroup>(fixture.tasks, fixture.logger("tasks"))) {
        auto daemon = app::DaemonSessionClient::preview();
        daemon.healthCheck = [scene = scene] {
            DaemonHealth health;
            health.canManageBlock = true;
            FilterStatus status;
            // The report says applied in every scene, even with filtering off; what tells the
            // scenes apart is the configuration, the copies and the session.
            status.report.outcome = FilterReport::Outcome::applied;
            status.report.filterVersion = "1.0/1";
            // Read from the same field as currentSession, so the filter's report and the daemon
            // name the same session.
            if (scene->session) status.report.sessionID = scene->session->id;
            status.report.ruleCount = 12;
            status.secondsSinceReport = 3;
            health.filter = status;
            return coverageHealth(health);
        };
        daemon.currentSession = [scene = scene] { return coverageSession(scene->session); };
        auto registrar = app::DaemonRegistrarClient::test([](std::string_view) {});
        registrar.currentStatus = [] {
            return app::DaemonInstallationStatus{app::DaemonInstallationStatus::Kind::enabled};
        };
        registrar.openLoginItemsSettings = [] {};
        auto application = app::ApplicationClient::preview();
        installer = std::make_shared<app::FilterInstaller>(app::FilterInstaller::Dependencies{
            .filter = filterClient(),
            .systemExtension = extensionClient(),
            .daemon = daemon,
            .now =
                [] {
                    return Date::fromUnixSeconds(
                        std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count());
                },
            .clock = fixture.tasks,
            .registrar = registrar,
            .application = application,
            .sharedValues = shared,
            .log = fixture.logger("installer"),
        });
        // Each call of a maker gives a new model or monitor, but all models share the one
        // installer, so its state outlasts a single model.
        makers = std::make_shared<const app::CoverageSettingsMakers>(app::CoverageSettingsMakers{
            .model =
                [daemon, registrar, installer = installer] {
                    return std::make_shared<app::CoverageSettingsModel>(
                        app::CoverageSettingsModel::Dependencies{daemon, registrar, installer});
                },
            .monitor =
                [scene = scene, &fixture] {
                    // The path names no real file; the status comes from the scene through the
                    // relay closure.
                    return std::make_shared<app::PrivateRelayMonitor>(
                        "/nonexistent/com.apple.networkserviceproxy.plist",
                        app::PrivateRelayMonitor::Dependencies{
                            .relay = {[scene] { return scene->relay; }},
                            .mainQueue = fixture.main,
                            .makeQueue =
                                [](std::string label) { return std::make_unique<LiveSerialQueue>(std::move(label)); },
                            .logSink = nullptr,
                        });
                },
        });
        // Comes last because it needs the finished installer. In the "failed" scene the request
        // meets the refused activation.
        if (scene->startsFailed) installer->coverSafari();
    }

    std::shared_ptr<CoverageScene> scene;
    InMemoryPreferencesDomain domain;
    // Built over the domain, so it must stay declared after it: members are constructed in this
    // order and destroyed in reverse.
    SharedValues shared;
    std::shared_ptr<TaskGroup> tasks;
    std::shared_ptr<app::FilterInstaller> installer;
    std::shared_ptr<const app::CoverageSettingsMakers> makers;

private:
    app::NetworkFilterClient filterClient() const {
        return {
            .configuration =
                [scene = scene] {
                    // A read failure goes before the saved configuration, and no client clears it,
                    // so such a scene gives the error at each read.
                    if (scene->readFailure)
                        return coverageAnswer<app::FilterConfiguration>(std::unexpected(*scene->readFailure));
                    return coverageAnswer<app::FilterConfiguration>(scene->saved);
                },
            .setEnabled =
                [scene = scene](bool enabled) {
                    // Switching off leaves a configuration that is off, while removing leaves
                    // none. In "turn-on", saved goes from off to on, and the next read gives on.
                    scene->saved = enabled ? app::FilterConfiguration::on : app::FilterConfiguration::off;
                    return coverageDone();
                },
            .remove =
                [scene = scene] {
                    scene->saved = app::FilterConfiguration::absent;
                    return coverageDone();
                },
            .changes = [] { return coverageStream<std::monostate>({}); },
        };
    }

    app::SystemExtensionClient extensionClient() const {
        return {
            .submit =
                [scene = scene](app::FilterRequest::Kind kind) {
                    // Deactivating empties the copies, so the next properties call gives an empty
                    // list; the saved configuration is untouched. Any other request replays the
                    // scene's activation events and adds no copy.
                    if (kind == app::FilterRequest::Kind::deactivate) {
                        scene->copies.clear();
                        return coverageStream<Event>({Event::of(Event::Case::completed)});
                    }
                    return coverageStream<Event>(scene->activation);
                },
            .properties =
                [scene = scene] { return coverageAnswer<std::vector<app::FilterExtensionProperties>>(scene->copies); },
            .bundledVersion = [] { return std::optional<std::string>("1.0/1"); },
            .changes = [] { return coverageStream<std::monostate>({}); },
        };
    }
};

// Builds fresh scenes at each call. main calls it once for each scheme, so the light and dark
// panes share no state, and acting on one leaves the other as it was.
[[nodiscard]] std::vector<std::pair<std::string, CoverageScene>> coverageScenes() {
    const app::FilterExtensionProperties enabled{"1.0", "1", true, false, false};
    SessionState running;
    // Random at each call, so the light and dark sessions have different ids.
    running.id = Uuid::random();
    running.domains = {"news.example"};
    running.totalDuration = 3600;
    return {
        {"on",
         {app::PrivateRelayStatus::of(app::PrivateRelayStatus::Kind::active), app::FilterConfiguration::on, {enabled}}},
        {"turn-on",
         {app::PrivateRelayStatus::of(app::PrivateRelayStatus::Kind::active),
          app::FilterConfiguration::off,
          {enabled}}},
        {"session",
         {app::PrivateRelayStatus::of(app::PrivateRelayStatus::Kind::standingDown),
          app::FilterConfiguration::on,
          {enabled},
          running}},
        {"failed",
         {app::PrivateRelayStatus{},
          app::FilterConfiguration::absent,
          {},
          std::nullopt,
          ErrorObject{"com.example.mirelund.app.filter.configuration", 1,
                      "/etc/mirelund/content-filter.conf is not to be trusted: not root's alone"},
          {Event::failed(app::FilterRequest::reason(app::FilterRequest::Kind::activate, false,
                                                    "An administrator did not approve the change."))},
          true}},
    };
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::cerr << "usage: CoveragePaneFixture <address file> <assets folder>\n";
        return 2;
    }
    // Declared before the worlds and hosts, which use its queues, so that it is destroyed after
    // them.
    fixtures::PageFixture fixture;
    fixture.wording = &PlatformWords::forLinux;
    std::vector<std::unique_ptr<CoverageWorld>> worlds;
    std::vector<std::unique_ptr<ui::ViewHost>> hosts;
    std::vector<fixtures::PageFixture::Scene> scenes;
    fixture.onMain([&] {
        for (const char* scheme : {"light", "dark"}) {
            for (auto& [name, scene] : coverageScenes()) {
                // Held by pointer so that a world keeps its address as the vector grows; its
                // shared values are built over its own domain member. The scene is copied in, as
                // the list it comes from lasts only for this loop.
                auto& world = *worlds.emplace_back(std::make_unique<CoverageWorld>(fixture, scene));
                ui::EnvironmentValues environment;
                environment.colorScheme =
                    std::string(scheme) == "dark" ? ui::ColorScheme::dark : ui::ColorScheme::light;
                hosts.push_back(std::make_unique<ui::ViewHost>(
                    fixture.main, fixture.tasks, fixture.steadyClock(), fixture.logger("ui"), environment,
                    ui::view(app::CoverageSettings{world.makers, world.tasks})));
                hosts.back()->start();
                // Joins the two parts into the scene's name, so "turn-on" and "light" give
                // "turn-on-light". The raw pointer stays good while the vector grows, because the
                // host itself does not move, and until the hosts are cleared below.
                scenes.push_back({name + "-" + scheme, hosts.back().get()});
            }
        }
    });
    const int status = fixture.serve(argv, scenes, "Coverage");
    // Takes everything down inside onMain, where it was built, instead of leaving it to the end of
    // main. The hosts go first, since their views use the worlds' makers and tasks.
    fixture.onMain([&] {
        hosts.clear();
        worlds.clear();
    });
    return status;
}
