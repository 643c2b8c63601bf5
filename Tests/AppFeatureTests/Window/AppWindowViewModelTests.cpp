/*
 * Checks how the window model picks its page and when it passes pending list edits on to the
 * schedules and the app shortcuts. The fixture builds one model over a `ScheduleWorld`, whose
 * daemon counts reads and keeps saves, and adds counters for the shortcut and onboarding
 * refreshes. Edits can leave by four roads: a resignation, leaving the lists pane, closing the
 * window and a quit. The roads differ in what they do without edits and after a failed load, and
 * the tests pin those differences down.
 */
#include "AppFeature/Window/AppWindowViewModel.h"
#include "AppFeatureTests/Schedules/ScheduleWorld.h"
#include "Platform/Runtime/AsyncStream.h"

#include <gtest/gtest.h>

namespace mirelund::app::window_tests {
namespace {

using namespace testing;

const auto kWindowSocial = makeList("Social", {"a.com", "b.com"}, {}, 1);
const auto kWindowEmpty = makeList("Empty", {}, {}, 2);

// The window model over the schedules' world, with an application whose resignations the test sends and a dock
// and quit handler of the window's own.
class AppWindowModelTest : public ::testing::Test {
protected:
    // The application's closures are set before the model is built, because the model is handed
    // `application` as it is at that point.
    AppWindowModelTest() {
        world.lists->setLists({kWindowSocial});
        // Keeps the sending end in `resign` and gives the receiving end to the caller. `resign` is
        // empty until this has been called, so a test must start `observeResignations` before it
        // yields anything.
        application.resignations = [this] {
            auto ends = platform::makeStream<ApplicationClient::Event>(8);
            resign.emplace(std::move(ends.feed));
            return std::move(ends.stream);
        };
        application.setDockVisible = [this](bool visible) { dockShown.push_back(visible); };
        model = std::make_shared<AppWindowViewModel>(AppWindowViewModel::Dependencies{
            .lists = std::make_shared<ListsSettingsModel>(ListsSettingsModel::Dependencies{
                .store = world.lists,
                .session = [] { return std::optional<SessionState>(); },
                .isOnBreak = [] { return false; },
                .scheduleStore = world.scheduleStore,
                .calendar = [] { return kUTC; },
                .now = [this] { return world.now(); },
                .sharedValues = world.sharedValues,
            }),
            .schedules = std::make_shared<SchedulesSettingsModel>(world.modelDependencies()),
            .appShortcuts = {[this] { ++shortcutRefreshes; }},
            .application = application,
            .dock = dock,
            .listEditsAtQuit = quit,
            .onboarding = {[this] { return onboardingReady.get(); }, [this] { ++onboardingRefreshes; }},
            .blocklists = world.lists,
            .sharedValues = world.sharedValues,
        });
    }

    // `T` is deduced from the key and from the value, so both must name the same type exactly.
    // Values go through the world's shared values, where the model reads them too.
    template <class T>
    void store(const platform::PreferenceKey<T>& key, T value) {
        platform::Shared<T>(world.sharedValues, key).set(std::move(value));
    }
    [[nodiscard]] AppSection section() { return platform::Shared<AppSection>(world.sharedValues, appSection).get(); }
    // Raises the pending mark without changing any list; tests that need changed content call
    // `setLists` as well.
    void edit() { model->lists()->setHasEdits(true); }

