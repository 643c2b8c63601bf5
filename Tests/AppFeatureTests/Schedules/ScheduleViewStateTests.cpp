/*
 * Checks the values the schedule views are drawn from, without drawing them: the pane's content,
 * footer and rows, and the editor's texts and break picker. Each test arranges the daemon, its
 * health and the lists in a ScheduleWorld, loads a real SchedulesSettingsModel and hands it to a
 * viewState function. A change to the daemon's set or its failures shows only after another load,
 * whereas lists changed in the store show at once.
 */
#include "AppFeature/Schedules/ScheduleEditorSheet.h"
#include "AppFeature/Schedules/SchedulesSettingsView.h"
#include "AppFeatureTests/Schedules/ScheduleWorld.h"

#include <gtest/gtest.h>

namespace mirelund::app::view_state_tests {
namespace {

using namespace testing;
using SchedulesSettings::ContentUnavailable;
using SchedulesSettings::Footer;

// The last argument identifies a list. Later has no sites or apps, which is what makes the editor
// refuse it.
const auto kViewSocial = makeList("Social", {"a.com", "b.com"}, {}, 1);
const auto kViewNews = makeList("News", {"news.example"}, {}, 2);
const auto kViewEmpty = makeList("Later", {}, {}, 3);

class ScheduleViewStateTest : public ::testing::Test {
protected:
    ScheduleViewStateTest() { world.lists->setLists({kViewSocial, kViewNews, kViewEmpty}); }

    // Each call makes a model that has never had an answer, so a failed read shows as a first
    // failure and not as a footer warning. The load must be able to finish without help: run
    // expects the task to have ended, so reads can't be held here.
    [[nodiscard]] std::unique_ptr<SchedulesSettingsModel> loaded() {
        auto model = std::make_unique<SchedulesSettingsModel>(world.modelDependencies());
        (void)world.run(model->load());
        return model;
    }

