/*
 * These tests drive the Lists pane's model the way its views do: they fill the store, make a
 * model, send it actions and then look at the model, the store and the installer's recorded calls.
 * Lists are stored before the model is made. Actions that return a task do nothing visible until a
 * probe starts them and the clock runs the queue. The column's width arithmetic is tested first on
 * its own and then through the model.
 */
#include "AppFeature/Blocklists/ListColumn.h"
#include "AppFeature/Blocklists/ListsSettingsModel.h"
#include "AppFeatureTests/Blocklists/ListsPaneWorld.h"
#include "Platform/Testing/TaskProbe.h"

#include <gtest/gtest.h>

#include <chrono>

namespace mirelund::app {
namespace {

using namespace std::chrono_literals;
using testing::ListsPaneWorld;
using testing::makeList;
using Lines = std::vector<std::string>;

TEST(ListColumnWidth, IsShownWithinThePaneAndDraggedFromWhereTheDragBegan) {
    // The rows agree with a width kept between 180 and 340 that also leaves 300 of the pane free,
    // the lower bound winning. In a pane of 520, 340 becomes 520 - 300 = 220; in one of 420 only
    // 120 would be left, so 180 is shown.
    const struct {
        double width, pane, shown;
    } shown[] = {{230, 900, 230}, {230, 420, 180},  {340, 520, 220},
                 {340, 400, 180}, {500, 1000, 340}, {100, 1000, 180}};
    for (const auto& c : shown) {
        SCOPED_TRACE(::testing::PrintToString(c.width) + " in " + ::testing::PrintToString(c.pane));
        EXPECT_EQ(ListColumn::shown(c.width, c.pane), c.shown);
    }

    ListColumn column;
    // A new column is 230 wide, and the first step of a drag remembers that as its start: 230 +
    // 200 = 430, held at 340.
    column.drag(200, 700);
    EXPECT_EQ(column, (ListColumn{340, 230}));
    column.drag(-100, 700);
    EXPECT_EQ(column, (ListColumn{180, 230})) << "each step counts from the width at the drag's start";
    // Counted from the start this is 230 + 20 = 250; counted from the last shown width it would be
    // 200.
    column.drag(20, 700);
    EXPECT_EQ(column.width, 250);
    column.endDrag();
    EXPECT_EQ(column, (ListColumn{250, std::nullopt}));

    // The width set here is more than a pane of 520 can show. Starting from the hidden 340 would
    // make the column ignore the first part of a drag to the left, so even a drag of 0 settles on
    // the 220 on screen.
    column.width = 340;
    column.drag(0, 520);
    EXPECT_EQ(column, (ListColumn{220, 220})) << "a new drag starts from the width then shown";
    column.endDrag();
    // The earlier drag left 220 behind, so one step to the left gives 219 although the wider pane
    // has room for more.
    column.drag(-1, 900);
    EXPECT_EQ(column.width, 219);
}

// GoogleTest makes a new fixture for each test, so each starts with its own folder, preferences
// and clock, no session and the filter off.
class ListsPaneModel : public ::testing::Test {
public:
    ListsPaneWorld world;
};

TEST_F(ListsPaneModel, HandleDragsResizeTheColumn) {
    auto model = world.model();
    model->perform(ListColumnHandle::Action::dragged(200), 700);
    // The model has to keep the start of the drag between actions: 230 - 100 = 130 is raised to
    // 180, while going on from the 340 just reached would give 240.
    model->perform(ListColumnHandle::Action::dragged(-100), 700);
    EXPECT_EQ(model->column(), (ListColumn{180, 230}));
    model->perform(ListColumnHandle::Action::ended(), 700);
    EXPECT_EQ(model->column(), (ListColumn{180, std::nullopt}));
}

TEST_F(ListsPaneModel, ChangesOfNameSitesOrAppsAreEditsAndFaceOrNoteAreNot) {
    const auto news = makeList("News", {"news.example"}, {}, 1);
    const struct {
        const char* name;
        void (*change)(Blocklist&);
        bool isEdit;
    } cases[] = {
        {"a new name", [](Blocklist& l) { l.name = "Papers"; }, true},
        {"a site more", [](Blocklist& l) { l.domains.push_back("paper.example"); }, true},
        {"the sites reordered",
         [](Blocklist& l) {
             l.domains = {"paper.example", "news.example"};
         },
         true},
        {"an app",
         [](Blocklist& l) {
             l.apps.push_back({"org.example.Chat", "A1B2C3D4E5", "Chat"});
         },
         true},
        {"a face",
         [](Blocklist& l) {
             l.setFace({"flame.fill", ListTint::pink});
         },
         false},
        {"a note", [](Blocklist& l) { l.note = "Mornings only"; }, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ListsPaneWorld fresh;
        // The second list has the same name and, in the "a site more" case, the same sites as the
        // changed list. Comparing with it instead of the list of the same id would miss that edit.
        fresh.store->setLists({news, makeList("News", {"news.example", "paper.example"}, {}, 2)});
        auto model = fresh.model();
        auto changed = news;
        c.change(changed);
        model->update(changed);
        EXPECT_EQ(model->hasEdits(), c.isEdit);
        // The model's flag and the store's debt are kept apart, so both are checked: a face or a
        // note must set neither.
        EXPECT_EQ(fresh.store->relinkOwed(), c.isEdit);
        EXPECT_EQ(model->list(news.id), changed) << "saved by the store either way";
        // A second store opened on the same folder shows that the change was written to disk and
        // that the list kept its place.
        EXPECT_EQ(BlocklistStore(fresh.root / "lists", fresh.sink).lists().front(), changed);
    }
}

TEST_F(ListsPaneModel, AddingAndDeletingAreEditsAndDeletingSelectsTheFirstListLeft) {
    world.store->setLists({makeList("A", {"a.example"}, {}, 1), makeList("B", {"b.example"}, {}, 2),
                           makeList("C", {"c.example"}, {}, 3)});
    auto model = world.model();
    // Both additions use the same name, which is allowed; lists are told apart by id.
    const auto first = model->add(std::string(ListsSettingsModel::newListName));
    const auto second = model->add(std::string(ListsSettingsModel::newListName));
    EXPECT_NE(first, second);
    EXPECT_EQ(model->lists().size(), 5u);
    EXPECT_EQ(model->list(second)->name, "New list");
    EXPECT_TRUE(model->list(second)->isEmpty());
    EXPECT_TRUE(model->hasEdits());
    EXPECT_TRUE(world.store->relinkOwed());

    // Clearing the flag first means the next check can only pass if the removal sets it itself.
    model->setHasEdits(false);
    const auto b = model->lists()[1].id;
    // B is not the first list, so front() is A both before and after the removal and the order in
    // which the two arguments are evaluated does not matter.
    EXPECT_EQ(model->remove(b), model->lists().front().id) << "the first list, not the neighbour";
    EXPECT_TRUE(model->hasEdits());

    model->setHasEdits(false);
    model->update(makeList("Gone", {}, {}, 99));
    EXPECT_TRUE(model->hasEdits()) << "a change for no list still counts, as nothing can be compared";
    // The unknown list was not added either: five lists less the removed one leave four.
    EXPECT_EQ(model->lists().size(), 4u);

    // The ids are copied before anything is removed, because each removal shifts the positions of
    // the lists behind it. One of the four stays for the next check.
    for (const auto id : std::vector{model->lists()[0].id, model->lists()[1].id, model->lists()[2].id})
        (void)model->remove(id);
    // With the last list gone there is nothing left to select, so no id comes back.
    EXPECT_EQ(model->remove(model->lists().front().id), std::nullopt);
    EXPECT_EQ(model->list(std::nullopt), std::nullopt);
}

TEST_F(ListsPaneModel, TheFilterIsOfferedAfterDoneOnlyWhenUnansweredNotOnAndSomeListHoldsAnApp) {
    const auto withApp = makeList("Chat", {}, {{"org.example.Chat", "A1B2C3D4E5", "Chat"}}, 1);
    const auto sitesOnly = makeList("News", {"news.example"}, {}, 2);
    // Each refused case breaks just one of the three conditions. In the first case the app is in
    // the second list while the sheet was opened on the first, so the lists are considered
    // together and not only the one being edited.
    const struct {
        const char* name;
        bool asked;
        FilterConfiguration configuration;
        std::vector<Blocklist> lists;
        bool offered;
    } cases[] = {
        {"an app, filter off", false, FilterConfiguration::off, {sitesOnly, withApp}, true},
        {"an app, filter absent", false, FilterConfiguration::absent, {withApp}, true},
        {"an app, filter unknown", false, FilterConfiguration::unknown, {withApp}, true},
        {"an app, filter on", false, FilterConfiguration::on, {withApp}, false},
        {"answered before", true, FilterConfiguration::off, {withApp}, false},
        {"no list holds an app", false, FilterConfiguration::off, {sitesOnly}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ListsPaneWorld fresh;
        fresh.store->setLists(c.lists);
        fresh.configuration = c.configuration;
        // The answer is written through the same shared values the model is given, before the
        // model is made, as if it came from an earlier run.
        platform::Shared<bool>(fresh.sharedValues, appsFilterAsked).set(c.asked);
        auto model = fresh.model();
        ListsPaneWorld::addAppsDone(*model, model);
        EXPECT_EQ(model->picker(), nullptr);
        EXPECT_EQ(model->isFilterPromptShown(), c.offered);
        // Offering the prompt must not touch the installer; that waits for the user's answer.
        EXPECT_EQ(fresh.installerCalls, Lines{});
    }
}

TEST_F(ListsPaneModel, EitherAnswerClosesThePromptForGoodAndOnlyTurningOnTakesTheFiltersStep) {
    world.store->setLists({makeList("Chat", {}, {{"org.example.Chat", "A1B2C3D4E5", "Chat"}}, 1)});
    auto model = world.model();

    ListsPaneWorld::addAppsDone(*model, model);
    // This is the sheet closing without a button pressed, so the next Done may offer the prompt
    // again.
    model->setFilterPromptShown(false);
    EXPECT_FALSE(world.filterAsked()) << "dismissing leaves it unanswered";
    ListsPaneWorld::addAppsDone(*model, model);
    ASSERT_TRUE(model->isFilterPromptShown());

    platform::testing::TaskProbe<void> notNow(world.main, model->perform(FilterPromptSheet::ViewAction::notNowTapped));
    // Only work already due is run and no time passes, so the task ending here shows that
    // declining waits for nothing.
    world.clock.runReady();
    EXPECT_TRUE(notNow.ended());
    EXPECT_TRUE(world.filterAsked());
    EXPECT_FALSE(model->isFilterPromptShown());
    EXPECT_EQ(world.installerCalls, Lines{});
    ListsPaneWorld::addAppsDone(*model, model);
    EXPECT_FALSE(model->isFilterPromptShown()) << "never offered again";

    // The action goes straight to the model, although the prompt is closed and has been answered
    // by now.
    platform::testing::TaskProbe<void> turnOn(world.main, model->perform(FilterPromptSheet::ViewAction::turnOnTapped));
    world.clock.runReady();
    // The refresh is now inside its one-second sleep. Neither its end nor the step may be recorded
    // yet.
    EXPECT_EQ(world.installerCalls, Lines{"refresh"});
    // The test gives up its model while the refresh sleeps, so the rest of the task must not rely
    // on the pane staying open.
    model.reset();
    world.clock.advance(1s);
    EXPECT_TRUE(turnOn.ended());
    EXPECT_EQ(world.installerCalls, (Lines{"refresh", "refreshed", "perform"}))
        << "the step is taken after the installer looked again, even with the pane's model gone";
}

TEST_F(ListsPaneModel, TheAddAnAppSheetChangesItsListAndOnlyItsDoneConsidersThePrompt) {
    world.store->setLists({makeList("Chat", {}, {}, 1), makeList("News", {"news.example"}, {}, 2)});
    auto model = world.model();
    const auto chat = model->lists().front().id;
    model->perform(AppPickerSheet::DoneTapped{});
    EXPECT_FALSE(model->isFilterPromptShown()) << "no sheet, nothing done";

    model->addAppTapped(chat, model);
    ASSERT_NE(model->picker(), nullptr);
    EXPECT_EQ(model->picker()->listID(), chat);
    // The picker learns its apps from an asynchronous load, which has to finish before one of them
    // is searched for and added.
    platform::testing::TaskProbe<void> loading(world.main, model->picker()->load());
    world.clock.runReady();
    model->perform(AppPickerSheet::SearchChanged{"cha"});
    EXPECT_EQ(model->picker()->search(), "cha");
    model->perform(AppPickerSheet::AddTapped{"org.example.Chat"});
    // The app is in the model's list before Done is pressed: the picker changes the list at once
    // through the closure it was given, and Done only closes the sheet and considers the prompt.
    ASSERT_EQ(model->list(chat)->apps.size(), 1u);
    EXPECT_EQ(model->list(chat)->apps.front().bundleID, "org.example.Chat");
    EXPECT_TRUE(model->hasEdits());

    // A list holds an app, the filter is off and the question is unanswered, so only the way of
    // closing keeps the prompt away.
    model->closePicker();
    EXPECT_FALSE(model->isFilterPromptShown()) << "the sheet's own dismissal does not consider the prompt";
    // Nothing is added this time; the app from the first visit is enough for Done to offer the
    // filter.
    model->addAppTapped(chat, model);
    model->perform(AppPickerSheet::DoneTapped{});
    EXPECT_EQ(model->picker(), nullptr);
    EXPECT_TRUE(model->isFilterPromptShown());
}

TEST_F(ListsPaneModel, SiteRowsTakeTheMostSpecificIconOrALetterInTheListsTint) {
    auto list = makeList("News", {"live.news.example.co.uk", "paper.example", "10.0.0.1"}, {}, 1);
    list.setFace({"newspaper.fill", ListTint::mint});
    // For the first site both of its parent names have an icon, and the longer one must win. The
    // last name fits none of the sites, so the other two fall back to letters.
    world.iconNames = {"news.example.co.uk", "example.co.uk", "example.com"};
    const auto rows = world.model()->sites(list);
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0].domain, "live.news.example.co.uk");
    const auto* image = std::get_if<SiteIcons::Image>(&rows[0].icon);
    ASSERT_NE(image, nullptr);
    // The world's icons carry their own name as bytes, which shows which candidate was matched.
    EXPECT_EQ(*image->image.bytes, "news.example.co.uk");
    EXPECT_EQ(rows[1].icon, SiteIcon(SiteIcons::Letter{"P", ListTint::mint}));
    EXPECT_EQ(rows[2].icon, SiteIcon(SiteIcons::Letter{"1", ListTint::mint}));
}

TEST_F(ListsPaneModel, RowsReadTheSessionTheStartedListsAndTheSchedules) {
    // The list spells the site with a capital and the session without one; the chip is expected
    // all the same.
    const auto news = makeList("News", {"News.example"}, {}, 1);
    world.store->setLists({news});
    SessionState session;
    session.id = *Uuid::parse("5E55A0B1-0000-4000-8000-000000000001");
    session.domains = {"news.example"};
    world.session = session;
    auto model = world.model();
    // The session blocks the list's site, but a shared site alone does not prove that this list
    // was started.
    EXPECT_EQ(model->row(news).chip, std::nullopt) << "no record says which lists the session started with";

    // The record names the session as well as the lists and is stored as text in the shared
    // values, where the model finds it without being made again.
    platform::Shared<std::optional<std::string>>(world.sharedValues, startedListsPreference)
        .set(StartedLists{session.id, {news.id}}.text());
    EXPECT_EQ(model->row(news).chip, ListRowState::Chip::blocking("Blocking now"));
    // The break is read anew for each row, so the same model changes its wording.
    world.onBreak = true;
    EXPECT_EQ(model->row(news).chip, ListRowState::Chip::blocking("On a break"));
}

} // namespace
} // namespace mirelund::app
