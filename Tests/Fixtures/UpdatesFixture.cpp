// Serves the About pane's update row over the real updates model for the browser test, in light and in dark:
// "about-<scheme>" is the pane, "offer-<scheme>" the updater's own offer window, and "server-<scheme>" a page of
// the fixture's that stands in for the feed and the session, whose buttons send the updater's outcomes, start
// and end a block session. A press on "Check Now" waits for the server page's answer; "Show…" offers the waiting
// update in the offer window, and the person's answer there is what the updater reports.
//
//     UpdatesFixture <address file> <assets folder>

#include "MirelundCore/Text/PlatformWords.h"
#include "AppFeature/Settings/AboutSettings.h"
#include "AppFeature/Settings/AboutSettingsModel.h"
#include "AppFeature/Updates/UpdateOffer.h"
#include "AppFeature/Updates/UpdaterEventHub.h"
#include "AppFeature/Updates/UpdatesModel.h"
#include "Platform/Runtime/TaskGroup.h"
#include "Platform/Ui/View.h"
#include "PageFixture.h"

#include <iostream>
#include <memory>

namespace mirelund {
namespace {

namespace ui = platform::ui;
using platform::UpdateChoice;

// Fixed, so that what the pane says about the last check does not change from run to run.
constexpr Date kCheckedAt{787'500'000};
// The same update as the `{240, "2.4", false}` sent in the events below; change them together. It
// is newer than the installed 2.3, build 230, that the model is given.
const platform::AppcastItem kOffered{.title = "Mirelund 2.4", .versionString = "240", .displayVersionString = "2.4"};

// Plays the updater's part once an update is offered: it waits up to an hour for an answer and
// reports it through the hub. Both pointers are taken by value, so the coroutine's frame keeps the
// offer and the hub alive during the wait.
boost::asio::awaitable<void> offeringToThePerson(std::shared_ptr<app::UpdateOffer> offer,
                                                 std::shared_ptr<app::UpdaterEventHub> hub) {
    const auto choice = co_await offer->ask(app::UpdateOffer::words(kOffered, "2.3"), std::chrono::hours(1));
    if (choice == UpdateChoice::later) hub->send(app::UpdaterEvent::putOff({240, "2.4", false}));
    if (choice == UpdateChoice::skip) hub->send(app::UpdaterEvent::skipped());
    // Sent whatever the choice was, so a choice with no event of its own still ends the updater's
    // session. This is not the block session that the server page starts and ends.
    hub->send(app::UpdaterEvent::sessionFinished());
}

// The parameter keeps the model alive for as long as `observe` runs; spawning `model->observe()`
// directly would leave that to the caller.
boost::asio::awaitable<void> followingUpdates(std::shared_ptr<app::UpdatesModel> model) { co_await model->observe(); }

// One scheme's updater, session monitor and models, shared by its three pages, so that a press on
// the server page shows in the pane. Functions given to the model capture `this`, so a world must
// stay at one address, which is why `main` holds each by a unique pointer.
struct UpdatesWorld {
    explicit UpdatesWorld(fixtures::PageFixture& fixture) : offers(fixture.tasks, fixture.logger("offers")) {
        offer = std::make_shared<app::UpdateOffer>(fixture.tasks);
        // No window is opened: the first function answers true and the second does nothing, while
        // the offer is shown on its own page.
        offer->showIn({[] { return true; }, [] {}});
        updates = std::make_shared<app::UpdatesModel>(app::UpdatesModel::Dependencies{
            {.start = [] {},
             .checkForUpdates =
                 [this] {
                     // Only a waiting update is offered. In any other state the press does nothing
                     // here, and the check stays open until a button on the server page sends its
                     // outcome. After "Offer 2.4" the status is available, and the next call opens
                     // the offer.
                     if (updates->status().kind == app::UpdatesModel::Status::Kind::available)
                         offers.spawn("offer", offeringToThePerson(offer, hub));
                 },
             .events = [hub = hub] { return hub->stream(); },
             .automaticallyChecks = [this] { return automatic; },
             .setAutomaticallyChecks = [this](bool on) { automatic = on; },
             .lastCheckDate = [] { return std::optional<Date>(); },
             .feed = [] { return app::UpdateFeed::ours(); }},
            monitor,
            "2.3",
            "230"});
        // Comes after the assignment, because `checkForUpdates` reads the `updates` member when it
        // is called.
        updates->start();
        offers.spawn("updates", followingUpdates(updates));
        about = std::make_shared<app::AboutSettingsModel>(updates);
    }

