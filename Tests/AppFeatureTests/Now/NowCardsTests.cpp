// The Now pane's cards through the headless host: the running session's card and its extension part, and the
// nothing-blocked card with its two choices.

#include "AppFeature/Formatting/ClockTime.h"
#include "AppFeature/Now/NoBlockCard.h"
#include "AppFeature/Now/NowSessionCard.h"
#include "AppFeatureTests/Sessions/SessionViewScene.h"
#include "Platform/Ui/View.h"

#include <gtest/gtest.h>

namespace mirelund::app::now_cards_tests {
namespace {

using namespace platform::ui;
using platform::ui::testing::byText;
using Running = ActiveSessionView;

// The date below is computed from this calendar while the file's constants are initialised. They
// are set up in order of definition, so the calendar has to stay first.
const auto kNowUtc = *Calendar::inZone("UTC");
const Date kNowCardsDate = *kNowUtc.date({2026, 1, 15}, 10, 0);

// Builds the state of a running two-hour session, with times in seconds. What remains and what was
// consumed are passed separately and need not add up to the 7200 total, so a test can pick the
// clock reading it wants. The formatter uses a fixed locale and UTC, which keeps the texts the
// same on any machine.
Running::ViewState runningCard(double remaining, std::vector<BreakWindow> breaks = {}, double consumed = 600) {
    SessionState session;
    session.id = Uuid::random();
    session.domains = {"a.com", "b.com"};
    session.totalDuration = 7200;
    session.breaks = std::move(breaks);
    return Running::ViewState(
        session, remaining, consumed, SessionLists::none(), kNowCardsDate,
        [](Date date) { return ClockTime::text(date, "en_GB", kNowUtc); }, BreakCutStatus::ready);
}

// Takes an environment as well as a state, because the view's look depends on whether its window
// appears active.
struct RunningScene : app::testing::SessionViewScene<Running::ViewState, Running::ViewAction> {
    explicit RunningScene(Running::ViewState state, EnvironmentValues environment = {})
        : SessionViewScene(
              std::move(state),
              [](const Running::ViewState& s, std::function<void(Running::ViewAction)> send) {
                  return view(NowRunningView{s, std::move(send)});
              },
              std::move(environment)) {}
};

// Only a leading "00:" goes. "00:00:00" loses it once and keeps its minutes as "00:00", while
// "100:00:00" has a real hour count and stays whole.
TEST(NowSessionCardClock, DropsOnlyAnHourOfNothing) {
    EXPECT_EQ(NowSessionCard::shownClock("00:04:59"), "04:59");
    EXPECT_EQ(NowSessionCard::shownClock("01:00:00"), "01:00:00");
    EXPECT_EQ(NowSessionCard::shownClock("00:00:00"), "00:00");
    EXPECT_EQ(NowSessionCard::shownClock("100:00:00"), "100:00:00");
}

TEST(NowSessionCardView, TheLeastCardIsItsHeaderClockAndWhatItBlocks) {
    // 299 seconds is 4 minutes 59 seconds, "00:04:59" in full, so the card shows "04:59".
    auto state = runningCard(299);
    // The line and the caption are optional. Both are cleared to leave the card with the parts it
    // cannot do without.
    state.line.reset();
    state.caption.reset();
    RunningScene scene(state);
    auto ui = scene.driver();
    EXPECT_TRUE(ui.find(byText("Now")));
    const Node* clock = ui.node(byText("04:59"));
    ASSERT_NE(clock, nullptr);
    EXPECT_EQ(clock->modifiers.font, (Font{TextStyle::body, 72, FontWeight::semibold, FontDesign::rounded, true}));
    EXPECT_EQ(clock->modifiers.foregroundStyle, ShapeStyle(HierarchicalStyle::primary));
    EXPECT_TRUE(clock->modifiers.drawingGroup);
    EXPECT_TRUE(ui.find(byText("Blocking 2 sites")));
    for (const char* absent : {"On a break", "Turn on the filter", "Extend"})
        EXPECT_FALSE(ui.find(byText(absent))) << absent;
}

TEST(NowSessionCardView, ABreakTurnsTheClockOrangeAndSaysSo) {
    // Each break is a start and a length in seconds. At 3100 consumed the first one, 1500 to 1800,
    // is over and the second, 3000 to 3600, is running.
    RunningScene scene(runningCard(400, {{1500, 300}, {3000, 600}}, 3100));
    auto ui = scene.driver();
    EXPECT_TRUE(ui.find(byText("On a break")));
    // The text is taken from the scene's own state, so this test pins the colour and leaves open
    // which figure the clock shows during a break.
    const Node* clock = ui.node(byText(NowSessionCard::shownClock(scene.state->get().clock)));
    ASSERT_NE(clock, nullptr);
    EXPECT_EQ(clock->modifiers.foregroundStyle, ShapeStyle(Color::named("orange")));
}

TEST(NowSessionCardView, TheDigitsRollOnlyInTheActiveWindow) {
    for (const bool active : {true, false}) {
        SCOPED_TRACE(active ? "active" : "inactive");
        EnvironmentValues environment;
        environment.appearsActive = active;
        // The scene starts at 600 and is then set to 599, so the node examined has been through a
        // change from "10:00" to "09:59". The environment is given at construction, which is why
        // each pass builds a new scene.
        RunningScene scene(runningCard(600), environment);
        scene.set(runningCard(599));
        const Node* clock = scene.driver().node(byText("09:59"));
        ASSERT_NE(clock, nullptr);
        // In an inactive window a plain default transition is expected to be set; an absent one
        // would fail the comparison.
        EXPECT_EQ(clock->modifiers.contentTransition,
                  active ? std::optional(ContentTransition::numericText(true)) : std::optional(ContentTransition{}));
    }
}

TEST(NowRunningViewParts, TheExtensionPartAndEveryPressReachTheRunningView) {
    auto state = runningCard(1800);
    state.appsWarning = "Blocked apps can reach the internet right now.";
    state.scheduleName = "Mornings";
    ExtendRow::ViewState offers;
    offers.title = "Extend";
    // Each offer has its seconds, its label and whether it can be chosen. The second is switched
    // off, so it is on show but must not take a press.
    offers.amounts = {{900, "+15m", true}, {3600, "+1h", false}};
    state.extend = offers;
    RunningScene scene(state);
    auto ui = scene.driver();
    EXPECT_TRUE(ui.find(byText("Started by \u201CMornings\u201D")));
    ASSERT_TRUE(ui.press(byText("Turn on the filter")));
    ASSERT_TRUE(ui.press(byText("+15m")));
    EXPECT_FALSE(ui.press(byText("+1h")));
    // The actions come in press order, and the amount travels as 900 seconds, not as its label.
    // The refused "+1h" press must leave nothing behind.
    EXPECT_EQ(scene.taken(),
              (std::vector<Running::ViewAction>{Running::TurnOnFilterTapped{}, Running::AmountTapped{900}}));

    // The same slot now holds a confirmation, which has to replace the offers.
    state.extend = ExtendConfirmation::ViewState{"Extend by 15 minutes?", {}, "Extend", false};
    scene.set(state);
    EXPECT_FALSE(ui.find(byText("+15m")));
    ASSERT_TRUE(ui.press(byText("Cancel")));
    ASSERT_TRUE(ui.press(byText("Extend")));
    // Only the two newest presses are expected: the earlier call to taken has already handed over
    // the first two.
    EXPECT_EQ(scene.taken(),
              (std::vector<Running::ViewAction>{Running::CancelExtensionTapped{}, Running::ExtendTapped{}}));
}

struct NoBlockScene : app::testing::SessionViewScene<NoBlockCard::ViewState, NoBlockCard::ViewAction> {
    explicit NoBlockScene(NoBlockCard::ViewState state)
        : SessionViewScene(std::move(state),
                           [](const NoBlockCard::ViewState& s, std::function<void(NoBlockCard::ViewAction)> send) {
                               return view(NoBlockCard{s, std::move(send)});
                           }) {}
};

TEST(NoBlockCardView, WithoutALastSetUpOneButtonAndNoChoices) {
    // A title for repeating the last block is supplied, yet with no last set-up it must not
    // appear.
    NoBlockScene scene({std::nullopt, "Start your last block"});
    auto ui = scene.driver();
    EXPECT_TRUE(ui.find(byText("Nothing is blocked right now")));
    EXPECT_TRUE(ui.find(byText("Start a block when you're ready, or let a schedule start one.")));
    EXPECT_FALSE(ui.find(byText("Start your last block")));
    EXPECT_FALSE(ui.find(byText("Choose lists, length and breaks")));
    ASSERT_TRUE(ui.press(byText("New block\u2026")));
    EXPECT_EQ(scene.taken(), std::vector{NoBlockCard::ViewAction::newBlockTapped});
}

TEST(NoBlockCardView, WithALastSetUpTwoTilesTheFirstPrimary) {
    NoBlockScene scene({"Social + News \u00B7 30 minutes \u00B7 44 sites", "Start your first block"});
    auto ui = scene.driver();
    EXPECT_EQ(ui.findAll(byText("New block\u2026")).size(), 1u) << "one way to a new block";
    ASSERT_TRUE(ui.press(byText("Social + News \u00B7 30 minutes \u00B7 44 sites"))) << "a press anywhere on the tile";
    ASSERT_TRUE(ui.press(byText("Choose lists, length and breaks")));
    EXPECT_EQ(scene.taken(),
              (std::vector{NoBlockCard::ViewAction::lastSetupTapped, NoBlockCard::ViewAction::newBlockTapped}));

    // Gathers the width and colour of each tile border in tree order. Order counts in the
    // comparison: the first tile must have the 1.5 accent border and the second the 1 separator
    // border.
    std::vector<std::pair<double, Color>> borders;
    for (const auto& id : scene.ui.host->identities()) {
        const Node* node = scene.ui.host->find(id);
        const auto* shape = node->as<ShapeView>();
        // The tiles' own rounded edges, not the section box's.
        if (!shape || !shape->strokeInside || !shape->strokeColor ||
            shape->shape != Shape(RoundedRectangle{6, CornerStyle::continuous})) {
            continue;
        }
        // The pointer form of get_if gives null when the stroke is not a plain colour. Such a
        // border is left out, and the comparison then fails on the count.
        if (const auto* color = std::get_if<Color>(&*shape->strokeColor))
            borders.emplace_back(shape->stroke.lineWidth, *color);
    }
    EXPECT_EQ(borders,
              (std::vector<std::pair<double, Color>>{{1.5, Color::named("accent")}, {1, Color::named("separator")}}));
}

// Only a definite false gives the "first block" wording. When it is not known whether there was an
// earlier block, the title is the same as for true.
TEST(NoBlockCardState, TheStartTitleAndEquality) {
    EXPECT_EQ(NoBlockCard::startTitle(std::nullopt), "Start your last block");
    EXPECT_EQ(NoBlockCard::startTitle(true), "Start your last block");
    EXPECT_EQ(NoBlockCard::startTitle(false), "Start your first block");
    const NoBlockCard::ViewState one{"Social \u00B7 30 minutes \u00B7 3 sites", "Start your last block"};
    EXPECT_EQ(one, (NoBlockCard::ViewState{"Social \u00B7 30 minutes \u00B7 3 sites", "Start your last block"}));
    EXPECT_NE(one, (NoBlockCard::ViewState{"Social \u00B7 1 hour \u00B7 3 sites", "Start your last block"}));
}

} // namespace
} // namespace mirelund::app::now_cards_tests
