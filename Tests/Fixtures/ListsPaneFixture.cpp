// Serves the Lists pane for the browser test, over the seven built-in lists in a fresh store: "light" and "dark"
// show the pane (the News list blocked by a session started by hand, Social waiting for a weekday schedule);
// "prompt-light" and "prompt-dark" the pane with the app-filter prompt over it; "face-light" and "face-dark" the
// face picker of a list with a chosen face. The stores live in "lists-<scene>" beside the address file. Prints
// the base URL on its first line, then serves until its standard input closes. Arguments: the address file, and
// the folder of the page's assets.

#include "AppFeature/Blocklists/AppIdentityClient.h"
#include "AppFeature/Blocklists/BlocklistStore.h"
#include "AppFeature/Blocklists/ListFacePicker.h"
#include "AppFeature/Blocklists/ListsSettings.h"
#include "MirelundCore/Text/PlatformWords.h"
#include "AppFeature/Shell/AppPreferences.h"
#include "MirelundCore/Calendar/Calendar.h"
#include "Platform/Log/StderrLogSink.h"
#include "Platform/Preferences/InMemoryPreferencesDomain.h"
#include "Platform/Preferences/SharedValues.h"

#include "PageFixture.h"

#include <chrono>
#include <filesystem>
#include <iostream>
#include <memory>

using namespace mirelund;
using namespace mirelund::platform;

namespace {

// Keeps the fraction of a second, as the count is taken as a double. It is handed to the model as
// `.now`, so the pane is judged against the real time in the UTC calendar given beside it.
[[nodiscard]] Date wallClock() {
    return Date::fromUnixSeconds(
        std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count());
}

// One pane's world: its own store, preferences and schedules, and a session that blocks the News list.
struct PaneWorld {
    // The body relies on the members' own initialisers having run: `schedules` and `installer`
    // already exist when the model takes them. The model comes after the session, the preference
    // and the schedule, so it starts with all three in place. Its closures capture `this`, so a
    // world must stay at one address for as long as its model is used.
    PaneWorld(fixtures::PageFixture& fixture, const std::filesystem::path& folder)
        : sharedValues(domain, fixture.main, fixture.logger("preferences")),
          values(platform::DependencyValues({platform::DependencyContext::preview, fixture.main, fixture.tasks,
                                             platform::reportingTo(fixture.logger("issues"))})
                     .with(app::appIdentity, app::AppIdentityClient::preview())),
          store(std::make_shared<app::BlocklistStore>(folder, std::make_shared<StderrLogSink>())) {
        const auto& lists = store->lists();
        // Lists are picked by position: index 0 is the scheduled one, index 1 the blocked one. A
        // change to the order of the built-in lists would change what the scenes show.
        const auto& news = lists[1];
        session.id = Uuid::random();
        // `unionOf` takes a range of lists; the span presents this single list as a range of one
        // without copying it.
        session.domains = app::Blocklist::unionOf(std::span(&news, 1));
        // The preference ties the session to the list it was started from, so it must carry the
        // same id as `session.id`, which is set first.
        Shared<std::optional<std::string>>(sharedValues, app::startedListsPreference)
            .set(app::StartedLists{session.id, {news.id}}.text());
        Schedule mornings;
        mornings.id = Uuid::random();
        mornings.name = "Mornings";
        mornings.weekdays = {1, 2, 3, 4, 5, 6, 7};
        // Minutes from midnight: 9 * 60 = 540 is 09:00, and the 3 * 3600 = 10800 seconds below end
        // it at 12:00.
        mornings.startMinute = 9 * 60;
        mornings.duration = 3 * 3600;
        mornings.breaks = BreakPattern::shortBreaks;
        mornings.blocklists = {BlocklistRef::make(lists[0].id, lists[0].name)};
        schedules->loaded(ScheduleSet{.schedules = {mornings}});
        model = std::make_shared<app::ListsSettingsModel>(app::ListsSettingsModel::Dependencies{
            .store = store,
            .siteImage = [](std::string_view) { return std::optional<app::IconImage>(); },
            .appIcon = [](std::string_view) { return std::optional<app::IconImage>(); },
            .installer = installer,
            .session = [this] { return std::optional(session); },
            .isOnBreak = [] { return false; },
            .scheduleStore = schedules,
            .calendar = [] { return *Calendar::inZone("UTC"); },
            .now = wallClock,
            .sharedValues = sharedValues,
            .makePicker =
                [this](Uuid id, app::AppPickerModel::ListRead list, app::AppPickerModel::ListChange change) {
                    return std::make_shared<app::AppPickerModel>(id, std::move(list), std::move(change), values);
                },
        });
        tasks = std::make_shared<TaskGroup>(fixture.tasks, fixture.logger("tasks"));
    }

