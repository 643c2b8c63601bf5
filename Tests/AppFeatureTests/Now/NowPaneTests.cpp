// The Now pane and the app window through the headless host, over the popover's world of fakes: the "New block"
// sheet's ways in and out, a session that closes it, the coming-up list's way to the Schedules pane, and the
// sidebar's sections.

#include "AppFeature/Window/AppWindowView.h"
#include "AppFeature/Now/NowPane.h"
#include "AppFeatureTests/MenuBar/PopoverWorld.h"
#include "Platform/Ui/Testing/ViewQuery.h"
#include "Platform/Ui/View.h"

#include <gtest/gtest.h>

namespace mirelund::app::now_pane_tests {
namespace {

using namespace platform::ui;
using platform::ui::testing::byText;

// A running session with a fresh identity. Its 1800 seconds are what the card later shows as
// "30:00".
SessionState paneSession() {
    SessionState session;
    session.id = Uuid::random();
    session.domains = {"a.com"};
    session.totalDuration = 1800;
    return session;
}

// The host is declared last so that it is destroyed first: it uses the world's queue and reads the
// world's clock through this fixture, so both must outlive it.
class NowPaneTest : public ::testing::Test {
protected:
    // Starting the host can queue work, such as reading the schedules. Running what is ready
    // before returning lets a test look at a settled view straight away.
    void show(Node root) {
        host = std::make_unique<ViewHost>(
            *world.queue, world.main, ViewHost::Clock{[this] { return world.clock.now(); }},
            platform::Logger(world.sink, "tests", "ui"), EnvironmentValues{}, std::move(root));
        host->start();
        world.clock.runReady();
    }
    // Needs show to have been called, as it refers to the host. The driver is given a way to run
    // the world's ready work, so tests do not do that after a press. They do it themselves after
    // changing the world directly, as with the monitor below.
    [[nodiscard]] platform::ui::testing::ViewDriver ui() {
        return platform::ui::testing::ViewDriver(*host, [this] { world.clock.runReady(); });
    }
    // Looks the value up again on each call, through the same shared store that the views are
    // given, so it reflects what a press has written.
    [[nodiscard]] AppSection section() { return platform::Shared<AppSection>(world.shared, appSection).get(); }

