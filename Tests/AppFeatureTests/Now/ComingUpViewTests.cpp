// The coming-up list: its state over a week of schedules, across the days a zone changes its clocks, and its
// view through the headless host.

#include "AppFeature/Now/ComingUpView.h"
#include "AppFeatureTests/Schedules/ScheduleWorld.h"
#include "AppFeatureTests/Sessions/SessionViewScene.h"
#include "Platform/Ui/View.h"

#include <gtest/gtest.h>

namespace mirelund::app::coming_up_tests {
namespace {

using namespace testing;
using platform::ui::testing::byText;
using State = ComingUpView::ViewState;

// The zone lookup is dereferenced at once, so the zone data in use has to know both names.
const auto kBerlin = *Calendar::inZone("Europe/Berlin");
const auto kNewYork = *Calendar::inZone("America/New_York");
const auto kComingSocial = makeList("Social", {"a.com"}, {}, 1);
const auto kComingNews = makeList("News", {"news.example"}, {}, 2);

// Weekday numbers: 1 Sunday … 7 Saturday.
Schedule weekly(unsigned char tag, std::string name, std::set<int> weekdays, int hour, int minute,
                std::vector<Blocklist> lists = {kComingSocial}) {
    // The start is passed as minutes after midnight: 18:30 becomes 18 * 60 + 30 = 1110.
    return makeSchedule(tag, std::move(name), std::move(lists), std::move(weekdays), hour * 60 + minute);
}

// Turns a wall-clock time in the calendar's zone into an instant. The result is dereferenced
// unchecked, so callers pass times that exist there: the clock-change cases use 00:30 and 01:30 in
// Berlin, before the skipped hour, and 00:10 in New York, before the repeated one.
Date at(const Calendar& calendar, int year, int month, int day, int hour, int minute) {
    return *calendar.date({year, month, day}, hour, minute);
}

// Any content other than rows gives an empty vector, so a state that wrongly shows no rows fails a
// comparison instead of throwing from the variant.
std::vector<ComingUpView::Row> rows(const State& state) {
    const auto* shown = std::get_if<State::Rows>(&state.content);
    return shown ? shown->rows : std::vector<ComingUpView::Row>{};
}

// Flattens each row to "name: when", so that one comparison checks the wording, the order and the
// number of rows together.
std::vector<std::string> whens(const State& state) {
    std::vector<std::string> texts;
    for (const auto& row : rows(state)) texts.push_back(row.name + ": " + row.when);
    return texts;
}

// The calendar is a pointer to one of the constants above. The expected texts are in display
// order, earliest start first.
struct WeekCase {
    const char* name;
    const Calendar* calendar;
    Date now;
    std::vector<Schedule> schedules;
    std::vector<std::string> expected;
};

// Each case gives the same calendar for the schedules and for the reader, so only the distance in
// days from now decides between "Today", "Tomorrow" and a weekday name.
TEST(ComingUpState, RowsOverTheWeekReadTheDayAndTimeOfEachNextStart) {
    // Thursday 2026-01-15 10:00 in Berlin.
    const Date thursday = at(kBerlin, 2026, 1, 15, 10, 0);
    // Thursday is weekday 5. From Thursday 10:00, {5} at 18:30 is still to come today, {6} is
    // tomorrow and {2} is four days off, so it reads "Monday". {5} at 08:00 passed two hours ago,
    // so its next start is 22 January, which must read "Thursday" and not "Today".
    const WeekCase cases[] = {
        {"later today, tomorrow, and days ahead",
         &kBerlin,
         thursday,
         {weekly(1, "Evening", {5}, 18, 30), weekly(2, "Morning", {6}, 9, 0), weekly(3, "Weekend", {7}, 8, 0),
          weekly(4, "Monday", {2}, 7, 45)},
         {"Evening: Today, 18:30", "Morning: Tomorrow, 09:00", "Weekend: Saturday, 08:00", "Monday: Monday, 07:45"}},
        {"today's start has passed: a week ahead, by its weekday",
         &kBerlin,
         thursday,
         {weekly(1, "Early", {5}, 8, 0)},
         {"Early: Thursday, 08:00"}},
        {"a start exactly now is not listed",
         &kBerlin,
         at(kBerlin, 2026, 1, 15, 18, 30),
         {weekly(1, "Evening", {5, 6}, 18, 30)},
         {"Evening: Tomorrow, 18:30"}},
        {"equal starts keep the given order",
         &kBerlin,
         thursday,
         {weekly(2, "Second", {6}, 9, 0), weekly(1, "First", {6}, 9, 0)},
         {"Second: Tomorrow, 09:00", "First: Tomorrow, 09:00"}},
        {"seven schedules: the five earliest",
         &kBerlin,
         thursday,
         {weekly(1, "G", {7}, 12, 0), weekly(2, "A", {5}, 11, 0), weekly(3, "F", {7}, 11, 0),
          weekly(4, "B", {5}, 12, 0), weekly(5, "E", {6}, 12, 0), weekly(6, "C", {5}, 13, 0),
          weekly(7, "D", {6}, 11, 0)},
         {"A: Today, 11:00", "B: Today, 12:00", "C: Today, 13:00", "D: Tomorrow, 11:00", "E: Tomorrow, 12:00"}},
        // 29 March 2026: Berlin skips 02:00 to 03:00, so Sunday lasts 23 hours.
        {"across Berlin's short day, the next day is still tomorrow",
         &kBerlin,
         at(kBerlin, 2026, 3, 29, 0, 30),
         {weekly(1, "Late", {2}, 0, 15)},
         {"Late: Tomorrow, 00:15"}},
        {"on Berlin's short day, a start after the gap is today",
         &kBerlin,
         at(kBerlin, 2026, 3, 29, 1, 30),
         {weekly(1, "Sunday", {1}, 23, 45)},
         {"Sunday: Today, 23:45"}},
        // 1 November 2026: New York repeats 01:00 to 02:00, so Sunday lasts 25 hours.
        {"on New York's long day, a start late that day is today",
         &kNewYork,
         at(kNewYork, 2026, 11, 1, 0, 10),
         {weekly(1, "Night", {1}, 23, 50)},
         {"Night: Today, 23:50"}},
        {"from the eve of New York's long day",
         &kNewYork,
         at(kNewYork, 2026, 10, 31, 23, 50),
         {weekly(1, "Night", {1}, 23, 55), weekly(2, "Monday", {2}, 0, 5)},
         {"Night: Tomorrow, 23:55", "Monday: Monday, 00:05"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The false says that the schedules could be read. The fixed locale gives 24-hour times
        // and English day names whatever the machine's settings are.
        const State state(c.schedules, false, c.now, *c.calendar, *c.calendar, "en_GB");
        EXPECT_EQ(whens(state), c.expected);
    }
}

// A list that was read wins over the unavailable flag. The flag matters only while there is no
// list, where it decides between still checking and unavailable.
TEST(ComingUpState, WhatShowsWithoutRows) {
    const Date now = at(kBerlin, 2026, 1, 15, 10, 0);
    auto paused = weekly(1, "Paused", {6}, 9, 0);
    // The paused schedule has a valid day and time, so the switch alone must keep it out. The
    // other one is enabled but has no weekday, so it has no next start.
    paused.isEnabled = false;
    const auto noDays = weekly(2, "No days", {}, 9, 0);
    struct Case {
        const char* name;
        std::optional<std::vector<Schedule>> schedules;
        bool isUnavailable;
        State::Content content;
    };
    const Case cases[] = {
        {"nothing read yet", std::nullopt, false, State::Checking{}},
        {"known to be unreadable", std::nullopt, true, State::Unavailable{}},
        {"an empty week, even when said to be unreadable", std::vector<Schedule>{}, true, State::Empty{}},
        {"only paused schedules and ones without days", std::vector<Schedule>{paused, noDays}, false, State::Empty{}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Compares the whole content variant, so the kind of content has to match as well as what
        // it holds.
        EXPECT_EQ(State(c.schedules, c.isUnavailable, now, kBerlin, kBerlin, "en_GB").content, c.content);
    }
}

// List names are joined with " + " in the schedule's own order. A schedule without lists still
// gets a row, with an empty text in place of names.
TEST(ComingUpState, ARowNamesItsListsJoinedAndItsIdentity) {
    const Date now = at(kBerlin, 2026, 1, 15, 10, 0);
    const auto both = weekly(1, "Both", {6}, 9, 0, {kComingSocial, kComingNews});
    const auto none = weekly(2, "None", {6}, 10, 0, {});
    // The starts are an hour apart, so the row order is settled by time: "Both" at 09:00, then
    // "None" at 10:00.
    const auto shown = rows(State(std::vector{both, none}, false, now, kBerlin, kBerlin, "en_GB"));
    // Stops the test here if a row is missing, since the lines below index into the vector.
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[0], (ComingUpView::Row{both.id, "Both", "Tomorrow, 09:00", "Social + News"}));
    EXPECT_EQ(shown[1].lists, "");
}

TEST(ComingUpState, TheReaderSeesDaysAndTimesInTheirOwnZone) {
    // Saturday 09:00 in Berlin is 03:00 in New York, and Friday 22:00 there is already Saturday in Berlin.
    const Date friday = at(kNewYork, 2026, 1, 16, 22, 0);
    // The first calendar is the one the schedules run by, the second the reader's. It is 04:00 on
    // Saturday in Berlin, so the start is five hours away. Using Berlin for both would give
    // "Today, 09:00"; the reader in New York is still on Friday and must see "Tomorrow, 03:00".
    const auto shown =
        whens(State(std::vector{weekly(1, "Saturday", {7}, 9, 0)}, false, friday, kBerlin, kNewYork, "en_GB"));
    EXPECT_EQ(shown, std::vector<std::string>{"Saturday: Tomorrow, 03:00"});
}

// Hosts the view over a state that the test can replace with set. Actions the view sends are
// collected, and the test reads them through taken.
struct ComingUpScene : SessionViewScene<State, ComingUpView::ViewAction> {
    explicit ComingUpScene(State state)
        : SessionViewScene(std::move(state), [](const State& s, std::function<void(ComingUpView::ViewAction)> send) {
              return platform::ui::view(ComingUpView{s, std::move(send)});
          }) {}
};

// One scene passes through all four contents, so the view also has to change over correctly from
// one to the next, not just draw each one afresh.
TEST(ComingUpViewParts, EachContentShowsUnderTheTitle) {
    ComingUpScene scene{State{State::Checking{}}};
    auto ui = scene.driver();
    EXPECT_TRUE(ui.find(byText("Coming up")));
    // The waiting state is recognised by a progress node in the dumped tree, not by a text.
    EXPECT_NE(ui.dump().find("progress"), std::string::npos);

    scene.set(State{State::Unavailable{}});
    EXPECT_TRUE(ui.find(byText("Your schedules can't be read right now.")));
    EXPECT_FALSE(ui.find(byText("Add a schedule")));

    // An empty identity is enough here because there is only one row to tell apart.
    scene.set(State{State::Rows{{{Uuid{}, "Mornings", "Tomorrow, 09:00", "Social + News"}}}});
    EXPECT_TRUE(ui.find(byText("Mornings")));
    EXPECT_TRUE(ui.find(byText("Social + News")));
    EXPECT_FALSE(ui.press(byText("Mornings"))) << "rows carry no action";

    scene.set(State{State::Empty{}});
    EXPECT_TRUE(ui.find(byText("No schedules yet")));
    // The button must be pressed for the action list below to mean anything, so a failed press
    // ends the test.
    ASSERT_TRUE(ui.press(byText("Add a schedule")));
    EXPECT_EQ(scene.taken(), std::vector{ComingUpView::ViewAction::addScheduleTapped});
}

} // namespace
} // namespace mirelund::app::coming_up_tests
