// The Schedules pane drawn from its model in the headless host: which state view it shows and what can be
// pressed there, the footer, the rows and their minute, the delete confirmation, the switches, the card, and
// the editor sheet it opens.

#include "AppFeatureTests/Schedules/ScheduleViewsHarness.h"

#include "DesignSystem/SectionTransition.h"

#include <gtest/gtest.h>

namespace mirelund::app::pane_view_tests {
namespace {

using namespace testing;
using platform::ui::Key;
using platform::ui::ProgressView;
using platform::ui::Toggle;
using platform::ui::testing::byLabel;
using platform::ui::testing::byText;

// Two sites here and one in News make the 3 sites that the row's note about a deleted list counts.
const auto kPaneSocial = makeList("Social", {"a.com", "b.com"}, {}, 1);
const auto kPaneNews = makeList("News", {"news.example"}, {}, 2);

class SchedulesPaneView : public ::testing::Test {
protected:
    SchedulesPaneView() { ui.world.lists->setLists({kPaneSocial, kPaneNews}); }

    [[nodiscard]] bool shows(const std::string& line) { return ui.driver().find(byText(line)).has_value(); }
    // Looks for a progress indicator anywhere in the tree, so it can't tell which part of the pane
    // is waiting.
    [[nodiscard]] bool busy() const {
        for (const auto& identity : ui.host->identities())
            if (ui.host->find(identity)->as<ProgressView>()) return true;
        return false;
    }
    // Finds the card's slot itself and not something inside it: an identity ending in
    // \"#notification-card\" matches, one that goes on with \"/\" after that is a descendant and
    // is skipped. Gives null when no card is shown.
    [[nodiscard]] const platform::ui::Node* cardSlot() const {
        for (const auto& identity : ui.host->identities())
            if (const auto at = identity.find("#notification-card");
                at != std::string::npos && identity.find('/', at) == std::string::npos)
                return ui.host->find(identity);
        return nullptr;
    }
    // Reads the value the switch displays, not the model's. A switch that isn't in the tree counts
    // as off.
    [[nodiscard]] bool switchIsOn(const std::string& name) {
        const auto* node = ui.driver().node(ui.control<Toggle>(name));
        return node && node->as<Toggle>()->shown;
    }