    app::testing::PopoverWorld world;
    platform::NotificationCenter center;
    std::shared_ptr<platform::TaskGroup> tasks =
        std::make_shared<platform::TaskGroup>(world.main, platform::Logger(world.sink, "tests", "tasks"));
    // The window model's factory is left empty because the pane is shown without a window. The
    // window tests fill it in before they call show.
    std::shared_ptr<AppWindowSurroundings> surroundings = std::make_shared<AppWindowSurroundings>(AppWindowSurroundings{
        .values = world.values(),
        .sharedValues = world.shared,
        .center = center,
        .locale = [] { return std::string("en_GB"); },
        .queue = world.main,
        .tasks = tasks,
        .makeModel = {},
        .coverage = {},
    });
    std::unique_ptr<ViewHost> host;
};

TEST_F(NowPaneTest, NewBlockOpensTheSheetAndEscapeClosesIt) {
    show(view(NowPane{surroundings}));
    auto pane = ui();
    EXPECT_TRUE(pane.find(byText("Nothing is blocked right now")));
    EXPECT_FALSE(pane.find(byText("New block")));
    ASSERT_TRUE(pane.press(byText("New block\u2026")));
    EXPECT_TRUE(pane.find(byText("New block"))) << "the sheet's title";
    ASSERT_TRUE(pane.key(Key::escape));
    EXPECT_FALSE(pane.find(byText("New block")));
    // Closing by key has to clear the request for the sheet, or a second press would change
    // nothing and the sheet would stay away.
    ASSERT_TRUE(pane.press(byText("New block\u2026"))) << "and it opens again";
    EXPECT_TRUE(pane.find(byText("New block")));
}

TEST_F(NowPaneTest, ASessionClosesTheSheetWhichDoesNotComeBackWhenItEnds) {
    show(view(NowPane{surroundings}));
    auto pane = ui();
    ASSERT_TRUE(pane.press(byText("New block\u2026")));
    // The session arrives from outside the view, so the ready work has to be run by hand before
    // the pane shows it.
    world.monitor->adopt(paneSession());
    world.clock.runReady();
    EXPECT_FALSE(pane.find(byText("New block")));
    EXPECT_TRUE(pane.find(byText("Now")));
    // The 1800-second session has no full hour, so its clock reads "30:00" without an hour part.
    EXPECT_TRUE(pane.find(byText("30:00")));
    // Adopting nothing ends the session. If the sheet had merely been hidden behind the session's
    // card, it would come back at this point.
    world.monitor->adopt(std::nullopt);
    world.clock.runReady();
    EXPECT_TRUE(pane.find(byText("Nothing is blocked right now")));
    EXPECT_FALSE(pane.find(byText("New block"))) << "the session's arrival cleared the request";
}

// No window is shown here. The press only has to write the chosen section to the shared store,
// which is where the window picks it up.
TEST_F(NowPaneTest, AddAScheduleTurnsTheWindowToSchedules) {
    show(view(NowPane{surroundings}));
    auto pane = ui();
    ASSERT_TRUE(pane.find(byText("Coming up")));
    ASSERT_TRUE(pane.press(byText("Add a schedule"))) << "the daemon answered with no schedules";
    EXPECT_EQ(section(), AppSection::schedules);
}

TEST_F(NowPaneTest, WhileOnboardingIsUnfinishedNothingIsComingUp) {
    // Set before show, so the pane's first settled view already takes it into account.
    world.onboardingReady = false;
    show(view(NowPane{surroundings}));
    EXPECT_FALSE(ui().find(byText("Coming up")));
}

// The window over the same world, with a window model whose shortcut refreshes the test counts.
class AppWindowViewTest : public NowPaneTest {
protected:
    // Installs the factory before any test calls show. The factory keeps the model it makes, so a
    // test can reach the very instance the window uses. Its callbacks refer to this fixture.
    AppWindowViewTest() {
        surroundings->makeModel = [this] {
            model = std::make_shared<AppWindowViewModel>(AppWindowViewModel::Dependencies{
                .lists = std::make_shared<ListsSettingsModel>(ListsSettingsModel::Dependencies{
                    .store = world.lists,
                    .siteImage = [](std::string_view) { return std::optional<IconImage>(); },
                    .appIcon = [](std::string_view) { return std::optional<IconImage>(); },
                    .session = [] { return std::optional<SessionState>(); },
                    .isOnBreak = [] { return false; },
                    .scheduleStore = world.scheduleStore,
                    .calendar = [] { return *Calendar::inZone("UTC"); },
                    .now = [this] { return world.time->wallClock(); },
                    .sharedValues = world.shared,
                }),
                .schedules = std::make_shared<SchedulesSettingsModel>(SchedulesSettingsModel::Dependencies{
                    .daemon = world.schedules(),
                    .session = world.daemon(),
                    .notifications = UserNotificationClient::preview(),
                    .componentEnabled = [] { return true; },
                    .lists = world.lists,
                    .calendar = [] { return *Calendar::inZone("UTC"); },
                    .now = [this] { return world.time->wallClock(); },
                    .locale = [] { return std::string("en_GB"); },
                    .scheduleStore = world.scheduleStore,
                    .sharedValues = world.shared,
                    .center = center,
                    .log = platform::Logger(world.sink, "tests", "schedules"),
                }),
                .appShortcuts = {[this] { ++shortcutRefreshes; }},
                .application = world.application(),
                .dock = std::make_shared<DockPresence>(ApplicationClient::preview()),
                .listEditsAtQuit = std::make_shared<ListEditsAtQuit>(
                    [this](platform::Duration wait) { return world.main.sleep(wait); }),
                .onboarding = {[] { return true; }, [] {}},
                .blocklists = world.lists,
                .sharedValues = world.shared,
            });
            return model;
        };
    }

    // Stays null until the window asks the factory for its model, so tests use it only after show.
    std::shared_ptr<AppWindowViewModel> model;
    int shortcutRefreshes = 0;
};

// Choosing a section must swap the pane and update the shared value. Leaving Lists with edits must
// also refresh the shortcuts.
TEST_F(AppWindowViewTest, TheSidebarListsTheSectionsAndShowsTheChosenPane) {
    show(view(AppWindowView{surroundings}));
    auto window = ui();
    // Collects label titles in tree order, where the sidebar comes before the pane. Only the first
    // six are compared, since the pane may contribute labels of its own.
    std::vector<std::string> rows;
    for (const auto& id : host->identities()) {
        if (const auto* row = host->find(id)->as<Label>()) rows.push_back(row->title);
    }
    EXPECT_EQ(std::vector<std::string>(rows.begin(), rows.begin() + 6),
              (std::vector<std::string>{"Now", "Lists", "Schedules", "General", "Coverage", "About"}));
    EXPECT_TRUE(window.find(byText("Settings")));
    EXPECT_TRUE(window.find(byText("Nothing is blocked right now")));
    // The starting point for the count below: with no edits yet, changing sections gives no reason
    // to refresh.
    EXPECT_FALSE(model->lists()->hasEdits());

    // The row is found by its text and chosen by its tag, "lists".
    ASSERT_TRUE(window.choose(byText("Lists"), "lists"));
    EXPECT_EQ(section(), AppSection::lists);
    EXPECT_FALSE(window.find(byText("Nothing is blocked right now")));
    EXPECT_TRUE(window.find(byText("Each list blocks websites, apps, or both.")));

    // Marks the lists as edited without going through an editor. The count is 1 after two changes
    // of section, so moving from Now to Lists added nothing and only the move away from Lists did.
    model->lists()->setHasEdits(true);
    ASSERT_TRUE(window.choose(byText("General"), "general"));
    EXPECT_EQ(shortcutRefreshes, 1) << "leaving Lists carried the edits on";
    EXPECT_FALSE(window.find(byText("Each list blocks websites, apps, or both.")));
}

} // namespace
} // namespace mirelund::app::now_pane_tests
