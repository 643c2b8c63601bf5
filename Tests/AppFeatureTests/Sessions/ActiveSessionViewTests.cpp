// The running-session card, its blocked card and its extension area through the headless host: what each
// kind of moment shows, the countdown's look, the faces, and the extension's presses and keys.

#include "AppFeature/Formatting/ClockTime.h"
#include "AppFeature/Sessions/ActiveSessionViewState.h"
#include "AppFeature/Sessions/BlockedCard.h"
#include "AppFeatureTests/Sessions/SessionViewScene.h"
#include "DesignSystem/WindowLayout.h"
#include "Platform/Ui/View.h"

#include <gtest/gtest.h>

namespace mirelund::app {
namespace {
namespace active_view_tests {

using namespace platform::ui;
using platform::ui::testing::byText;
using View = ActiveSessionView;
using Actions = std::vector<View::ViewAction>;

// An unreadable zone would give an empty optional here, so the zone and the date below must be
// valid before any test runs.
const auto kUtc = *Calendar::inZone("UTC");
const Date kNow = *kUtc.date({2026, 1, 15}, 10, 0);
const auto kTime = [](Date date) { return ClockTime::text(date, "en_GB", kUtc); };

// Each call gets a new random id, so two sessions from this helper are never the same one. The two
// domains are what the expected "2 sites" counts. The consumed time isn't set here, because the
// view state receives it as its own argument.
SessionState runningSession(std::vector<BreakWindow> breaks = {}) {
    SessionState state;
    state.id = Uuid::random();
    state.domains = {"a.com", "b.com"};
    state.totalDuration = 3600;
    state.breaks = std::move(breaks);
    return state;
}

SessionLists namedLists(std::vector<std::string> names) {
    SessionLists lists;
    for (std::size_t i = 0; i < names.size(); ++i) {
        Uuid id;
        // Only the last byte differs, counted from 1, which gives each list its own fixed id in
        // the small sets used here.
        id.bytes[15] = static_cast<unsigned char>(i + 1);
        lists.lists.push_back({id, names[i], {"a.com"}, {}, std::nullopt, std::nullopt, std::nullopt});
    }
    // Moved only after the loop, which still reads the names by index.
    lists.names = std::move(names);
    return lists;
}

// Breaks can't be cut off in any state made here, so the firewall warning is ready to appear and a
// test sees whether the card holds it back outside a break. Remaining and consumed are passed
// separately and needn't add up to the session's total.
View::ViewState cardState(const SessionState& session, double remaining, double consumed,
                          const SessionLists& lists = SessionLists::none()) {
    return View::ViewState(session, remaining, consumed, lists, kNow, kTime, BreakCutStatus::unavailable);
}

// Hosts the card with a closure that collects what it sends, so a test can compare the actions in
// order. No model answers them: the card keeps its state until the test sets another.
struct CardScene : testing::SessionViewScene<View::ViewState, View::ViewAction> {
    explicit CardScene(View::ViewState state, EnvironmentValues environment = {})
        : SessionViewScene(
              std::move(state),
              [](const View::ViewState& s, std::function<void(View::ViewAction)> send) {
                  return view(View{s, std::move(send)});
              },
              std::move(environment)) {}
};

TEST(ActiveSessionViewParts, EachMomentShowsItsParts) {
    // On the second break, 3100 seconds consumed leave 200 until it ends at 3300, hence 00:03:20.
    // The times shown go to the nearest minute: 400 seconds remaining end at 10:06:40, shown as
    // 10:07, while the break's end at 10:03:20 shows as 10:03.
    const std::vector<BreakWindow> twoBreaks{{1500, 300}, {3000, 300}};
    struct Case {
        const char* name;
        View::ViewState state;
        std::vector<std::string> shown;
        std::vector<std::string> absent;
        // Only the moment on a break expects the orange countdown; the others keep the primary
        // style.
        bool orangeClock;
    };
    auto scheduled = runningSession();
    scheduled.scheduleName = "Mornings";
    // This warning is set on the finished state, since the session and the times passed to the
    // helper don't carry it.
    auto withWarning = cardState(runningSession(), 1800, 1800);
    withWarning.appsWarning = "Blocked apps can reach the internet right now.";
    const Case cases[] = {
        {"no breaks",
         cardState(runningSession(), 5399.2, 0),
         {"01:30:00", "Blocking 2 sites"},
         {"On a break", "Until the session ends"},
         false},
        {"blocking before a break",
         cardState(runningSession(twoBreaks), 3000, 900),
         {"00:10:00", "Until a 5\u2011minute break", "Ends at 10:50 \u00B7 2 breaks left"},
         {"On a break"},
         false},
        {"on the last break, cuts unavailable",
         cardState(runningSession(twoBreaks), 400, 3100),
         {"On a break", "00:03:20", "Blocking again at 10:03", "Ends at 10:07 \u00B7 last break",
          "Another app manages this Mac's firewall, so tabs opened during the break may keep working. Close them when "
          "it ends."},
         {},
         true},
        {"started by a schedule",
         cardState(scheduled, 600, 3000),
         {"Started by \u201CMornings\u201D"},
         {"On a break"},
         false},
        {"apps held online", withWarning, {"Blocked apps can reach the internet right now."}, {}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CardScene scene(c.state);
        auto ui = scene.driver();
        for (const auto& words : c.shown) EXPECT_TRUE(ui.find(byText(words))) << words;
        for (const auto& words : c.absent) EXPECT_FALSE(ui.find(byText(words))) << words;
        // The clock is looked up by the text the state computed, so this part checks its look,
        // while the expected digits are listed among the shown words.
        const Node* clock = ui.node(byText(c.state.clock));
        ASSERT_NE(clock, nullptr);
        EXPECT_EQ(clock->modifiers.font, (Font{TextStyle::body, 34, FontWeight::semibold, FontDesign::rounded, true}));
        EXPECT_EQ(clock->modifiers.foregroundStyle,
                  c.orangeClock ? ShapeStyle(Color::named("orange")) : ShapeStyle(HierarchicalStyle::primary));
    }
}

// What a screen reader is told stays the same from one tick to the next, so it is said only when the block
// starts, is extended, goes on a break, comes back from one, or ends.
TEST(ActiveSessionViewParts, TheSpokenSentenceHoldsFromTickToTickAndChangesWithThePhaseOrTheEnd) {
    const std::vector<BreakWindow> oneBreak{{1500, 300}};
    // The same moment as the first one, but with 1800 seconds more in both the total and the
    // remaining time, so the spoken end moves from 10:31 to 11:01.
    auto extended = runningSession();
    extended.totalDuration = 5400;
    struct Moment {
        const char* name;
        SessionState session;
        double remaining, consumed;
        std::string said;
    };
    const Moment moments[] = {
        {"blocking", runningSession(), 1830, 1770, "Blocking until 10:31."},
        {"extended by half an hour", extended, 3630, 1770, "Blocking until 11:01."},
        {"on a break", runningSession(oneBreak), 2000, 1600, "On a break until 10:03."},
        {"back from the break", runningSession(oneBreak), 1790, 1810, "Blocking until 10:30."},
    };
    for (const auto& m : moments) {
        SCOPED_TRACE(m.name);
        // Moves the whole moment on: remaining falls and consumed rises by as much as the current
        // time advances. The end stays the same instant, for example 1830 seconds after 10:00:00
        // and 1829 after 10:00:01, so the sentence must not change.
        const auto at = [&](double later) {
            return View::ViewState(m.session, m.remaining - later, m.consumed + later, SessionLists::none(),
                                   kNow + later, kTime, BreakCutStatus::unavailable)
                .announcement();
        };
        EXPECT_EQ(at(0), m.said);
        EXPECT_EQ(at(1), m.said) << "a second later";
    }
    // With the remaining time unknown there is no end to name, so the sentence stops after the
    // phase.
    EXPECT_EQ(View::ViewState(runningSession(), std::nullopt, std::nullopt, SessionLists::none(), kNow, kTime,
                              BreakCutStatus::unavailable)
                  .announcement(),
              "Blocking.");
}

TEST(ActiveSessionViewParts, TheCountdownRollsItsDigitsOnlyInTheActiveWindow) {
    for (const bool active : {true, false}) {
        SCOPED_TRACE(active ? "active" : "in the background");
        EnvironmentValues environment;
        environment.appearsActive = active;
        CardScene scene(cardState(runningSession(), 600, 3000), environment);
        // A transition needs a change, so the card is first shown at 600 seconds and then moved to
        // 599. The node is looked up only after this, by its new text.
        scene.set(cardState(runningSession(), 599, 3001));
        auto ui = scene.driver();
        const Node* clock = ui.node(byText("00:09:59"));
        ASSERT_NE(clock, nullptr);
        // In the background the digits get the plain default transition. The check below holds in
        // both windows, so a tick still animates there and only the rolling is dropped.
        EXPECT_EQ(clock->modifiers.contentTransition,
                  active ? std::optional(ContentTransition::numericText(true)) : std::optional(ContentTransition{}));
        EXPECT_TRUE(scene.ui.host->animationFraction(*ui.find(byText("00:09:59")))) << "a tick animates";
    }
}

TEST(BlockedCardView, OneFaceIsOneBadgeSeveralOverlapWithTheFirstInFront) {
    struct Case {
        const char* name;
        SessionLists lists;
        std::size_t badges;
    };
    // Without any list there is still one badge, so the card never stands without a face.
    const Case cases[] = {
        {"no list", SessionLists::none(), 1},
        {"one list", namedLists({"Social"}), 1},
        {"three lists", namedLists({"Social", "News", "Games"}), 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const SessionSummary summary(runningSession(), c.lists, std::nullopt);
        testing::SessionViewScene<SessionSummary, int> scene(
            summary, [](const SessionSummary& s, std::function<void(int)>) { return view(BlockedCard{s}); });
        std::vector<std::pair<double, std::string>> badges; // offset and symbol, in drawing order
        // Carries an offset from the node that has it to the next symbol image met in the walk.
        // Taking it resets it to 0, so a badge without an offset of its own doesn't inherit the
        // one before it.
        double offset = 0;
        for (const auto& id : scene.ui.host->identities()) {
            const Node* node = scene.ui.host->find(id);
            if (node->modifiers.offset) offset = node->modifiers.offset->x;
            // Images without a system name are passed over, so only the symbols count as badges.
            if (const auto* image = node->as<Image>(); image && !image->systemName.empty())
                badges.emplace_back(std::exchange(offset, 0), image->systemName);
        }
        ASSERT_EQ(badges.size(), c.badges);
        // Later drawing covers earlier drawing, so the faces must be drawn in reverse for the
        // first one to end up in front. That is why the first face is looked for at the back of
        // the collected badges.
        if (c.badges == 3) {
            EXPECT_EQ(badges.front().first, 26) << "the last face is drawn first, furthest along";
            EXPECT_EQ(badges.back().first, 0) << "the first face is drawn last, in front";
            EXPECT_EQ(badges.back().second, summary.faces.front().symbol);
        }
        const auto title = scene.driver().find(byText(summary.title));
        ASSERT_TRUE(title);
    }
}

TEST(BlockedCardView, TheWindowLayoutTakesTheLargerTitleAndTheNoteFont) {
    const SessionSummary summary(runningSession(), namedLists({"Social", "News"}), std::nullopt);
    // The detail is read without a check further down, so the test stops here if two named lists
    // don't produce one.
    ASSERT_TRUE(summary.detail);
    for (const bool inWindow : {false, true}) {
        SCOPED_TRACE(inWindow);
        EnvironmentValues environment;
        // The layout reaches the card through the environment and not through its state, so the
        // same summary serves both rounds.
        environment.set(design::usesWindowLayout, inWindow);
        testing::SessionViewScene<SessionSummary, int> scene(
            summary, [](const SessionSummary& s, std::function<void(int)>) { return view(BlockedCard{s}); },
            environment);
        auto ui = scene.driver();
        EXPECT_EQ(ui.node(byText(summary.title))->modifiers.font,
                  inWindow ? (Font{TextStyle::body, 16, FontWeight::medium})
                           : (Font{TextStyle::callout, std::nullopt, FontWeight::medium}));
        // Outside the window layout the detail's font must give no size of its own, which leaves
        // the size to the text style.
        EXPECT_EQ(ui.node(byText(*summary.detail))->modifiers.font->size,
                  inWindow ? std::optional<double>(13) : std::nullopt);
    }
}

// The middle amount can be switched off, so that a test can tell a disabled button between two
// enabled ones.
ExtendRow::ViewState offers(bool secondEnabled = true) {
    ExtendRow::ViewState row;
    row.title = "Extend";
    row.amounts = {{900, "+15m", true}, {1800, "+30m", secondEnabled}, {3600, "+1h", true}};
    return row;
}

// While extending, both the button's title and the flag change. The title alone wouldn't stop a
// press; the flag is what the tests rely on for that.
ExtendConfirmation::ViewState question(bool isExtending) {
    return {"Extend by 15 minutes?",
            {"Social stays blocked until 11:15. Time you add can't be taken back."},
            isExtending ? "Extending\u2026" : "Extend",
            isExtending};
}

TEST(ActiveSessionViewExtension, AmountsReportSecondsAndTheQuestionItsKeysUnlessExtending) {
    struct Case {
        const char* name;
        std::optional<View::ViewState::Extend> extend;
        std::vector<const char*> presses;
        bool keys;
        // What the card must send, in order: the presses first, then Escape, then Return. The
        // question gives extend, cancel, extend, since Escape stands for Cancel and Return for
        // Extend. The row sends 900 and 3600 and drops the disabled 1800, and the keys do nothing
        // there.
        Actions sent;
    };
    const Case cases[] = {
        {"nothing offered", std::nullopt, {"+15m"}, true, {}},
        {"the row", offers(false), {"+15m", "+30m", "+1h"}, true, {View::AmountTapped{900}, View::AmountTapped{3600}}},
        {"the question",
         question(false),
         {"Extend"},
         true,
         {View::ExtendTapped{}, View::CancelExtensionTapped{}, View::ExtendTapped{}}},
        {"the question while extending", question(true), {"Extending\u2026", "Cancel"}, true, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto state = cardState(runningSession(), 600, 3000);
        state.extend = c.extend;
        CardScene scene(state);
        auto ui = scene.driver();
        // The result is dropped because some of these presses are meant to fail: there is no
        // button when nothing is offered, and the buttons are disabled while extending. Only the
        // collected actions decide.
        for (const char* title : c.presses) (void)ui.press(byText(title));
        (void)ui.key(Key::escape);
        (void)ui.key(Key::returnKey);
        EXPECT_EQ(scene.taken(), c.sent);
    }
}

TEST(ActiveSessionViewExtension, NotesAndLinesTakeTheNoteFontOfTheirWindowTheTitleStaysAHeadline) {
    for (const bool inWindow : {false, true}) {
        SCOPED_TRACE(inWindow);
        EnvironmentValues environment;
        environment.set(design::usesWindowLayout, inWindow);
        auto row = offers();
        row.notes = {"\u201CEvenings\u201D starts at 18:00."};
        auto state = cardState(runningSession(), 600, 3000);
        state.extend = row;
        CardScene scene(state, environment);
        const auto size = inWindow ? std::optional<double>(13) : std::nullopt;
        EXPECT_EQ(scene.driver().node(byText(row.notes[0]))->modifiers.font->size, size);
        EXPECT_EQ(scene.driver().node(byText("Extend"))->modifiers.font->size, size);
        // The same scene goes from the row to the question, so both are checked under one
        // environment.
        state.extend = question(false);
        scene.set(state);
        EXPECT_EQ(scene.driver().node(byText(question(false).lines[0]))->modifiers.font->size, size);
        // The question's title is compared with one font for both layouts, unlike the lines below
        // it, whose size follows the window.
        EXPECT_EQ(scene.driver().node(byText("Extend by 15 minutes?"))->modifiers.font, Font{TextStyle::headline});
    }
}

} // namespace active_view_tests
} // namespace
} // namespace mirelund::app
