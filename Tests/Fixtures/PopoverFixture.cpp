// Serves the popover for the browser test: the whole popover in each of its states (nothing set up, the set-up
// form, a running session, a session left stranded, an update waiting, the notification ask, a component that
// does not answer), once in light and once in dark. Each state is a popover model of its own over a daemon and
// neighbours that answer the same way every time. Prints the base URL on its first line (the scenes are "light"
// and "dark" under it), then serves until its standard input closes. Arguments: the address file, and the
// folder of the page's assets.

#include "AppFeature/Blocklists/BlocklistStoreKey.h"
#include "MirelundCore/Text/PlatformWords.h"
#include "AppFeature/MenuBar/MenuBarContentView.h"
#include "AppFeature/Shell/AppPreferences.h"
#include "DaemonClient/AppBuildKey.h"
#include "DaemonClient/AppEnvironment.h"
#include "DaemonClient/ScheduleCalendar.h"
#include "DaemonClient/TimeSourceKey.h"
#include "DaemonClient/UserNotificationClient.h"
#include "DesignSystem/WorkingOrb.h"
#include "Platform/Log/StderrLogSink.h"
#include "Platform/Preferences/InMemoryPreferencesDomain.h"
#include "Platform/Preferences/Shared.h"
#include "Platform/Testing/TempRoot.h"

#include "PageFixture.h"

#include <iostream>
#include <memory>

namespace {

using namespace mirelund;
using namespace mirelund::platform;

// Identifiers differ only in the last byte, so tags in use must not repeat: 1 and 2 name the
// lists, 99 the session.
Uuid listID(unsigned char tag) {
    Uuid id;
    id.bytes[15] = tag;
    return id;
}

// How one exhibit's daemon and neighbours answer.
struct Answers {
    // Drives two answers at once: whether onboarding is ready, and which step it shows (ready, or
    // install when false).
    bool onboardingReady = true;
    // Empty is a successful answer that no session runs, not a failed call.
    std::optional<SessionState> session;
    // Holds either a report or a connection error; currentSession succeeds regardless of which.
    app::DaemonResult<DaemonHealth> health;
    std::optional<app::PopoverUpdates::Waiting> update;
    bool asksForNotices = false;
    app::PrivateRelayStatus relay{app::PrivateRelayStatus::Kind::standingDown};
    // A session the application still holds although the component is gone.
    std::optional<SessionState> stranded;
};

// One popover over its own model, registry and preferences.
class PopoverExhibit {
public:
    // The closures below capture `this` and read answers_ when called, so an exhibit must stay at
    // one address for as long as its model can call them. Everything is put in place before the
    // model is built at the end.
    PopoverExhibit(fixtures::PageFixture& fixture, const std::filesystem::path& lists, Answers answers)
        : answers_(std::move(answers)), shared_(domain_, fixture.main, fixture.logger("preferences")),
          store_(std::make_shared<app::BlocklistStore>(lists, std::make_shared<StderrLogSink>(LogLevel::error))) {
        store_->setLists(
            {{listID(1), "Social", {"social.example", "video.example"}, {}, std::nullopt, std::nullopt, std::nullopt},
             {listID(2), "News", {"news.example"}, {}, std::nullopt, std::nullopt, std::nullopt}});
        // The ask is prepared from two sides: this stored preference, and a permission further
        // down that answers notAsked instead of allowed.
        if (answers_.asksForNotices) Shared(shared_, app::notificationAskPreference).set(std::string("afterStart"));
        auto daemon = app::DaemonSessionClient::test([](std::string_view) {});
        daemon.healthCheck = [this]() -> boost::asio::awaitable<app::DaemonResult<DaemonHealth>> {
            co_return answers_.health;
        };
        daemon.currentSession = [this]() -> boost::asio::awaitable<app::DaemonResult<std::optional<SessionState>>> {
            co_return answers_.session;
        };
        // The same monitor goes into the dependency values below, so a session adopted here is the
        // one the model finds.
        monitor_ = std::make_shared<app::SessionMonitor>(daemon, app::SessionDoorbellClient::test());
        // In the stranded exhibit currentSession answers empty, so this is the only place the
        // session comes from.
        if (answers_.stranded) monitor_->adopt(answers_.stranded);
        auto neighbours = app::PopoverNeighbours::quiet();
        neighbours.onboarding.isReady = [this] { return answers_.onboardingReady; };
        neighbours.onboarding.step = [this] {
            return answers_.onboardingReady ? app::OnboardingStep::of(app::OnboardingStep::Kind::ready)
                                            : app::OnboardingStep::install();
        };
        neighbours.updates.waiting = [this] { return answers_.update; };
        neighbours.filter.configuration = [] { return app::FilterConfiguration::on; };
        auto notices = app::UserNotificationClient::preview();
        notices.permission = [this]() -> boost::asio::awaitable<app::NotificationPermission> {
            co_return answers_.asksForNotices ? app::NotificationPermission::notAsked
                                              : app::NotificationPermission::allowed;
        };
        auto application = app::ApplicationClient::preview();
        app::AppEnvironment environment;
        environment.logSink = std::make_shared<StderrLogSink>(LogLevel::error);
        // Copied so that the relay closure holds its own value and does not reach back into the
        // exhibit.
        const auto relay = answers_.relay;
        // The build given here, "7", equals the one healthy() reports, so application and daemon
        // agree on it. The calendar is pinned to UTC so that the machine's time zone does not
        // change the page.
        auto values = DependencyValues({DependencyContext::preview, fixture.main, fixture.tasks,
                                        reportingTo(fixture.logger("issues"))})
                          .with(app::appEnvironment, environment)
                          .with(app::daemonSession, daemon)
                          .with(app::application, application)
                          .with(app::privateRelay, app::PrivateRelayClient{[relay] { return relay; }})
                          .with(app::scheduleCalendar, app::ScheduleCalendar::fixed(*Calendar::inZone("UTC")))
                          .with(app::appBuild, std::string("7"))
                          .with(app::blocklists, store_)
                          .with(app::sessionMonitor, monitor_)
                          .with(app::scheduleStore, std::make_shared<app::ScheduleStore>())
                          .with(app::popoverNeighbours, neighbours)
                          .with(app::userNotifications, notices);
        model_ = std::make_shared<app::MenuBarContentViewModel>(
            values, app::MenuBarContentViewModel::Surroundings{shared_, "en_GB"});
    }