    std::shared_ptr<app::UpdaterEventHub> hub = std::make_shared<app::UpdaterEventHub>();
    std::shared_ptr<app::SessionMonitor> monitor =
        std::make_shared<app::SessionMonitor>(app::DaemonSessionClient::preview(), app::SessionDoorbellClient::test());
    // Stands in for the updater's stored setting: the model reads and writes it through the two
    // functions above. Each world has its own, so a change in light does not show in dark.
    bool automatic = true;
    // Declared after the hub, the monitor and the flag, so it is destroyed before them.
    platform::TaskGroup offers;
    std::shared_ptr<app::UpdateOffer> offer;
    std::shared_ptr<app::UpdatesModel> updates;
    std::shared_ptr<app::AboutSettingsModel> about;
};

struct AboutPane {
    std::shared_ptr<app::AboutSettingsModel> model;
    bool operator==(const AboutPane& other) const { return model == other.model; }
    ui::Node body(ui::ViewContext&) const {
        // The view state is taken afresh at each call of `body`, and the handler holds a share of
        // the model, so it can run after `body` has returned.
        return ui::view(app::AboutSettings{
            model->viewState(), [about = model](app::AboutSettings::ViewAction action) { about->perform(action); }});
    }
};

// The feed and the session, as buttons.
struct StandInServer {
    // A plain pointer, so the world must outlive the host of this page.
    UpdatesWorld* world;
    bool operator==(const StandInServer& other) const { return world == other.world; }
    ui::Node body(ui::ViewContext&) const {
        // Makes a button's handler that sends the outcome and then the end of the updater's
        // session, in the same order as `offeringToThePerson`. "Nothing newer", for one, sends
        // `upToDate` and then `sessionFinished`.
        const auto sending = [hub = world->hub](app::UpdaterEvent event) {
            return [hub, event] {
                hub->send(event);
                hub->send(app::UpdaterEvent::sessionFinished());
            };
        };
        const auto monitor = world->monitor;
        return ui::vstack(
                   ui::HorizontalAlignment::leading, 8,
                   {ui::button("Fail", sending(app::UpdaterEvent::failed(
                                           "The server could not be reached securely (Couldn't connect to server).",
                                           kCheckedAt)))
                        .accessibilityIdentifier("server-fail"),
                    ui::button("Nothing newer", sending(app::UpdaterEvent::upToDate(kCheckedAt)))
                        .accessibilityIdentifier("server-up-to-date"),
                    ui::button("Offer 2.4", sending(app::UpdaterEvent::updateWaiting({240, "2.4", false})))
                        .accessibilityIdentifier("server-offer"),
                    ui::button("Start a session",
                               [monitor] {
                                   // Only the length is set, 3600 seconds or one hour; the rest
                                   // keeps its defaults. The other button hands over no session at
                                   // all, which ends it.
                                   SessionState running;
                                   running.totalDuration = 3600;
                                   monitor->adopt(running);
                               })
                        .accessibilityIdentifier("server-session-start"),
                    ui::button("End the session", [monitor] { monitor->adopt(std::nullopt); })
                        .accessibilityIdentifier("server-session-end")})
            .padding(20);
    }
};

} // namespace
} // namespace mirelund

int main(int argc, char** argv) {
    using namespace mirelund;
    if (argc != 3) {
        std::cerr << "usage: UpdatesFixture <address file> <assets folder>\n";
        return 2;
    }
    fixtures::PageFixture fixture;
    fixture.wording = &PlatformWords::forLinux;
    std::vector<std::unique_ptr<UpdatesWorld>> worlds;
    std::vector<std::unique_ptr<ui::ViewHost>> hosts;
    std::vector<fixtures::PageFixture::Scene> scenes;
    fixture.onMain([&] {
        for (const char* scheme : {"light", "dark"}) {
            // The reference stays good when `worlds` grows, since the vector moves the pointers
            // and not the worlds they own.
            auto& world = *worlds.emplace_back(std::make_unique<UpdatesWorld>(fixture));
            ui::EnvironmentValues environment;
            // Made a string first because comparing two `const char*` would compare addresses, not
            // text.
            environment.colorScheme = std::string(scheme) == "dark" ? ui::ColorScheme::dark : ui::ColorScheme::light;
            // Fixed, so that times on the pages do not depend on the machine's zone.
            environment.timeZone = "UTC";
            const std::pair<const char*, ui::Node> roots[] = {
                {"about", ui::view(AboutPane{world.about})},
                {"offer", ui::view(app::UpdateOfferPage{world.offer})},
                {"server", ui::view(StandInServer{&world})},
            };
            for (const auto& [name, root] : roots) {
                hosts.push_back(std::make_unique<ui::ViewHost>(fixture.main, fixture.tasks, fixture.steadyClock(),
                                                               fixture.logger("ui"), environment, root));
                hosts.back()->start();
                // Three pages in two schemes make six scenes, from "about-light" to "server-dark".
                scenes.push_back({std::string(name) + "-" + scheme, hosts.back().get()});
            }
        }
    });
    const int status = fixture.serve(argv, scenes, "Updates");
    fixture.onMain([&] {
        // The hosts go before the worlds, because the server page points into its world.
        hosts.clear();
        worlds.clear();
    });
    return status;
}
