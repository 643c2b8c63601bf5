/*
 * Checks the wording SchedulesSettingsModel produces for schedule rows, next and last runs,
 * changed lists, the editor, the notification card and the footer. The texts draw on the schedule
 * or draft passed in, on the set and history taken over by the last load, and on the current
 * lists, preferences and permission. Daemon data therefore has to be in place before loaded() is
 * called, while lists and preferences can be swapped under a model that already exists. Times are
 * passed in explicitly, except for the moment of a read, which comes from world.origin.
 */
#include "AppFeatureTests/Schedules/ScheduleWorld.h"

#include <gtest/gtest.h>

namespace mirelund::app::texts_tests {
namespace {

using namespace testing;

// The sizes matter: the notes below say "3 sites" for Social alone and "4 sites" for Social with
// News.
const auto kTextsSocial = makeList("Social", {"a.com", "b.com", "c.com"}, {}, 1);
const auto kTextsNews = makeList("News", {"news.example"}, {}, 2);

class SchedulesTextsTest : public ::testing::Test {
protected:
    SchedulesTextsTest() { world.lists->setLists({kTextsSocial, kTextsNews}); }

    [[nodiscard]] std::unique_ptr<SchedulesSettingsModel> loaded() {
        auto model = std::make_unique<SchedulesSettingsModel>(world.modelDependencies());
        (void)world.run(model->load());
        return model;
    }