    // Declared before `sharedValues`, which is constructed over it: members are built in this
    // order and destroyed in reverse.
    InMemoryPreferencesDomain domain;
    SharedValues sharedValues;
    // The app picker's: three sample apps.
    DependencyValues values;
    std::shared_ptr<app::BlocklistStore> store;
    std::shared_ptr<app::ScheduleStore> schedules = std::make_shared<app::ScheduleStore>();
    // Stands in for the real installer: refreshing and observing finish at once, and the filter
    // always reads as off.
    std::shared_ptr<app::FilterInstallerCalls> installer =
        std::make_shared<app::FilterInstallerCalls>(app::FilterInstallerCalls{
            .refresh = [] { return nothing(); },
            .observeChanges = [] { return nothing(); },
            .configuration = [] { return app::FilterConfiguration::off; },
        });
    // Read through `this` at each call of the model's `.session`, which returns a copy.
    SessionState session;
    std::shared_ptr<app::ListsSettingsModel> model;
    std::shared_ptr<TaskGroup> tasks;

private:
    // The `co_return` is what makes this a coroutine; it completes without waiting for anything.
    static boost::asio::awaitable<void> nothing() { co_return; }
};

// Holds the chosen face outside the page, so a pick outlives any one drawing of it: the action
// sets `face`, and the next `node()` reads it back as the selection.
struct FacePickerScene {
    Observed<app::ListIdentity> face{app::ListIdentity{"flame.fill", app::ListTint::pink}};

    [[nodiscard]] ui::Node node() {
        return ui::view(app::ListFacePicker{{face.get(), true},
                                            [this](app::ListFacePicker::ViewAction action) {
                                                // Any other kind of action is ignored and leaves the
                                                // face as it was.
                                                if (action.kind == app::ListFacePicker::ViewAction::Kind::pick)
                                                    face.set(action.identity);
                                            },
                                            app::ListFacePicker::editorColumns()});
    }
};

// Shows the face picker again whenever its face changes.
struct FacePickerPage {
    // Not owned: the scene must outlive each host that shows the page. Two pages are equal when
    // they point at the same scene, whatever its face is.
    FacePickerScene* scene;
    bool operator==(const FacePickerPage&) const = default;
    [[nodiscard]] ui::Node body(ui::ViewContext&) const {
        return scene->node().accessibilityIdentifier("face-picker").fixedSize();
    }
};

} // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::cerr << "usage: ListsPaneFixture <address file> <assets folder>\n";
        return 2;
    }
    fixtures::PageFixture fixture;
    fixture.wording = &PlatformWords::forLinux;
    // An address file given as a bare name has an empty parent, so the stores then land in the
    // current directory.
    const auto folder = std::filesystem::path(argv[1]).parent_path();
    const char* schemes[] = {"light", "dark"};

    // Worlds and hosts are held by pointer so that their addresses survive the vectors growing: a
    // world's closures keep its `this`, and `scenes` keeps raw pointers to the hosts. Hosts are
    // declared after the worlds and the face they show, so they are also destroyed before them.
    std::vector<std::unique_ptr<PaneWorld>> worlds;
    FacePickerScene face;
    std::vector<std::unique_ptr<ui::ViewHost>> hosts;
    std::vector<fixtures::PageFixture::Scene> scenes;
    fixture.onMain([&] {
        auto host = [&](std::string name, ui::ColorScheme scheme, ui::Node root) {
            ui::EnvironmentValues environment;
            environment.colorScheme = scheme;
            hosts.push_back(std::make_unique<ui::ViewHost>(fixture.main, fixture.tasks, fixture.steadyClock(),
                                                           fixture.logger("ui"), environment, std::move(root)));
            hosts.back()->start();
            scenes.push_back({std::move(name), hosts.back().get()});
        };
        // Each scheme adds two panes and one face page: six scenes in all, over four worlds, so a
        // change in one pane's store or preferences does not reach another.
        for (const char* scheme : schemes) {
            const auto colors = std::string(scheme) == "dark" ? ui::ColorScheme::dark : ui::ColorScheme::light;
            for (const std::string prefix : {"", "prompt-"}) {
                const std::string name = prefix + scheme;
                auto& world = *worlds.emplace_back(std::make_unique<PaneWorld>(fixture, folder / ("lists-" + name)));
                if (!prefix.empty()) {
                    // A copy, edited and handed back through the model. The app is added before
                    // the picker is asked for, and Done comes last, as it answers that picker.
                    auto chat = world.store->lists()[2];
                    chat.apps.push_back({"org.example.Chat", std::nullopt, "Chat"});
                    world.model->update(chat);
                    world.model->addAppTapped(chat.id, world.model);
                    world.model->perform(app::AppPickerSheet::DoneTapped{});
                }
                host(name, colors, ui::view(app::ListsSettings{world.model, world.tasks}));
            }
            // Both schemes point at the same `face`, so a pick made on one page also changes the
            // other.
            host(std::string("face-") + scheme, colors, ui::view(FacePickerPage{&face}).padding(20));
        }
    });
    const int status = fixture.serve(argv, scenes, "Lists");
    // Torn down inside `onMain`, as it was built, and only after `serve` has returned, since the
    // scenes point into `hosts`. Hosts go first because their views use the worlds' models and
    // tasks.
    fixture.onMain([&] {
        hosts.clear();
        worlds.clear();
    });
    return status;
}