    ScheduleWorld world;
};

TEST_F(ScheduleViewStateTest, ThePaneShowsOneStateViewByTheFirstRuleThatHolds) {
    const auto unavailable = [](const SchedulesSettings::ViewState& state) {
        const auto* view = std::get_if<ContentUnavailable>(&state.content);
        return view ? std::optional(*view) : std::nullopt;
    };
    const auto add = ContentUnavailable::Action{"Add a schedule", true};

    // From here the test clears one obstacle at a time, in the order the rules are tried:
    // component off, read failed, schedules unreadable on the daemon's side, and finally just no
    // schedules.
    world.componentEnabled = false;
    auto model = loaded();
    auto state = SchedulesSettings::viewState(*model, world.now());
    EXPECT_EQ(unavailable(state)->label, "Not set up yet");
    EXPECT_EQ(unavailable(state)->action, std::nullopt);
    EXPECT_FALSE(state.footer.addEnabled);

    world.componentEnabled = true;
    world.daemon.readFailure = DaemonConnectionError::timedOut(10s);
    model = loaded();
    state = SchedulesSettings::viewState(*model, world.now());
    EXPECT_EQ(unavailable(state),
              (ContentUnavailable{"Your schedules couldn't be read", "exclamationmark.triangle",
                                  "Mirelund couldn't get them from its background component, so it won't change "
                                  "anything until it can.",
                                  "The background component didn't answer within 10 seconds.",
                                  ContentUnavailable::Action{"Try Again", true}}));

    world.daemon.readFailure.reset();
    // The read itself succeeds here with an empty set; only the health report tells this apart
    // from having no schedules. Reading again would not help, so the button offers a new schedule
    // instead of a retry.
    world.health = DaemonHealth{.scheduleFailure = "it was not JSON"};
    model = loaded();
    state = SchedulesSettings::viewState(*model, world.now());
    EXPECT_EQ(unavailable(state)->symbol, "calendar.badge.exclamationmark");
    EXPECT_EQ(unavailable(state)->detail, "it was not JSON");
    EXPECT_EQ(unavailable(state)->action, add);

    world.health = DaemonHealth{};
    model = loaded();
    state = SchedulesSettings::viewState(*model, world.now());
    EXPECT_EQ(unavailable(state)->label, "No schedules");
    EXPECT_EQ(unavailable(state)->description, "A schedule starts a session for you \u2014 every weekday at 09:00, say "
                                               "\u2014 whether or not Mirelund is open.");

    // Once the daemon has answered, a failed read leaves the list and says so in the footer.
    world.daemon.set.schedules = {makeSchedule(1, "Mornings", {kViewSocial})};
    (void)world.run(model->load());
    // The model is kept this time, because the rule depends on the answer it got from the load
    // just before.
    world.daemon.readFailure = DaemonConnectionError{DaemonConnectionError::Kind::notConnected};
    (void)world.run(model->load());
    state = SchedulesSettings::viewState(*model, world.now());
    ASSERT_TRUE(std::holds_alternative<std::vector<SchedulesSettings::Row>>(state.content));
    EXPECT_EQ(state.footer.status, (std::variant<Footer::Warning, Footer::Note>(
                                       Footer::Warning{"Not connected to the background component."})));
}

TEST_F(ScheduleViewStateTest, RowsCarryTheirTextsAndTheFaceOfEachListThatStillExists) {
    auto mornings = makeSchedule(1, "Mornings", {kViewSocial, kViewNews});
    mornings.isEnabled = false;
    world.daemon.set.schedules = {mornings};
    world.notices.permission = NotificationPermission::allowed;
    auto model = loaded();
    // Social goes after the load, so the schedule still refers to it. The names come from the
    // schedule's own references and stay \"Social + News\", while the badges come from the store
    // and shrink to News; the note about frozen contents follows from that gap.
    world.lists->setLists({kViewNews});
    const auto state = SchedulesSettings::viewState(*model, SchedulesSettings::timelineStart(monday(8, 0, 42)));
    const auto& rows = std::get<std::vector<SchedulesSettings::Row>>(state.content);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].switchHelp, "Resume this schedule");
    EXPECT_EQ(rows[0].nextRun, "Paused");
    EXPECT_EQ(rows[0].badges, std::vector{kViewNews.identity()});
    EXPECT_EQ(rows[0].listNames, "Social + News");
    EXPECT_TRUE(rows[0].frozenNote);
    EXPECT_EQ(state.footer.status, (std::variant<Footer::Warning, Footer::Note>(Footer::Note{
                                       "Schedules run in the background, even with Mirelund closed. A warning appears "
                                       "five minutes before one starts."})));
    EXPECT_EQ(SchedulesSettings::deleteTitle(mornings), "Delete \u201CMornings\u201D?");
    EXPECT_EQ(SchedulesSettings::deleteTitle(std::nullopt), "");

    // Tags 2 to 32 add 31 schedules to the one already there, which reaches the limit of 32
    // exactly.
    for (unsigned char tag = 2; tag <= 32; ++tag)
        world.daemon.set.schedules.push_back(makeSchedule(tag, "S", {kViewNews}));
    (void)world.run(model->load());
    EXPECT_FALSE(SchedulesSettings::viewState(*model, world.now()).footer.addEnabled) << "32 is the most";
}