    // Each call makes a new node over the same model, so two views of one exhibit would share its
    // state.
    [[nodiscard]] ui::Node view() const { return ui::view(app::MenuBarContentView{model_}); }

private:
    // Members are built in this order and destroyed in reverse. The preferences need domain_
    // before shared_, and the model is released before the answers its closures read.
    Answers answers_;
    InMemoryPreferencesDomain domain_;
    SharedValues shared_;
    std::shared_ptr<app::BlocklistStore> store_;
    std::shared_ptr<app::SessionMonitor> monitor_;
    std::shared_ptr<app::MenuBarContentViewModel> model_;
};

} // namespace

namespace {

// A quarter of the session is spent: 1800 of 7200, which leaves 5400. The domains are those of the
// exhibit's two lists together.
SessionState exhibitSession(std::vector<AppRule> apps = {}) {
    SessionState session;
    session.id = listID(99);
    session.domains = {"social.example", "video.example", "news.example"};
    session.apps = std::move(apps);
    session.totalDuration = 7200;
    session.consumed = 1800;
    return session;
}

// The flag is separate from Answers::session, so a caller has to keep the two in step: "running"
// passes true along with a session, the others leave both unset.
DaemonHealth healthy(bool hasActiveSession = false) {
    DaemonHealth health;
    health.build = "7";
    health.canManageBlock = true;
    health.hasActiveSession = hasActiveSession;
    return health;
}

// The name is both the visible caption and the end of the accessibility identifier
// ("exhibit-setup"), so it has to be unique within a page.
struct Exhibit {
    std::string name;
    Answers answers;
};

// Fields left out keep the defaults in Answers, and the designated ones must follow its
// declaration order or the code does not compile. Every call builds a fresh list, one for each
// page.
std::vector<Exhibit> exhibits() {
    std::vector<Exhibit> shown;
    shown.push_back({"nothing-set-up", {.onboardingReady = false, .health = healthy()}});
    shown.push_back({"setup", {.health = healthy()}});
    shown.push_back(
        {"running", {.session = exhibitSession({{"com.slack", "A1B2C3D4E5", "Slack"}}), .health = healthy(true)}});
    // The daemon answers as healthy with no session and onboarding is back at install, while the
    // monitor still holds one.
    shown.push_back({"stranded", {.onboardingReady = false, .health = healthy(), .stranded = exhibitSession()}});
    shown.push_back({"update-waiting",
                     {.health = healthy(), .update = app::PopoverUpdates::Waiting{"Mirelund 2.1 is ready", true}}});
    shown.push_back({"notification-ask", {.health = healthy(), .asksForNotices = true}});
    // The health check fails here, and this is the one exhibit whose relay is active.
    shown.push_back(
        {"not-responding",
         {.health = std::unexpected(app::DaemonConnectionError{app::DaemonConnectionError::Kind::notConnected}),
          .relay = {app::PrivateRelayStatus::Kind::active}}});
    return shown;
}

} // namespace

