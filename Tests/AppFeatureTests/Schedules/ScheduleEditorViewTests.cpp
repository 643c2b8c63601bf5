// The schedule editor sheet in the headless host: what each draft shows, what can be pressed, the two time
// pickers through the person's calendar, the weekday chips, and Save only when the model can save the draft.

#include "AppFeatureTests/Schedules/ScheduleViewsHarness.h"

#include <gtest/gtest.h>

namespace mirelund::app::editor_view_tests {
namespace {

using namespace testing;
using platform::ui::Button;
using platform::ui::Color;
using platform::ui::Key;
using platform::ui::ShapeStyle;
using platform::ui::TimePicker;
using platform::ui::Toggle;
using platform::ui::testing::byLabel;
using platform::ui::testing::byText;

// Social and News can be blocked; Later is empty and cannot be. The entry counts matter, as tests
// expect "2 sites from Social" and a bare "1" beside News.
const auto kEditorSocial = makeList("Social", {"a.com", "b.com"}, {}, 1);
const auto kEditorNews = makeList("News", {"news.example"}, {}, 2);
const auto kEditorLater = makeList("Later", {}, {}, 3);

// The colour of the messages that explain a disabled Save, and of a length of zero.
const ShapeStyle kOrange = Color::named("orange");

// Puts the three lists in place before a test loads the model or shows the editor. The helpers
// look nodes up again at each call, because a press or an edit can change what is drawn.
class ScheduleEditorView : public ::testing::Test {
protected:
    ScheduleEditorView() { ui.world.lists->setLists({kEditorSocial, kEditorNews, kEditorLater}); }

    // The model after its first read of the daemon's set.
    void loaded() { (void)ui.world.run(ui.model->load()); }
    // Days and times keep the draft's defaults, Monday to Friday from 09:00 to 11:00, which the
    // chip and picker tests count on.
    [[nodiscard]] static ScheduleDraft named(std::string name, std::set<Uuid> lists = {kEditorSocial.id}) {
        ScheduleDraft draft;
        draft.name = std::move(name);
        draft.blocklistIDs = std::move(lists);
        return draft;
    }
    // A line that is not shown and one with no colour both give nullopt, so a match with kOrange
    // also proves that the line is there.
    [[nodiscard]] std::optional<ShapeStyle> colourOf(const std::string& line) {
        const auto* node = ui.driver().node(byText(line));
        return node ? node->modifiers.foregroundStyle : std::nullopt;
    }
    // Searches the whole tree by colour rather than text, so a message with unexpected wording is
    // caught too.
    [[nodiscard]] bool anyOrange() const {
        for (const auto& identity : ui.host->identities())
            if (ui.host->find(identity)->modifiers.foregroundStyle == kOrange) return true;
        return false;
    }
    // False also when no such toggle is drawn, so a test that needs the row to exist has to check
    // that separately.
    [[nodiscard]] bool checked(const std::string& list) {
        const auto* node = ui.driver().node(ui.control<Toggle>(list));
        return node && node->as<Toggle>()->shown;
    }
    // Minutes since midnight, so 540 is 09:00. A missing picker gives -1, which no clock time can
    // equal.
    [[nodiscard]] int pickerMinutes(const std::string& title) {
        const auto* node = ui.driver().node(ui.control<TimePicker>(title));
        return node ? node->as<TimePicker>()->shown : -1;
    }
    [[nodiscard]] std::string length() {
        // The "That is" row's value: the text after its title.
        const auto all = ui.texts();
        // The marker is 10 characters long, so at + 10 is where the value starts. In "That is | 2
        // hours | " the next separator ends it; with no separator after it the count is huge and
        // substr stops at the end of the text.
        const auto at = all.find("That is | ");
        return at == std::string::npos ? "" : all.substr(at + 10, all.find(" | ", at + 10) - at - 10);
    }