    // Members below are initialised in order and refer to earlier ones: `dock` takes
    // `application`, and the wait in `quit` runs on the world's queue. `model` comes last and so
    // is destroyed first.
    ScheduleWorld world;
    ApplicationClient application = ApplicationClient::preview();
    std::vector<bool> dockShown;
    std::shared_ptr<DockPresence> dock = std::make_shared<DockPresence>(application);
    std::shared_ptr<ListEditsAtQuit> quit =
        std::make_shared<ListEditsAtQuit>([this](platform::Duration wait) { return world.main.sleep(wait); });
    platform::Observed<bool> onboardingReady{true};
    int onboardingRefreshes = 0;
    int shortcutRefreshes = 0;
    std::optional<platform::StreamFeed<ApplicationClient::Event>> resign;
    std::shared_ptr<AppWindowViewModel> model;
};

// One row sets every input of the page choice. The optional fields tell a preference that was
// never stored from one stored as false.
struct PageCase {
    const char* name;
    bool onboardingReady;
    std::optional<bool> tourDue;
    std::optional<bool> firstBlockDue;
    std::optional<bool> hasSeenBlock;
    bool listsHoldSomething;
    AppWindowPage page;
};

constexpr std::optional<bool> kAbsent = std::nullopt;
// While onboarding is not ready, set-up shows unless the tour is stored as false; absent and true
// both keep it. The third row shows that a due first block does not count yet at that stage. Once
// ready, the first block needs three things together: it is due, no block has been seen, and some
// list has content. Otherwise the sections show.
const PageCase kPages[] = {
    {"set-up never put off", false, kAbsent, kAbsent, kAbsent, true, AppWindowPage::setup},
    {"set-up still due", false, true, true, kAbsent, true, AppWindowPage::setup},
    {"the tour put set-up off", false, false, true, kAbsent, true, AppWindowPage::sections},
    {"ready, first block never due", true, kAbsent, kAbsent, kAbsent, true, AppWindowPage::sections},
    {"ready, first block not due", true, kAbsent, false, false, true, AppWindowPage::sections},
    {"first block due", true, kAbsent, true, kAbsent, true, AppWindowPage::firstBlock},
    {"first block due, never seen", true, false, true, false, true, AppWindowPage::firstBlock},
    {"first block due, lists hold nothing", true, kAbsent, true, kAbsent, false, AppWindowPage::sections},
    {"first block due, a block was seen", true, kAbsent, true, true, true, AppWindowPage::sections},
};

TEST_F(AppWindowModelTest, ThePageFollowsOnboardingTheTourTheFirstBlockAndTheLists) {
    for (const auto& c : kPages) {
        SCOPED_TRACE(c.name);
        // One model goes through all rows, so each row rewrites all the inputs and nothing carries
        // over from the row before.
        onboardingReady.set(c.onboardingReady);
        store(tourDue, c.tourDue);
        store(firstBlockDue, c.firstBlockDue);
        store(hasSeenBlock, c.hasSeenBlock);
        // The empty list is present in both cases, so having a list is not enough; one of them
        // must hold something.
        world.lists->setLists(c.listsHoldSomething ? std::vector{kWindowEmpty, kWindowSocial}
                                                   : std::vector{kWindowEmpty});
        EXPECT_EQ(model->page(), c.page);
    }
}

TEST_F(AppWindowModelTest, OneAppOfAListIsSomethingToBlock) {
    onboardingReady.set(true);
    // The optional is spelled out because a bare `true` would deduce `bool` for `T` and clash with
    // the key's type.
    store(firstBlockDue, std::optional<bool>(true));
    world.lists->setLists({kWindowEmpty, makeList("Apps", {}, numberedApps(1), 3)});
    EXPECT_EQ(model->page(), AppWindowPage::firstBlock);
}

TEST_F(AppWindowModelTest, AResignationCarriesPendingEditsOnAndNothingElse) {
    // Starting the observer is what fills `resign`. It then stays suspended on the stream between
    // events.
    auto following = world.start(model->observeResignations());
    resign->yield({});
    world.clock.runReady();
    EXPECT_EQ(shortcutRefreshes, 0);
    EXPECT_EQ(world.daemon.reads, 0) << "no edits, no schedules read";

    edit();
    world.daemon.readFailure = DaemonConnectionError{DaemonConnectionError::Kind::notConnected};
    resign->yield({});
    world.clock.runReady();
    EXPECT_EQ(shortcutRefreshes, 1);
    EXPECT_EQ(world.daemon.reads, 1) << "the schedules were never read, so they are loaded";
    EXPECT_TRUE(model->lists()->hasEdits()) << "a failed load leaves the edits pending";

    world.daemon.readFailure.reset();
    // The edits survived the failed load, so this resignation tries again without a new edit: the
    // reads go from 1 to 2, and success clears the mark.
    resign->yield({});
    world.clock.runReady();
    EXPECT_EQ(world.daemon.reads, 2);
    EXPECT_FALSE(model->lists()->hasEdits());

    // Ending the stream is the observer's way out; the task finishes instead of waiting for
    // another event.
    resign->finish();
    world.clock.runReady();
    EXPECT_TRUE(following->ended());
}

TEST_F(AppWindowModelTest, OnlyLeavingTheListsPaneSendsTheEdits) {
    edit();
    world.run(model->sectionLeft(AppSection::schedules));
    EXPECT_EQ(shortcutRefreshes, 0);
    EXPECT_TRUE(model->lists()->hasEdits());
    world.run(model->sectionLeft(AppSection::lists));
    EXPECT_EQ(shortcutRefreshes, 1);
    EXPECT_FALSE(model->lists()->hasEdits());
}

TEST_F(AppWindowModelTest, OnceTheSchedulesWereReadEditsRelinkThem) {
    world.daemon.set.schedules = {makeSchedule(1, "Mornings", {kWindowSocial})};
    // This load is the single read the test allows. From here on the model knows the schedules and
    // can relink them from memory.
    ASSERT_TRUE(world.run(model->schedules()->load()));
    // A copy that differs in its domains alone, so it is still the list that the schedule was made
    // with.
    auto grown = kWindowSocial;
    grown.domains.push_back("c.com");
    world.lists->setLists({grown});
    edit();
    world.run(model->sectionLeft(AppSection::lists));
    ASSERT_EQ(world.daemon.saves.size(), 1u);
    // First save, first schedule: its domains follow the list from two entries to three, a.com,
    // b.com and c.com.
    EXPECT_EQ(world.daemon.saves[0][0].domains, grown.domains);
    EXPECT_EQ(world.daemon.reads, 1) << "relinked, not read again";
}

TEST_F(AppWindowModelTest, ClosingTheWindowRelinksReadSchedulesEvenWithoutEdits) {
    world.run(model->windowClosed());
    EXPECT_EQ(world.daemon.reads, 0) << "never read and nothing edited: nothing happens";
    EXPECT_EQ(shortcutRefreshes, 0);

    world.daemon.set.schedules = {makeSchedule(1, "Mornings", {kWindowSocial})};
    ASSERT_TRUE(world.run(model->schedules()->load()));
    auto grown = kWindowSocial;
    grown.domains.push_back("c.com");
    world.lists->setLists({grown});
    // No edit is marked here, yet the changed list reaches the schedule with one save. The
    // shortcuts stay untouched, since they are refreshed only for edits.
    world.run(model->windowClosed());
    EXPECT_EQ(world.daemon.saves.size(), 1u);
    EXPECT_EQ(shortcutRefreshes, 0);
}

TEST_F(AppWindowModelTest, ClosingWithEditsBeforeAnyReadLoadsAndDoesNotMarkThemAgain) {
    edit();
    world.daemon.readFailure = DaemonConnectionError{DaemonConnectionError::Kind::notConnected};
    // Unlike a resignation, which keeps the mark after a failed load so that a later one can
    // retry, closing clears it whatever the daemon answered.
    world.run(model->windowClosed());
    EXPECT_EQ(shortcutRefreshes, 1);
    EXPECT_EQ(world.daemon.reads, 1);
    EXPECT_FALSE(model->lists()->hasEdits()) << "the close does not look at the answer";
}

TEST_F(AppWindowModelTest, WhileShownTheWindowCountsForTheDockAndAnswersTheQuit) {
    EXPECT_FALSE(quit->hasEdits());
    // Connects the model to the quit handler; before this call the handler knows of no edits, and
    // afterwards it reports the model's.
    model->windowAppeared();
    EXPECT_EQ(onboardingRefreshes, 1);
    EXPECT_TRUE(dock->hasAppWindow());
    EXPECT_FALSE(quit->hasEdits());
    edit();
    EXPECT_TRUE(quit->hasEdits());

    bool answered = false;
    // The answer is expected straight from starting the task, with no time passed, so sending the
    // edits did not use up the quit's waiting time.
    auto quitting = world.start(quit->send([&] { answered = true; }));
    EXPECT_TRUE(answered);
    EXPECT_EQ(shortcutRefreshes, 1) << "the quit sent the edits through the window";
    EXPECT_FALSE(model->lists()->hasEdits());

    model->windowDisappeared();
    EXPECT_FALSE(dock->hasAppWindow());
    edit();
    EXPECT_FALSE(quit->hasEdits()) << "a closed window delays no quit";
    // Moves past the longest wait the quit handler allows, so a wait begun by `send` can run out
    // before the fixture goes away.
    world.clock.advance(ListEditsAtQuit::bound);
}

TEST_F(AppWindowModelTest, SectionsMoveByTheSidebarAndBackToNowAfterTheFirstBlock) {
    EXPECT_EQ(section(), AppSection::now);
    model->perform(AppSidebar::SectionChosen{AppSection::schedules});
    EXPECT_EQ(section(), AppSection::schedules);
    // Leaving set-up keeps the chosen section; only the change from the first block to the
    // sections, below, resets it to Now.
    model->pageChanged(AppWindowPage::setup, AppWindowPage::sections);
    EXPECT_EQ(section(), AppSection::schedules);
    model->pageChanged(AppWindowPage::firstBlock, AppWindowPage::sections);
    EXPECT_EQ(section(), AppSection::now);
}

} // namespace
} // namespace mirelund::app::window_tests