// Returns 2 for a wrong argument count, otherwise whatever serving returned.
int main(int argc, char** argv) {
    if (argc != 3) {
        std::cerr << "usage: PopoverFixture <address file> <assets folder>\n";
        return 2;
    }
    // Declared before everything that uses it, so the folder outlasts the list stores inside it.
    testing::TempRoot root;
    fixtures::PageFixture fixture;
    fixture.wording = &PlatformWords::forLinux;
    // Owns the exhibits of both pages. They are held by pointer because their closures keep
    // `this`: growing the vector moves the pointers and leaves the exhibits where they are.
    std::vector<std::unique_ptr<PopoverExhibit>> held;
    std::unique_ptr<ui::ViewHost> light;
    std::unique_ptr<ui::ViewHost> dark;
    // Hosts and models are created on the fixture's main context, and torn down there too. Serving
    // below takes light.get() and dark.get(), so this has to be finished by then.
    fixture.onMain([&] {
        // Runs once per host, so light and dark have separate models and a press in one page
        // leaves the other alone.
        auto page = [&] {
            std::vector<ui::Node> shown;
            for (auto& exhibit : exhibits()) {
                // The folder number is taken before the exhibit is added, and held keeps growing
                // across both pages: the seven light exhibits get lists-0 to lists-6, the dark
                // ones lists-7 to lists-13. No two stores share a folder.
                held.push_back(std::make_unique<PopoverExhibit>(
                    fixture, root / ("lists-" + std::to_string(held.size())), exhibit.answers));
                shown.push_back(ui::vstack(ui::HorizontalAlignment::leading, 6,
                                           {ui::text(exhibit.name)
                                                .font(ui::Font{ui::TextStyle::caption})
                                                .foregroundStyle(ui::HierarchicalStyle::secondary),
                                            held.back()->view().background(ui::HierarchicalStyle::quaternary)})
                                    .padding(10)
                                    .accessibilityIdentifier("exhibit-" + exhibit.name));
            }
            return ui::vstack(ui::HorizontalAlignment::leading, 4, std::move(shown)).padding(10);
        };
        // Time zone and locale are fixed, so the two hosts differ only in colour scheme and in the
        // exhibits behind them.
        auto host = [&](ui::ColorScheme scheme) {
            ui::EnvironmentValues environment;
            environment.colorScheme = scheme;
            environment.timeZone = "UTC";
            environment.locale = "en_GB";
            // The orb's time is frozen at 0.6, so its animation looks the same in every run.
            auto made = std::make_unique<ui::ViewHost>(
                fixture.main, fixture.tasks, fixture.steadyClock(), fixture.logger("ui"), environment,
                page().environment(design::orbFrozenTime, std::optional<double>(0.6)));
            made->start();
            return made;
        };
        light = host(ui::ColorScheme::light);
        dark = host(ui::ColorScheme::dark);
    });
    // The scenes are passed as raw pointers, so both hosts must live until this returns.
    const int status = fixture.serve(argv, {{"light", light.get()}, {"dark", dark.get()}}, "Mirelund popover");
    // Hosts go first, because their views use models whose closures point into the exhibits;
    // clearing held first would leave those views over destroyed exhibits.
    fixture.onMain([&] {
        light.reset();
        dark.reset();
        held.clear();
    });
    return status;
}