    ScheduleViewsHarness ui;
};

// A case without a message stands for four things at once: the button is enabled, Return is taken,
// one save reaches the daemon and the sheet closes once. A message turns all four round.
TEST_F(ScheduleEditorView, SaveTakesPressesOnlyForADraftTheModelCanSaveAndSaysWhyNot) {
    const struct Case {
        const char* name;
        std::function<void(ScheduleDraft&)> change;
        std::optional<std::string> message; // orange, under the form
    } cases[] = {
        {"ready", [](auto&) {}, std::nullopt},
        {"name cleared", [](auto& d) { d.name = ""; }, "Give the schedule a name."},
        {"no days", [](auto& d) { d.weekdays.clear(); }, "Pick at least one day, or it will never run."},
        {"no lists", [](auto& d) { d.blocklistIDs.clear(); }, "Pick at least one list to block."},
        {"an empty list", [](auto& d) { d.blocklistIDs.insert(kEditorLater.id); },
         "\u201CLater\u201D has nothing in it yet."},
        {"end at the start", [](auto& d) { d.duration = 0; },
         "An end time the same as the start reads as either nothing or a whole day \u2014 pick one."},
    };
    // The model has to finish a read before it can write; without this, Save would be off in the
    // ready case too.
    loaded();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto draft = named("Mornings");
        c.change(draft);
        // Shown after the change, so each case starts as a fresh sheet rather than as an edit in
        // an open one.
        ui.showEditor(draft);
        auto driver = ui.driver();
        EXPECT_EQ(driver.isEnabled(byText("Add schedule")), !c.message);
        if (c.message) EXPECT_EQ(colourOf(*c.message), kOrange);
        ASSERT_EQ(driver.key(Key::returnKey).has_value(), !c.message) << "Return saves only what Save would";
        // Lets any work the key started finish before saves and closes are counted.
        ui.world.clock.runReady();
        EXPECT_EQ(ui.world.daemon.saves.size(), c.message ? 0u : 1u);
        EXPECT_EQ(ui.closes, c.message ? 0 : 1);
        // Empties the daemon, then reads it again so that the model forgets what the ready case
        // saved. Otherwise later cases would count that save, and their drafts would sit beside a
        // schedule with the same hours.
        ui.world.daemon.saves.clear();
        ui.world.daemon.set.schedules.clear();
        ui.closes = 0;
        (void)ui.world.run(ui.model->load());
    }
}

TEST_F(ScheduleEditorView, AValidDraftWaitsWithoutAMessageUntilTheModelCanWrite) {
    // Set before load() so that the read stays open. The task is started rather than run to its
    // end, as it cannot finish until release().
    ui.world.daemon.holdReads = true;
    auto reading = ui.world.start(ui.model->load());
    ui.showEditor(named("Mornings"));
    auto driver = ui.driver();
    EXPECT_FALSE(driver.isEnabled(byText("Add schedule")));
    EXPECT_FALSE(anyOrange()) << "no message for a draft that is fine";
    ui.world.daemon.release();
    ui.world.clock.runReady();
    // The same driver sees the button change, with the sheet left open and the draft untouched.
    EXPECT_TRUE(driver.isEnabled(byText("Add schedule")));
}

TEST_F(ScheduleEditorView, TypingAndTickingBuildTheDraftThatIsSavedThenTheSheetCloses) {
    loaded();
    // An empty draft has no name or lists, so what is saved below comes from typed text, a press
    // or a default.
    ui.showEditor(ScheduleDraft{});
    auto driver = ui.driver();
    EXPECT_TRUE(driver.find(byText("Mornings"))) << "the name's placeholder";
    ASSERT_TRUE(driver.type(ui.control<platform::ui::TextField>("Name"), "Deep work"));
    ASSERT_TRUE(driver.press(byText("Social")));
    EXPECT_TRUE(checked("Social"));
    EXPECT_TRUE(driver.find(byText("2 sites from Social")));
    // Friday, day 6, is on by default, so this press takes it out and leaves 2 to 5.
    ASSERT_TRUE(driver.press(byLabel("Friday")));
    // The choice drawn as "25 + 5" is saved as BreakPattern::shortBreaks.
    ASSERT_TRUE(driver.press(byText("25 + 5")));

    // Holding the save open makes the busy state visible; without it the save could end before the
    // button is looked at.
    ui.world.daemon.holdSaves = true;
    ASSERT_TRUE(driver.press(byText("Add schedule")));
    EXPECT_FALSE(driver.isEnabled(byText("Add schedule"))) << "while the model is busy";
    ui.world.daemon.release();
    ui.world.clock.runReady();
    ASSERT_EQ(ui.world.daemon.saves.size(), 1u);
    // A save carries a list of schedules: the first index picks the save, the second the schedule
    // in it.
    const auto& saved = ui.world.daemon.saves[0][0];
    EXPECT_EQ(saved.name, "Deep work");
    EXPECT_EQ(saved.weekdays, (std::set<int>{2, 3, 4, 5}));
    EXPECT_EQ(saved.domains, (std::vector<std::string>{"a.com", "b.com"}));
    EXPECT_EQ(saved.breaks, BreakPattern::shortBreaks);
    EXPECT_EQ(ui.closes, 1);
}

TEST_F(ScheduleEditorView, AFailedSaveKeepsTheSheetOpenWithEveryEdit) {
    loaded();
    ui.showEditor(named("Mornings"));
    auto driver = ui.driver();
    ASSERT_TRUE(driver.setText(ui.control<platform::ui::TextField>("Name"), "Evenings"));
    // The daemon refuses the save, so the key is taken and the failure comes from there, not from
    // the form's own checks.
    ui.world.daemon.saveFailure = DaemonError::invalidSchedule;
    ASSERT_TRUE(driver.key(Key::returnKey));
    EXPECT_EQ(ui.closes, 0);
    EXPECT_TRUE(driver.find(byText("Evenings")));
    EXPECT_EQ(ui.model->saveError(), "That schedule could not be saved.");
    EXPECT_FALSE(driver.find(byText("That schedule could not be saved."))) << "the pane shows it, not the sheet";
    // Escape still closes the sheet after a failure, so nobody is held there by a draft that
    // cannot be stored.
    ASSERT_TRUE(driver.key(Key::escape));
    EXPECT_EQ(ui.closes, 1);
}

TEST_F(ScheduleEditorView, TheListPickerOffersEveryListAndGuardsTheEmptyOnes) {
    loaded();
    // Starts with the empty list ticked, a state that a press in the picker cannot reach.
    auto draft = named("Mornings", {kEditorLater.id});
    ui.showEditor(draft);
    auto driver = ui.driver();
    EXPECT_TRUE(checked("Later"));
    EXPECT_TRUE(driver.isEnabled(ui.control<Toggle>("Later"))) << "chosen before it was emptied";
    EXPECT_EQ(driver.node(ui.control<Toggle>("Later"))->modifiers.help, "This list has nothing in it yet.");
    // Unticking is a one-way step: the toggle is enabled while ticked so that the list can be
    // removed, and disabled as soon as it is not.
    ASSERT_TRUE(driver.press(ui.control<Toggle>("Later")));
    EXPECT_FALSE(checked("Later"));
    EXPECT_FALSE(driver.isEnabled(ui.control<Toggle>("Later"))) << "an empty list cannot be ticked";
    EXPECT_EQ(driver.node(ui.control<Toggle>("Social"))->modifiers.help, "");
    EXPECT_TRUE(driver.find(byText("1"))) << "News's one entry";

    // Takes the lists away under the open sheet. The last tick was removed above, so the ordinary
    // message for no list applies, not the one for deleted lists.
    ui.world.lists->setLists({});
    ui.world.clock.runReady();
    EXPECT_TRUE(driver.find(byText("No lists yet. Add one in the Lists tab.")));
    EXPECT_TRUE(driver.find(byText("Pick at least one list to block.")));
    // The total has the form "2 sites from Social", so its absence is checked by the word in the
    // middle.
    EXPECT_EQ(ui.texts().find(" from "), std::string::npos) << "no total line";
}

TEST_F(ScheduleEditorView, TheTimesWorkThroughThePersonsCalendarAndNameTheLength) {
    loaded();
    ui.showEditor(named("Nights"), ScheduleViewsHarness::personIn("de_DE"));
    auto driver = ui.driver();
    EXPECT_EQ(pickerMinutes("Starts at"), 540);
    EXPECT_EQ(pickerMinutes("Ends at"), 660);
    EXPECT_EQ(length(), "2 hours");
    EXPECT_EQ(colourOf("2 hours"), ShapeStyle(platform::ui::HierarchicalStyle::secondary));

    ASSERT_TRUE(driver.setMinutes(ui.control<TimePicker>("Starts at"), 600));
    EXPECT_EQ(pickerMinutes("Ends at"), 720) << "moving the start keeps the length";
    // Moves the end to midnight, two hours on. The 06:00 picked next is earlier than 22:00, so it
    // is read as the next day: 360 - 1,320 + 1,440 = 480 minutes, or 8 hours.
    ASSERT_TRUE(driver.setMinutes(ui.control<TimePicker>("Starts at"), 22 * 60));
    ASSERT_TRUE(driver.setMinutes(ui.control<TimePicker>("Ends at"), 6 * 60));
    EXPECT_EQ(length(), "8 hours, ending the next day");
    // An end picked at the start's time means a length of zero, not a whole day, so the 24-hour
    // window below has to come from a stored schedule.
    ASSERT_TRUE(driver.setMinutes(ui.control<TimePicker>("Ends at"), 22 * 60));
    EXPECT_EQ(length(), "nothing yet");
    EXPECT_EQ(colourOf("nothing yet"), kOrange);

    // A whole day shows the start as its end, until the end is picked again.
    ui.world.daemon.set.schedules = {makeSchedule(1, "Allday", {kEditorSocial}, {2}, 600, 86'400)};
    // Reads again, since the model still holds the set from before this schedule was added.
    loaded();
    ui.showEditor(ScheduleDraft(ui.model->schedules()[0]));
    EXPECT_EQ(pickerMinutes("Starts at"), pickerMinutes("Ends at"));
    EXPECT_EQ(length(), "24 hours, ending the next day");
    // A draft made from a stored schedule has "Save" on its button, where a new one has "Add
    // schedule".
    EXPECT_TRUE(ui.driver().isEnabled(byText("Save")));
    // One minute before the start: 599 - 600 + 1,440 = 1,439 minutes, the longest window that
    // picking an end can give.
    ASSERT_TRUE(ui.driver().setMinutes(ui.control<TimePicker>("Ends at"), 599));
    EXPECT_EQ(length(), "23 hours 59 minutes, ending the next day");
}

TEST_F(ScheduleEditorView, TheDaysRunMondayFirstInThePersonsOwnSymbolsAndToggle) {
    const struct Case {
        const char* locale;
        const char* symbols;
        const char* firstName;
    } cases[] = {{"en_US", "M T W T F S S", "Monday"}, {"de_DE", "M D M D F S S", "Montag"}};
    loaded();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.locale);
        // Shown anew for each locale with the default days on, so the press on Monday in one pass
        // does not carry over.
        ui.showEditor(named("Mornings"), ScheduleViewsHarness::personIn(c.locale));
        std::string symbols;
        // Collects the chips in the order the host lists them. Other buttons are left out because
        // their identity lacks "#day-", and the letter is the text of the chip's first child.
        for (const auto& identity : ui.host->identities())
            if (const auto* chip = ui.host->find(identity);
                chip->as<Button>() && identity.find("#day-") != std::string::npos)
                symbols += (symbols.empty() ? "" : " ") + platform::ui::testing::ownText(chip->children.at(0));
        EXPECT_EQ(symbols, c.symbols);
        auto driver = ui.driver();
        // The help text names what a press would do, not the present state: Monday is on, so it
        // offers to stop. After the press the text flips and the chip loses its filled look.
        EXPECT_EQ(driver.node(byLabel(c.firstName))->modifiers.help, "Do not run on this day");
        ASSERT_TRUE(driver.press(byLabel(c.firstName)));
        EXPECT_EQ(driver.node(byLabel(c.firstName))->modifiers.help, "Run on this day");
        EXPECT_EQ(driver.node(byLabel(c.firstName))->modifiers.buttonStyle, platform::ui::ButtonStyle::bordered);
    }
}

TEST_F(ScheduleEditorView, OneMessageAtATimeHidesTheOverlapWarning) {
    // Monday from 18:00; the draft below starts at 19:00 the same day, while this window is still
    // open.
    ui.world.daemon.set.schedules = {makeSchedule(1, "Evenings", {kEditorSocial}, {2}, 1'080)};
    loaded();
    auto draft = named("Nights");
    draft.weekdays = {2};
    draft.startMinute = 1'140;
    ui.showEditor(draft);
    auto driver = ui.driver();
    const std::string overlap = "Overlaps \u201C"
                                "Evenings\u201D. The window that starts first runs; the other is skipped that day.";
    EXPECT_TRUE(driver.find(byText(overlap)));
    // Clearing the name makes the draft invalid while its hours still clash, so the warning goes
    // because the message takes its place.
    ASSERT_TRUE(driver.setText(ui.control<platform::ui::TextField>("Name"), ""));
    EXPECT_TRUE(driver.find(byText("Give the schedule a name.")));
    EXPECT_FALSE(driver.find(byText(overlap)));
}

TEST_F(ScheduleEditorView, AScheduleWhoseListsWereDeletedSaysSoUntilAListIsTicked) {
    // List 9 is not among the fixture's lists, so the schedule refers by name to a list that no
    // longer exists.
    ui.world.daemon.set.schedules = {makeSchedule(1, "Mornings", {makeList("Gone", {"gone.example"}, {}, 9)})};
    loaded();
    ui.showEditor(ScheduleDraft(ui.model->schedules()[0]));
    auto driver = ui.driver();
    // No row is ticked, as the stored identifier matches none of them. The name Gone in the next
    // message therefore comes from the schedule's own reference.
    for (const char* list : {"Social", "News", "Later"}) EXPECT_FALSE(checked(list)) << list;
    EXPECT_TRUE(driver.find(byText("\u201CGone\u201D was deleted \u2014 saving drops it from this schedule.")));
    const std::string deleted = "The lists this schedule blocked have been deleted \u2014 pick at least one.";
    EXPECT_EQ(colourOf(deleted), kOrange);
    EXPECT_FALSE(driver.isEnabled(byText("Save")));
    // One existing list is enough to make the draft savable; the deleted one needs no action.
    ASSERT_TRUE(driver.press(byText("News")));
    EXPECT_FALSE(driver.find(byText(deleted)));
    EXPECT_TRUE(driver.isEnabled(byText("Save")));
}

TEST_F(ScheduleEditorView, TheDaysRowAndTheButtonRowAsDrawn) {
    loaded();
    auto draft = named("Mornings");
    // Monday and Sunday sit at the two ends of the row: the ids run from day-2 to day-7 and then
    // day-1, whatever order the set keeps.
    draft.weekdays = {2, 1};
    ui.showEditor(draft);
    const auto dump = ui.driver().dump();
    // Cuts the dump from one marker up to the next one after it. If the first is missing the whole
    // dump comes back, so the failed comparison prints everything; if the second is missing the
    // slice runs to the end.
    const auto between = [&](const std::string& from, const std::string& to) {
        const auto at = dump.find(from);
        return at == std::string::npos ? dump : dump.substr(at, dump.find(to, at) - at);
    };
    // The leading spaces are part of the match: they pick the divider nested inside the form,
    // where the one above the buttons has two.
    EXPECT_EQ(between("hstack spacing=4 label=\"On\"", "        divider"),
              "hstack spacing=4 label=\"On\" controlSize=small\n"
              "            button id=\"day-2\" fixedSize help=\"Do not run on this day\" label=\"Monday\" +selected\n"
              "              text \"M\"\n"
              "            button id=\"day-3\" fixedSize help=\"Run on this day\" label=\"Tuesday\"\n"
              "              text \"T\"\n"
              "            button id=\"day-4\" fixedSize help=\"Run on this day\" label=\"Wednesday\"\n"
              "              text \"W\"\n"
              "            button id=\"day-5\" fixedSize help=\"Run on this day\" label=\"Thursday\"\n"
              "              text \"T\"\n"
              "            button id=\"day-6\" fixedSize help=\"Run on this day\" label=\"Friday\"\n"
              "              text \"F\"\n"
              "            button id=\"day-7\" fixedSize help=\"Run on this day\" label=\"Saturday\"\n"
              "              text \"S\"\n"
              "            button id=\"day-1\" fixedSize help=\"Do not run on this day\" label=\"Sunday\" +selected\n"
              "              text \"S\"\n");
    // The divider is part of the marker, so the buttons must follow directly under it.
    EXPECT_EQ(between("  divider\n  hstack spacing=8 padding=12", "\n\n"),
              "  divider\n"
              "  hstack spacing=8 padding=12 identifier=\"schedule-editor-buttons\"\n"
              "    spacer\n"
              "    button role=cancel shortcut=escape\n"
              "      text \"Cancel\"\n"
              "    button shortcut=return\n"
              "      text \"Add schedule\"\n");
}

} // namespace
} // namespace mirelund::app::editor_view_tests