    ScheduleWorld world;
};

TEST_F(SchedulesTextsTest, RowsNameTheirDaysStartLengthAndBreaks) {
    auto model = loaded();
    // Days count from 1 for Sunday to 7 for Saturday. The exact weekend, working week and full
    // week get a name; other sets are spelled in letters starting from Monday, so {1, 2} reads "M
    // S" with Sunday last.
    const struct Case {
        std::set<int> days;
        const char* text;
    } cases[] = {
        {{1, 7}, "Weekends"},
        {{2, 3, 4, 5, 6}, "Weekdays"},
        {{1, 2, 3, 4, 5, 6, 7}, "Every day"},
        {{2, 4, 6}, "M W F"},
        {{1}, "S"},
        {{1, 2}, "M S"},
        {{}, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(model->daysDescription(makeSchedule(1, "S", {kTextsSocial}, c.days)), c.text);
    }
    // Minute 425 is 7 * 60 + 5, hence 07:05, and 5400 seconds are 90 minutes, hence 1 hour 30
    // minutes.
    auto schedule = makeSchedule(1, "S", {kTextsSocial}, {2, 3, 4, 5, 6}, 425, 5'400);
    EXPECT_EQ(model->rowDetail(schedule), "Weekdays \u00B7 07:05 \u00B7 1 hour 30 minutes");
    schedule.breaks = BreakPattern::shortBreaks;
    EXPECT_EQ(model->rowDetail(schedule), "Weekdays \u00B7 07:05 \u00B7 1 hour 30 minutes \u00B7 breaks");
}

TEST_F(SchedulesTextsTest, NextRunIsTodayTomorrowOrAWeekday) {
    auto model = loaded();
    auto paused = makeSchedule(1, "S", {kTextsSocial});
    paused.isEnabled = false;
    // All cases are asked on Monday at 08:00. A Monday start at 09:00 is still today, but one at
    // minute 420, which is 07:00, has passed and falls a full week later, so it is named by its
    // weekday.
    const struct Case {
        const char* name;
        Schedule schedule;
        std::string text;
    } cases[] = {
        {"later today", makeSchedule(1, "S", {kTextsSocial}, {2}), "Next: today at 09:00"},
        {"tomorrow morning", makeSchedule(1, "S", {kTextsSocial}, {3}, 420), "Next: tomorrow at 07:00"},
        {"later in the week", makeSchedule(1, "S", {kTextsSocial}, {5}), "Next: Thu 09:00"},
        {"today's start passed: next week", makeSchedule(1, "S", {kTextsSocial}, {2}, 420), "Next: Mon 07:00"},
        {"paused", paused, "Paused"},
        {"no days", makeSchedule(1, "S", {kTextsSocial}, {}), "Never \u2014 no days selected"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(model->nextRunDescription(c.schedule, monday(8, 0)), c.text);
    }
}

TEST_F(SchedulesTextsTest, LastRunSaysWhatBecameOfTheLatestStart) {
    const auto schedule = makeSchedule(1, "S", {kTextsSocial}, {2}, 540, 7'200);
    using Outcome = ScheduleRun::Outcome;
    // The window is 7200 seconds. A run less than a minute short counts as complete: 7141 is 59
    // seconds short and reads "ran", while 7140 is 60 short and is spelled out as 119 minutes. An
    // unknown length makes no claim about the window.
    const struct Case {
        const char* name;
        Outcome outcome;
        std::optional<double> duration;
        std::string text;
    } cases[] = {
        {"ran 59 s short", Outcome::ran, 7'141, "Mon 09:00 \u2014 ran"},
        {"ran 60 s short", Outcome::ran, 7'140, "Mon 09:00 \u2014 ran for 1 hour 59 minutes of the window"},
        {"ran, length unknown", Outcome::ran, std::nullopt, "Mon 09:00 \u2014 ran"},
        {"paused", Outcome::paused, std::nullopt, "Mon 09:00 \u2014 skipped, it was paused"},
        {"session running", Outcome::sessionRunning, std::nullopt,
         "Mon 09:00 \u2014 skipped, a session was already running"},
        {"window nearly over", Outcome::windowNearlyOver, std::nullopt,
         "Mon 09:00 \u2014 skipped, too little of the window was left"},
        {"ran without apps", Outcome::ranWithoutApps, 7'200.0,
         "Mon 09:00 \u2014 ran, but its apps weren't blocked: the network filter wasn't on"},
        {"no filter", Outcome::noFilter, std::nullopt, "Mon 09:00 \u2014 skipped, the network filter wasn't on"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        world.daemon.set.schedules = {schedule};
        // Replaces the history for this schedule, so one record exists per case; the model has to
        // be loaded afterwards to see it.
        world.daemon.set.history[schedule.id] = {{monday(9, 0), c.outcome, c.duration}};
        auto model = loaded();
        EXPECT_EQ(model->lastRunDescription(schedule, monday(12, 0)), c.text);
    }
    auto model = loaded();
    // Without days there is no latest start to report on.
    EXPECT_EQ(model->lastRunDescription(makeSchedule(1, "S", {kTextsSocial}, {}), monday(12, 0)), std::nullopt);
}

TEST_F(SchedulesTextsTest, AStartWithoutARecordReadsAsMissedOnlyOnceTheDaemonHadTimeToRecordIt) {
    auto schedule = makeSchedule(1, "S", {kTextsSocial}, {2}, 540, 7'200);
    schedule.effectiveFrom = monday(7, 0);
    world.daemon.set.schedules = {schedule};
    const auto occurrence = monday(9, 0);

    // What counts is when the set was read, not when the text is asked for. This read happens 10
    // seconds after the start, too early to expect a record, so the start is not called missed
    // even when asked at 60 seconds.
    world.origin = occurrence + 10;
    auto early = loaded();
    EXPECT_EQ(early->lastRunDescription(schedule, occurrence + 60), std::nullopt);
    const auto reads = world.daemon.reads;
    // At 19 seconds a new read would still come too early to settle the matter, so none is made;
    // by 25 seconds it is worth asking again.
    world.run(early->refreshIfStale(occurrence + 19));
    EXPECT_EQ(world.daemon.reads, reads);
    world.run(early->refreshIfStale(occurrence + 25));
    EXPECT_EQ(world.daemon.reads, reads + 1);
    world.run(early->refreshIfStale(occurrence + 26));
    EXPECT_EQ(world.daemon.reads, reads + 2) << "the clock has not moved, so the read is still before the mark";

    world.origin = occurrence + 25;
    auto late = loaded();
    // This set was read 25 seconds after the start and has no record, so the start is reported as
    // missed. The refresh that follows reads nothing, since a later read could not settle more.
    EXPECT_EQ(late->lastRunDescription(schedule, occurrence + 60), "Mon 09:00 \u2014 did not run");
    world.run(late->refreshIfStale(occurrence + 60));
    EXPECT_EQ(world.daemon.reads, reads + 3) << "only its own load";

    // A start before effectiveFrom was never due under this version of the schedule, so a missing
    // record means nothing.
    schedule.effectiveFrom = occurrence + 1;
    EXPECT_EQ(late->lastRunDescription(schedule, occurrence + 60), std::nullopt) << "saved after that start";
}

TEST_F(SchedulesTextsTest, FrozenNotesSayWhichListsChangedAndWhichLimitWasBroken) {
    auto model = loaded();
    const auto focus = makeList("Focus", {"x.com", "y.com", "z.com"}, {}, 7);
    // Both lists are empty, so in the two-lists-deleted case A adds nothing and the count stays at
    // Focus's 3 sites.
    const auto emptyA = makeList("A", {}, {}, 8);
    const auto emptyB = makeList("B", {}, {}, 9);
    // The count at the end is what the schedule already holds, not what the lists hold now. The
    // limits are passed by one, with 501 sites and 65 apps, and then by a sum: 400 and 200 are
    // each allowed, but 600 together are not. The last case has its list unchanged in the store,
    // so there is nothing to explain.
    const struct Case {
        const char* name;
        Schedule schedule;
        std::vector<Blocklist> lists;
        std::optional<std::string> note;
    } cases[] = {
        {"its only list deleted",
         makeSchedule(1, "S", {focus}),
         {kTextsSocial},
         "\u201C"
         "Focus\u201D was deleted. This schedule still blocks the 3 sites it had \u2014 edit it to drop Focus."},
        {"two lists deleted",
         makeSchedule(1, "S", {focus, emptyA}),
         {kTextsSocial},
         "\u201C"
         "Focus\u201D + \u201C"
         "A\u201D were deleted. This schedule still blocks the 3 sites it had \u2014 edit "
         "it to drop them."},
        {"two empty lists",
         makeSchedule(1, "S", {makeList("A", {"one.com"}, {}, 8), emptyB}),
         {emptyA, emptyB},
         "\u201C"
         "A\u201D + \u201C"
         "B\u201D are empty. This schedule still blocks the 1 site it had."},
        {"too many sites",
         makeSchedule(1, "S", {kTextsSocial}),
         {makeList("Social", numberedDomains(501), {}, 1)},
         "Social now has 501 sites, over the 500 Mirelund can block at once. It still blocks the 3 sites it had."},
        {"too many apps",
         makeSchedule(1, "S", {kTextsSocial}),
         {makeList("Social", {"a.com"}, numberedApps(65), 1)},
         "Social now has 65 apps, over the 64 Mirelund can block at once. It still blocks the 3 sites it had."},
        {"two lists over",
         makeSchedule(1, "S", {kTextsSocial, kTextsNews}),
         {makeList("Social", numberedDomains(400), {}, 1), makeList("News", numberedDomains(200, ".news"), {}, 2)},
         "Social + News now come to 600 sites, over the 500 Mirelund can block at once. It still blocks the 4 sites "
         "it had."},
        {"stale copies are re-sent, not explained",
         makeSchedule(1, "S", {kTextsSocial}),
         {kTextsNews, kTextsSocial, focus},
         std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The model was loaded once, before the loop; the note follows the list store as it stands
        // when asked.
        world.lists->setLists(c.lists);
        EXPECT_EQ(model->frozenNote(c.schedule), c.note);
    }
}

TEST_F(SchedulesTextsTest, EditorExplainsMissedStartsDeletedListsAndOverlaps) {
    const auto mornings = makeSchedule(1, "Mornings", {kTextsSocial, kTextsNews}, {2}, 540, 7'200);
    auto paused = makeSchedule(2, "Paused", {kTextsSocial}, {2}, 540, 7'200);
    paused.isEnabled = false;
    world.daemon.set.schedules = {mornings, paused};
    auto model = loaded();

    ScheduleDraft draft;
    // Minute 1410 is 23:30, and 90 minutes later is 01:00 the next day, so the end time in the
    // sentence has to wrap past midnight.
    draft.startMinute = 1'410;
    draft.duration = 5'400;
    EXPECT_EQ(model->missedFireExplanation(draft),
              "If your Mac is asleep or off at 23:30, Mirelund starts when it wakes and blocks the rest of the window. "
              "It never runs past 01:00 unless you add time while it runs.");
    draft.breaks = BreakPattern::shortBreaks;
    EXPECT_TRUE(model->missedFireExplanation(draft).ends_with(
        "while it runs. Breaks keep their times, and any already due are skipped."));

    world.lists->setLists({kTextsSocial});
    // The draft still carries both list ids, which is how a list missing from the store is
    // noticed. Its name is shown even though the store no longer has it.
    ScheduleDraft editing(mornings);
    EXPECT_EQ(model->deletedNotice(editing), "\u201CNews\u201D was deleted \u2014 saving drops it from this schedule.");
    world.lists->setLists({});
    EXPECT_EQ(model->deletedNotice(editing),
              "\u201CSocial\u201D + \u201CNews\u201D were deleted \u2014 saving drops them from this schedule.");
    // With one list gone the draft can still be saved without it; with both gone nothing is left
    // to block, so the editor asks for a new choice.
    EXPECT_EQ(model->editorMessage(editing),
              "The lists this schedule blocked have been deleted \u2014 pick at least one.");
    EXPECT_EQ(model->deletedNotice(ScheduleDraft{}), std::nullopt);

    ScheduleDraft overlapping;
    overlapping.weekdays = {2};
    // Minute 600 is 10:00, inside the Monday window from 09:00 to 11:00. The paused schedule has
    // the same window but is not reported.
    overlapping.startMinute = 600;
    EXPECT_EQ(model->overlaps(overlapping), std::vector{mornings});
    EXPECT_TRUE(model->overlaps(editing).empty()) << "a schedule does not overlap itself";
}

TEST_F(SchedulesTextsTest, TheNotificationCardAndTheFooter) {
    platform::Shared<bool> before(world.sharedValues, notifiesBeforeSchedules);
    platform::Shared<bool> ends(world.sharedValues, notifiesWhenSessionEnds);
    platform::Shared<std::optional<std::string>> ask(world.sharedValues, notificationAskPreference);
    using Card = NotificationAskCard::ViewState;
    const std::string both = "Mirelund can tell you five minutes before a schedule starts, and when a block ends.";
    // The stored state picks which notice leads the title, and the switches decide which can be
    // offered. If the leading one is off, the card speaks of the other, as in "after a start, end
    // notices off"; with both off there is no card.
    const struct Case {
        const char* name;
        std::optional<std::string> state;
        bool before;
        bool ends;
        std::optional<Card> card;
    } cases[] = {
        {"after a save", "afterSave", true, true, Card{"Know when a block starts", both}},
        {"after a start", "afterStart", true, true, Card{"Know when a block ends", both}},
        {"after a start, end notices off", "afterStart", true, false,
         Card{"Know when a block starts", "Mirelund can tell you five minutes before a schedule starts."}},
        {"after a save, warnings off", "afterSave", false, true,
         Card{"Know when a block ends", "Mirelund can tell you the moment a block is over."}},
        {"both switches off", "afterSave", false, false, std::nullopt},
        {"answered", "answered", true, true, std::nullopt},
        {"never offered", std::nullopt, true, true, std::nullopt},
    };
    // The footer needs at least one schedule; without it the check that footer and card exclude
    // each other would fail for the cases without a card.
    world.daemon.set.schedules = {makeSchedule(1, "S", {kTextsSocial})};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ask.set(c.state);
        before.set(c.before);
        ends.set(c.ends);
        auto model = loaded();
        EXPECT_EQ(model->notificationAsk(), c.card);
        EXPECT_EQ(model->footerNote().has_value(), !c.card);
    }

    before.set(true);
    ask.set("afterSave");
    auto model = loaded();
    // Declining is recorded as "answered" without asking the system, so permission stays unasked
    // and the footer tells the user that warnings will not appear.
    world.run(model->perform(NotificationAskCard::ViewAction::notNowTapped));
    EXPECT_EQ(ask.get(), "answered");
    EXPECT_EQ(world.notices.authorizationRequests, 0);
    EXPECT_EQ(
        model->footerNote(),
        "Notifications are off, so the five-minute warning before a session will not appear. Schedules still run.");

    ask.set("afterSave");
    // Allowing asks the system once, and the fake grants it. The same model picks up the new
    // permission, so the footer changes without another load.
    world.run(model->perform(NotificationAskCard::ViewAction::allowTapped));
    EXPECT_EQ(ask.get(), "answered");
    EXPECT_EQ(world.notices.authorizationRequests, 1);
    EXPECT_EQ(model->notificationPermission(), NotificationPermission::allowed);
    EXPECT_EQ(model->footerNote(), "Schedules run in the background, even with Mirelund closed. A warning appears five "
                                   "minutes before one starts.");

    world.notices.permission = NotificationPermission::denied;
    ask.set("afterSave");
    // A denied permission outranks the stored "afterSave", so no card is shown.
    auto denied = loaded();
    EXPECT_FALSE(denied->showsNotificationAsk());
    world.daemon.set.schedules.clear();
    EXPECT_EQ(loaded()->footerNote(), std::nullopt);
}

} // namespace
} // namespace mirelund::app::texts_tests