TEST_F(ScheduleViewStateTest, TheEditorShowsLengthListsDaysAndOneMessage) {
    // Evenings runs on Mondays from minute 1080 for 7200 seconds, 18:00 to 20:00. The draft below
    // starts on the same day at minute 1140, 19:00, and so falls inside it.
    world.daemon.set.schedules = {makeSchedule(1, "Evenings", {kViewSocial}, {2}, 1'080, 7'200)};
    auto model = loaded();

    ScheduleDraft draft;
    draft.name = "Nights";
    draft.blocklistIDs = {kViewSocial.id};
    draft.weekdays = {2};
    draft.startMinute = 1'140;
    auto state = ScheduleEditorSheet::viewState(*model, draft, world.lists->lists(), kUTC);
    EXPECT_EQ(state.saveTitle, "Add schedule");
    // An overlap only warns; it doesn't stop the save, unlike the empty list further down.
    EXPECT_TRUE(state.saveEnabled);
    EXPECT_EQ(state.overlapWarning,
              "Overlaps \u201C"
              "Evenings\u201D. The window that starts first runs; the other is skipped that day.");
    EXPECT_EQ(state.total, "2 sites from Social");
    // Index 2 is Later. It is disabled only while unticked, since a disabled chosen list could
    // never be taken out of the draft again.
    EXPECT_EQ(state.lists[2].isEnabled, false);
    EXPECT_EQ(state.lists[2].help, "This list has nothing in it yet.");
    EXPECT_EQ(state.weekdays.front().symbol, "M");
    EXPECT_EQ(state.weekdays.front().help, "Do not run on this day");
    EXPECT_EQ(state.weekdays.back().help, "Run on this day");

    // A chosen empty list can still be unticked; its refusal hides the overlap warning.
    ScheduleEditorSheet::toggleList(draft, kViewEmpty.id);
    state = ScheduleEditorSheet::viewState(*model, draft, world.lists->lists(), kUTC);
    EXPECT_TRUE(state.lists[2].isEnabled);
    EXPECT_EQ(state.message, "\u201CLater\u201D has nothing in it yet.");
    EXPECT_EQ(state.overlapWarning, std::nullopt);
    EXPECT_FALSE(state.saveEnabled);

    // The title depends on where the draft came from: one made from a stored schedule saves over
    // it, a blank one adds.
    EXPECT_EQ(ScheduleEditorSheet::viewState(*model, ScheduleDraft(model->schedules()[0]), {}, kUTC).saveTitle, "Save");
    EXPECT_EQ(ScheduleEditorSheet::viewState(*model, ScheduleDraft{}, {}, kUTC).noLists,
              "No lists yet. Add one in the Lists tab.");
    // A single overlap is named, as with Evenings above; several are only counted, so three copies
    // of one schedule will do.
    EXPECT_EQ(ScheduleEditorSheet::overlapWarning(std::vector(3, makeSchedule(1, "S", {kViewSocial}))),
              "Overlaps 3 other schedules. The window that starts first runs; the other is skipped that day.");

    // Whether the next day is mentioned depends on start plus duration. Minute 1320 is 22:00, and
    // 28800 seconds later it is 06:00 tomorrow; a start at 10:00 with 86400 seconds ends at 10:00
    // tomorrow.
    const struct Length {
        int start;
        double duration;
        const char* text;
    } lengths[] = {{540, 7'200, "2 hours"},
                   {1'320, 28'800, "8 hours, ending the next day"},
                   {540, 0, "nothing yet"},
                   {600, 86'400, "24 hours, ending the next day"},
                   {540, 5'400, "1 hour 30 minutes"}};
    for (const auto& l : lengths) {
        SCOPED_TRACE(l.text);
        ScheduleDraft d;
        d.startMinute = l.start;
        d.duration = l.duration;
        EXPECT_EQ(ScheduleEditorSheet::lengthDescription(d), l.text);
    }
}

TEST_F(ScheduleViewStateTest, AnOlderDaemonLeavesOnlyNoBreaksPressable) {
    // The version comes with the schedule set and decides whether breaks can be offered. Version 3
    // is too old and version 5 is enough; this test does not settle 4.
    world.daemon.set.schemaVersion = 3;
    auto model = loaded();
    ScheduleDraft draft;
    auto picker = model->breakPicker(draft);
    // Only the chip without a pattern, the one for no breaks, stays enabled. The picker as a whole
    // stays enabled too, so a draft that already has breaks can still drop them.
    for (const auto& chip : picker.chips) EXPECT_EQ(chip.isEnabled, !chip.pattern) << chip.id;
    EXPECT_EQ(picker.caption, (std::optional<BreakChoice::Caption>(BreakChoice::Problem{
                                  "Restart your Mac to finish updating Mirelund. Until then a schedule can't have "
                                  "breaks."})));
    EXPECT_TRUE(picker.isEnabled);
    draft.breaks = BreakPattern::shortBreaks;
    EXPECT_EQ(model->breakPicker(draft).caption, std::nullopt) << "the editor's message says it";

    world.daemon.set.schemaVersion = 5;
    (void)world.run(model->load());
    // With a newer daemon the model adds nothing of its own: chips and caption are exactly what
    // BreakChoice gives for the draft's pattern and duration.
    const auto current = model->breakPicker(draft);
    EXPECT_EQ(current.chips, (BreakChoice{draft.breaks, draft.duration}.chips()));
    EXPECT_EQ(current.caption, (BreakChoice{draft.breaks, draft.duration}.caption()));
}

} // namespace
} // namespace mirelund::app::view_state_tests