    ScheduleViewsHarness ui;
};

TEST_F(SchedulesPaneView, ShowsOneStateViewAndWhatCanBePressedThere) {
    // Each row arranges a world and names the one heading, button and plus state that must follow.
    // An absent button means that neither of the two known buttons may appear.
    const struct Case {
        const char* name;
        std::function<void(ScheduleWorld&)> arrange;
        const char* heading;
        std::optional<std::string> detail;
        std::optional<std::string> button; // and whether it is enabled
        bool buttonEnabled;
        bool plusEnabled;
    } cases[] = {
        {"component not installed", [](ScheduleWorld& w) { w.componentEnabled = false; }, "Not set up yet",
         std::nullopt, std::nullopt, false, false},
        {"the daemon never answered",
         [](ScheduleWorld& w) { w.daemon.readFailure = DaemonConnectionError::timedOut(10s); },
         "Your schedules couldn't be read", "The background component didn't answer within 10 seconds.", "Try Again",
         true, false},
        {"the file was set aside",
         [](ScheduleWorld& w) { w.health = DaemonHealth{.scheduleFailure = "it was not JSON"}; },
         "Your schedules couldn't be read", "it was not JSON", "Add a schedule", true, true},
        {"no schedules", [](ScheduleWorld&) {}, "No schedules", std::nullopt, "Add a schedule", true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh harness per case, because a model that has once been answered would keep its
        // list and show a later failure in the footer instead.
        ScheduleViewsHarness pane;
        pane.world.lists->setLists({kPaneSocial});
        // The world must be arranged before the pane is shown, since showing it starts the first
        // read and runs it.
        c.arrange(pane.world);
        pane.showPane();
        auto driver = pane.driver();
        // With the component off the daemon isn't asked at all, so the count stays 0.
        EXPECT_EQ(pane.world.daemon.reads, pane.world.componentEnabled ? 1 : 0) << "read on appearance";
        EXPECT_TRUE(driver.find(byText(c.heading)));
        if (c.detail) EXPECT_TRUE(driver.find(byText(*c.detail)));
        for (const char* button : {"Try Again", "Add a schedule"}) {
            if (c.button == button) EXPECT_EQ(driver.isEnabled(byText(button)), c.buttonEnabled);
            else EXPECT_FALSE(driver.find(byText(button))) << button;
        }
        EXPECT_EQ(driver.isEnabled(byLabel("New schedule")), c.plusEnabled);
    }
    // Both obstacles at once: the missing component wins, and the whole text of the pane is
    // compared so that a stray error line would fail the test.
    ScheduleViewsHarness pane;
    pane.world.componentEnabled = false;
    pane.world.daemon.readFailure = DaemonConnectionError::timedOut(10s);
    pane.showPane();
    EXPECT_EQ(pane.texts(), "Not set up yet | Schedules need Mirelund's background component, which starts sessions "
                            "when the app is closed. Open the Mirelund menu to finish setting it up.")
        << "nothing else, not even a load error";
}

TEST_F(SchedulesPaneView, AFirstSlowReadShowsNoSchedulesWithAnIndicatorThenTheList) {
    // The fake counts a read and then waits, so the pane can be examined between question and
    // answer. The daemon already has a schedule, but the pane can't know it yet and shows the
    // empty state with its button disabled.
    ui.world.daemon.holdReads = true;
    ui.world.daemon.set.schedules = {makeSchedule(1, "Mornings", {kPaneSocial})};
    ui.showPane();
    auto driver = ui.driver();
    EXPECT_TRUE(driver.find(byText("No schedules")));
    EXPECT_FALSE(driver.isEnabled(byText("Add a schedule")));
    EXPECT_TRUE(busy());

    ui.world.daemon.release();
    // Releasing only settles the answer; the waiting read resumes and the pane is redrawn when the
    // queue runs.
    ui.world.clock.runReady();
    EXPECT_TRUE(shows("Mornings"));
    EXPECT_FALSE(shows("No schedules"));
    EXPECT_FALSE(busy());
}

TEST_F(SchedulesPaneView, TryAgainReadsAgainAndWaitsForItsAnswer) {
    ui.world.daemon.readFailure = DaemonConnectionError{DaemonConnectionError::Kind::notConnected};
    ui.showPane();
    auto driver = ui.driver();
    EXPECT_TRUE(shows("Not connected to the background component.")) << ui.texts();

    // The first read failed at once; holding from here on keeps the retry in flight. The count is
    // already 2 because the fake counts a read before it waits.
    ui.world.daemon.holdReads = true;
    ASSERT_TRUE(driver.press(byText("Try Again")));
    EXPECT_EQ(ui.world.daemon.reads, 2);
    EXPECT_FALSE(driver.isEnabled(byText("Try Again"))) << "disabled while the retry is in flight";
    EXPECT_TRUE(busy());

    // The fake looks at its failure after the wait, so clearing it before the release turns the
    // pending retry into a success.
    ui.world.daemon.readFailure.reset();
    ui.world.daemon.release();
    ui.world.clock.runReady();
    EXPECT_TRUE(shows("No schedules"));
}

TEST_F(SchedulesPaneView, AFailedReadAfterAnAnswerKeepsTheListAndWarnsInTheFooter) {
    ui.world.daemon.set.schedules = {makeSchedule(1, "Mornings", {kPaneSocial})};
    ui.showPane();
    // Loads through the model and not a button: with rows on screen there is no Try Again to
    // press. The pane follows the same model and redraws by itself.
    ui.world.daemon.readFailure = DaemonConnectionError{DaemonConnectionError::Kind::notConnected};
    (void)ui.world.run(ui.model->load());
    EXPECT_TRUE(shows("Mornings"));
    const auto* warning = ui.driver().node(byText("Not connected to the background component."));
    ASSERT_NE(warning, nullptr);
    EXPECT_TRUE(warning->as<platform::ui::Label>()) << "with the warning symbol";
    EXPECT_EQ(warning->modifiers.foregroundStyle, platform::ui::ShapeStyle(platform::ui::Color::named("orange")));
    EXPECT_EQ(warning->modifiers.lineLimit, 2);
}

TEST_F(SchedulesPaneView, ThirtyTwoSchedulesDisableOnlyThePlusButton) {
    // Tags run from 1 to 32, the most schedules allowed. Adding is then refused, but each row must
    // keep its Edit button, or a full list could not be changed.
    for (unsigned char tag = 1; tag <= 32; ++tag)
        ui.world.daemon.set.schedules.push_back(makeSchedule(tag, "S" + std::to_string(tag), {kPaneNews}));
    ui.showPane();
    auto driver = ui.driver();
    EXPECT_FALSE(driver.isEnabled(byLabel("New schedule")));
    EXPECT_EQ(driver.findAll(byText("Edit")).size(), 32u);
    EXPECT_TRUE(driver.isEnabled(byText("Edit")));
    EXPECT_TRUE(driver.isEnabled(byLabel("Delete this schedule")));
}

TEST_F(SchedulesPaneView, ARowShowsItsTextsAndTheFacesOfItsListsThatRemain) {
    ui.world.daemon.set.schedules = {makeSchedule(1, "Mornings", {kPaneSocial, kPaneNews})};
    ui.world.lists->setLists({kPaneNews}); // Social was deleted since
    ui.showPane();
    const auto dump = ui.driver().dump();
    // Cuts a single row out of the dump, from its stack up to the first divider after it. The
    // padding is part of the search text, so a change to the row's spacing fails here before the
    // texts are compared.
    const auto from = dump.find("hstack spacing=10 padding=4,0,4,0");
    ASSERT_NE(from, std::string::npos) << dump;
    // The clock stands at Monday 08:00 and the schedule has day 2, minute 540 and 7200 seconds,
    // hence \"M\", \"09:00\", \"2 hours\" and \"today\". Only the News symbol is drawn, while both
    // names remain. Indentation shows how deep the row sits in the pane, so wrapping it in another
    // container changes this text too.
    EXPECT_EQ(dump.substr(from, dump.find("  divider\n") - from),
              "hstack spacing=10 padding=4,0,4,0\n"
              "            toggle on help=\"Pause this schedule\" label=\"Mornings\" controlSize=mini\n"
              "              text \"\"\n"
              "            vstack alignment=leading spacing=2\n"
              "              text \"Mornings\" font=body weight=medium\n"
              "              text \"M \u00B7 09:00 \u00B7 2 hours\" font=body size=13\n"
              "              hstack spacing=4 font=body size=13\n"
              "                text \"Next: today at 09:00\"\n"
              "                text \"\u00B7\" hidden\n"
              "                symbol \"newspaper.fill\" width=14 height=14 font=body size=7 weight=semibold hidden\n"
              "                  background:\n"
              "                    zstack\n"
              "                      shape\n"
              "                      shape\n"
              "                text \"Social + News\"\n"
              "              text \"\u201CSocial\u201D was deleted. This schedule still blocks the 3 sites it had "
              "\u2014 edit it "
              "to drop Social.\" maxWidth=inf fixedSize font=body size=13\n"
              "            spacer\n"
              "            button\n"
              "              text \"Edit\"\n"
              "            button role=destructive help=\"Delete this schedule\" label=\"Delete this schedule\"\n"
              "              symbol \"trash\"\n");
}

TEST_F(SchedulesPaneView, DeletingAsksFirstAndClosesTheDialogBeforeTheDaemonAnswers) {
    const auto mornings = makeSchedule(1, "Mornings", {kPaneSocial});
    const auto evenings = makeSchedule(2, "Evenings", {kPaneNews});
    ui.world.daemon.set.schedules = {mornings, evenings};
    ui.showPane();
    auto driver = ui.driver();
    // Looks the buttons up again on every call and presses the first, which belongs to Mornings
    // because the rows keep the daemon's order.
    const auto trash = [&] {
        return driver.press(platform::ui::testing::byIdentity(driver.findAll(byLabel("Delete this schedule"))[0]));
    };

    ASSERT_TRUE(trash());
    ASSERT_EQ(ui.host->presentations().size(), 1u);
    EXPECT_TRUE(driver.find(byText("Delete \u201CMornings\u201D?")));
    EXPECT_EQ(ui.host->presentations()[0].node.as<platform::ui::PresentedView>()->message,
              "The schedule stops running. A session it has already started keeps going until its time is up \u2014 "
              "deleting a schedule is not a way to end a block.");
    ASSERT_TRUE(driver.press(byText("Keep it")));
    EXPECT_TRUE(ui.host->presentations().empty());
    ASSERT_TRUE(trash());
    ASSERT_TRUE(driver.key(Key::escape));
    EXPECT_TRUE(ui.host->presentations().empty());
    // Neither Keep it nor Escape may reach the daemon; the fake records a save as soon as it is
    // asked, even one that later fails.
    EXPECT_TRUE(ui.world.daemon.saves.empty());

    // Holding the save separates two moments that would otherwise fall together: the dialog closes
    // on the press, the row goes only with the daemon's answer.
    ui.world.daemon.holdSaves = true;
    ASSERT_TRUE(trash());
    ASSERT_TRUE(driver.press(byText("Delete schedule")));
    EXPECT_TRUE(ui.host->presentations().empty()) << "closed at once";
    EXPECT_TRUE(shows("Mornings")) << "until the daemon's new set comes";
    ui.world.daemon.release();
    ui.world.clock.runReady();
    EXPECT_FALSE(shows("Mornings"));
    EXPECT_TRUE(shows("Evenings"));
    // One save in total, and it carries the whole remaining list: a deletion is sent as the set
    // without that schedule.
    EXPECT_EQ(ui.world.daemon.saves, (std::vector<std::vector<Schedule>>{{evenings}}));
}

TEST_F(SchedulesPaneView, ASwitchShowsTheStoredFlagAndKeepsItWhenTheWriteFails) {
    ui.world.daemon.set.schedules = {makeSchedule(1, "Mornings", {kPaneSocial})};
    ui.showPane();
    auto driver = ui.driver();
    EXPECT_TRUE(switchIsOn("Mornings"));
    EXPECT_EQ(driver.node(ui.control<Toggle>("Mornings"))->modifiers.help, "Pause this schedule");

    // A failing save leaves the daemon's set untouched. The switch shows the stored flag and not
    // the press, so it stays on and the footer gives the reason.
    ui.world.daemon.saveFailure = DaemonConnectionError::timedOut(20s);
    ASSERT_TRUE(driver.press(ui.control<Toggle>("Mornings")));
    EXPECT_TRUE(switchIsOn("Mornings"));
    EXPECT_TRUE(shows("The background component didn't answer within 20 seconds.")) << ui.texts();

    // The same press now succeeds, and the switch, its help text and the next-run text all change
    // with the set that comes back.
    ui.world.daemon.saveFailure.reset();
    ASSERT_TRUE(driver.press(ui.control<Toggle>("Mornings")));
    EXPECT_FALSE(switchIsOn("Mornings"));
    EXPECT_EQ(driver.node(ui.control<Toggle>("Mornings"))->modifiers.help, "Resume this schedule");
    EXPECT_TRUE(shows("Paused"));
}

TEST_F(SchedulesPaneView, RowsAreDrawnForEachNewMinuteWhichAsksForAFreshReadOnce) {
    // No virtual time has passed yet, so the wall clock reads exactly this origin. It has to be
    // set before the pane is shown, because the rows take their first minute from it.
    ui.world.origin = monday(8, 58, 30);
    ui.world.daemon.set.schedules = {makeSchedule(1, "Mornings", {kPaneSocial}, {2}, 540)};
    ui.showPane();
    EXPECT_TRUE(shows("Next: today at 09:00")) << ui.texts();
    EXPECT_EQ(ui.world.daemon.reads, 1);

    ui.advance(60); // 08:59:30
    EXPECT_EQ(ui.world.daemon.reads, 1);
    // The 91 seconds run from 08:59:30 past the start at 09:00. One more read is expected, to pick
    // up the run the daemon should have recorded by then.
    ui.advance(91); // 09:01:01: the 09:00 run has had its 20 s to be recorded
    EXPECT_FALSE(shows("Next: today at 09:00")) << "drawn for the new minute";
    EXPECT_EQ(ui.world.daemon.reads, 2);
    // At 09:02:01 another minute has been drawn, but no further run has started, so drawing alone
    // must not cause a read.
    ui.advance(60);
    EXPECT_EQ(ui.world.daemon.reads, 2) << "read once for that run";
}

TEST_F(SchedulesPaneView, TheCardComesAndGoesWithItsTransitionAndAnswersThroughTheModel) {
    ui.world.daemon.set.schedules = {makeSchedule(1, "Mornings", {kPaneSocial})};
    // This stored value is what makes the card due; it must be in place before the pane is shown.
    platform::Shared<std::optional<std::string>>(ui.world.sharedValues, notificationAskPreference).set("afterSave");
    // Showing the pane again replaces the host but keeps model and preference, so the unanswered
    // card comes back for the second pass. Only the environment differs, and with it the
    // transition the slot must carry.
    for (const bool reduceMotion : {false, true}) {
        SCOPED_TRACE(reduceMotion ? "reduce motion" : "full motion");
        auto environment = ScheduleViewsHarness::personIn();
        environment.reduceMotion = reduceMotion;
        ui.showPane(environment);
        auto driver = ui.driver();
        EXPECT_TRUE(driver.find(byText("Know when a block starts")));
        EXPECT_EQ(cardSlot()->modifiers.transition, design::sectionTransition(reduceMotion));
        EXPECT_FALSE(shows("Schedules run in the background, even with Mirelund closed. A warning appears five "
                           "minutes before one starts."))
            << "the card takes the footer note's place";
    }
    // A new driver for the host left by the last pass, the one with reduced motion.
    auto driver = ui.driver();
    ASSERT_TRUE(driver.press(byText("Not now")));
    EXPECT_FALSE(driver.isEnabled(byText("Allow notifications"))) << "leaving, it takes no press";
    // The card stays in the tree while its transition runs; one second is enough for it to be
    // gone.
    ui.advance(1);
    EXPECT_FALSE(shows("Allow notifications"));
    // Not now counts as an answer too, and is stored so that the card isn't due again.
    EXPECT_EQ(platform::Shared<std::optional<std::string>>(ui.world.sharedValues, notificationAskPreference).get(),
              "answered");
}

TEST_F(SchedulesPaneView, TheEditorOpensWithTheRightDraftAndClosesWithoutSaving) {
    const auto mornings = makeSchedule(1, "Mornings", {kPaneSocial});
    ui.world.daemon.set.schedules = {mornings};
    ui.showPane();
    auto driver = ui.driver();

    // The plus button opens a blank draft, which the save title and its disabled state show; Edit
    // opens one filled from the stored schedule, which can be saved as it is.
    ASSERT_TRUE(driver.press(byLabel("New schedule")));
    ASSERT_EQ(ui.host->presentations().size(), 1u);
    EXPECT_TRUE(driver.find(byText("Add schedule")));
    EXPECT_FALSE(driver.isEnabled(byText("Add schedule"))) << "a new draft has no name";
    ASSERT_TRUE(driver.key(Key::escape));
    EXPECT_TRUE(ui.host->presentations().empty());

    ASSERT_TRUE(driver.press(byText("Edit")));
    EXPECT_TRUE(driver.isEnabled(byText("Save")));
    ASSERT_TRUE(driver.press(byText("Cancel")));
    EXPECT_TRUE(ui.host->presentations().empty());
    // Covers both ways out, Escape and Cancel: closing the sheet drops the draft without asking
    // the daemon for anything.
    EXPECT_TRUE(ui.world.daemon.saves.empty());
}

} // namespace
} // namespace mirelund::app::pane_view_tests
