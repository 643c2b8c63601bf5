// The start button and the start question through the headless host: the filter question's steps, the keys
// that confirm and cancel, the cancel label's presence, and the fixed sentence of every confirmation.

#include "AppFeature/Sessions/StartButton.h"
#include "AppFeature/Sessions/StartQuestion.h"
#include "AppFeatureTests/Sessions/SessionViewScene.h"
#include "DesignSystem/Shimmer.h"
#include "DesignSystem/WorkingOrb.h"

#include <gtest/gtest.h>

namespace mirelund::app {
namespace {
namespace start_question_tests {

using namespace platform::ui;
using platform::ui::testing::byText;
using Tap = SessionSetupView::Tap;
using Actions = std::vector<SessionSetupView::ViewAction>;
using Kind = FilterProgress::Kind;

// Hosts StartQuestion, and at the end StartButton by itself, and checks their texts, buttons and
// keys against tables of cases. asking() wraps a control with the cancel label and the default
// flag, filter() builds the filter question for one step, and the scene records each action until
// taken() empties it. Nothing is sent just by showing these views, so the first taken() already
// holds only what the test did. Layout is checked through node identities, which are
// slash-separated paths whose shorter prefixes name the enclosing views.
struct QuestionScene : testing::SessionViewScene<StartQuestion::ViewState, SessionSetupView::ViewAction> {
    explicit QuestionScene(StartQuestion::ViewState state, EnvironmentValues environment = {})
        : SessionViewScene(
              std::move(state),
              [](const StartQuestion::ViewState& s, std::function<void(SessionSetupView::ViewAction)> send) {
                  return view(StartQuestion{s, std::move(send)});
              },
              std::move(environment)) {}
};

// Leaving out the cancel label is the only way to ask for a card without Cancel. The default flag
// decides whether Return confirms.
StartQuestion::ViewState asking(SessionSetupView::Control control, bool withCancel = true,
                                bool confirmIsDefault = true) {
    return {std::move(control), withCancel ? std::optional<std::string>("Cancel") : std::nullopt, confirmIsDefault};
}

// The message stays the same in every step, so a body that differs from it must have come from the
// progress value.
SessionSetupView::Control filter(std::optional<FilterProgress> progress, bool sitesOnly = true) {
    return SessionSetupView::NeedsFilter{"Slack would stay online.", sitesOnly, std::move(progress)};
}

TEST(StartQuestionFilter, EachStepSaysAndOffersWhatItsTableSays) {
    // A null progressLine means that no such line is expected. The body is the control's message
    // except for restart and failed, which show the text carried by the progress value.
    struct Case {
        const char* name;
        std::optional<FilterProgress> progress;
        const char* headline;
        bool orange;
        const char* body;
        const char* progressLine;
        std::vector<std::string> buttons; // in order; none while in flight
    };
    const char* waiting = "Waiting for you to allow it in System Settings, or in the alert macOS shows.";
    // Absent and asking look alike and offer all three choices. Turning on, waiting and starting
    // offer none, so the user cannot answer twice while work is under way.
    const Case cases[] = {
        {"absent",
         std::nullopt,
         "Your apps won\u2019t be blocked",
         false,
         "Slack would stay online.",
         nullptr,
         {"Cancel", "Start with sites only", "Turn on the filter"}},
        {"asking",
         FilterProgress{Kind::asking, {}},
         "Your apps won\u2019t be blocked",
         false,
         "Slack would stay online.",
         nullptr,
         {"Cancel", "Start with sites only", "Turn on the filter"}},
        {"turning on",
         FilterProgress{Kind::turningOn, {}},
         "Your apps won\u2019t be blocked",
         false,
         "Slack would stay online.",
         "Turning on the filter\u2026",
         {}},
        {"waiting",
         FilterProgress{Kind::waitingForApproval, {}},
         "Your apps won\u2019t be blocked",
         false,
         "Slack would stay online.",
         waiting,
         {}},
        {"starting",
         FilterProgress{Kind::starting, {}},
         "The filter is on",
         false,
         "Slack would stay online.",
         "The filter is on. Starting your block\u2026",
         {}},
        {"restart",
         FilterProgress{Kind::restart, "Restart your Mac to finish."},
         "One more step",
         true,
         "Restart your Mac to finish.",
         nullptr,
         {"Cancel", "Start with sites only"}},
        {"failed",
         FilterProgress{Kind::failed, "It was denied."},
         "The filter didn\u2019t turn on",
         true,
         "It was denied.",
         nullptr,
         {"Cancel", "Start with sites only", "Try again"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QuestionScene scene(asking(filter(c.progress)));
        auto ui = scene.driver();
        const Node* headline = ui.node(byText(c.headline));
        ASSERT_NE(headline, nullptr);
        EXPECT_EQ(headline->modifiers.foregroundStyle,
                  c.orange ? ShapeStyle(Color::named("orange")) : ShapeStyle(HierarchicalStyle::primary));
        EXPECT_TRUE(ui.find(byText(c.body)));
        EXPECT_EQ(ui.find(byText(c.progressLine ? c.progressLine : "-")).has_value(), c.progressLine != nullptr);
        // Collects the label of each button in tree order, so a single comparison covers missing
        // buttons, extra ones and their order.
        std::vector<std::string> buttons;
        for (const auto& id : scene.ui.host->identities())
            if (const Node* node = scene.ui.host->find(id); node->as<Button>())
                buttons.push_back(platform::ui::testing::accessibilityLabel(*node));
        EXPECT_EQ(buttons, c.buttons);
        (void)ui.key(Key::escape);
        (void)ui.key(Key::returnKey);
        // The expected keys are derived from the table's buttons. Restart ends in "Start with
        // sites only", so Return does nothing there; failed ends in "Try again", so Return sends
        // turnOnFilterTapped; with no buttons neither key acts.
        const bool waitsForTheUser = !c.buttons.empty();
        const bool offersTurnOn = waitsForTheUser && c.buttons.back() != "Start with sites only";
        Actions keyed;
        // Cancel goes in first because Escape is pressed before Return.
        if (waitsForTheUser) keyed.push_back(Tap::cancelTapped);
        if (offersTurnOn) keyed.push_back(Tap::turnOnFilterTapped);
        EXPECT_EQ(scene.taken(), keyed) << "the keys act only while the card waits for the user";
    }
}

TEST(StartQuestionFilter, WithoutSitesThereIsNoSitesOnlyButton) {
    // Uses the failed step, where the card still waits for an answer, so the missing button comes
    // from the sites flag and not from work in flight.
    QuestionScene scene(asking(filter(FilterProgress{Kind::failed, "No."}, false)));
    auto ui = scene.driver();
    EXPECT_FALSE(ui.find(byText("Start with sites only")));
    ASSERT_TRUE(ui.press(byText("Try again")));
    ASSERT_TRUE(ui.press(byText("Cancel")));
    // "Try again" sends the same action as "Turn on the filter", so the receiver sees no
    // difference between a first attempt and a repeat.
    EXPECT_EQ(scene.taken(), (Actions{Tap::turnOnFilterTapped, Tap::cancelTapped}));
}

TEST(StartQuestionKeys, ReturnAndEscapeFollowTheDefaultFlagAndTheCancelLabel) {
    struct Case {
        const char* name;
        SessionSetupView::Control control;
        bool withCancel;
        bool confirmIsDefault;
        // Both keys go into one list, Escape first. A key that finds no button with its shortcut
        // adds nothing, so a single entry also shows that the other key stayed silent.
        Actions escapeThenReturn;
    };
    const SessionSetupView::Control confirming = SessionSetupView::Confirming{"Block 3 sites for 30 minutes?", {}};
    const Case cases[] = {
        {"confirming, both keys", confirming, true, true, {Tap::cancelTapped, Tap::startBlockingTapped}},
        {"confirming, Return is not the default", confirming, true, false, {Tap::cancelTapped}},
        {"confirming without a cancel label", confirming, false, true, {Tap::startBlockingTapped}},
        {"filter question, Return is not the default", filter(std::nullopt), true, false, {Tap::cancelTapped}},
        {"the start button answers neither key", SessionSetupView::Start{"Start session", false, true}, true, true, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QuestionScene scene(asking(c.control, c.withCancel, c.confirmIsDefault));
        auto ui = scene.driver();
        // The start button ignores the label: its case passes one and still expects no Cancel.
        EXPECT_EQ(ui.find(byText("Cancel")).has_value(),
                  c.withCancel && !std::holds_alternative<SessionSetupView::Start>(c.control));
        (void)ui.key(Key::escape);
        (void)ui.key(Key::returnKey);
        EXPECT_EQ(scene.taken(), c.escapeThenReturn);
    }
}

// Runs with and without Cancel because the confirm button takes the remaining width only when it
// has a neighbour in the row.
TEST(StartQuestionConfirmation, SaysTheFixedSentenceAndStretchesStartBlockingBesideCancel) {
    for (const bool withCancel : {true, false}) {
        SCOPED_TRACE(withCancel ? "with cancel" : "without cancel");
        QuestionScene scene(
            asking(SessionSetupView::Confirming{"Block 3 sites for 30 minutes?", std::nullopt}, withCancel));
        auto ui = scene.driver();
        EXPECT_TRUE(ui.find(byText(std::string(StartQuestion::cannotBeStoppedEarly))));
        const Node* start = ui.node(byText("Start blocking"));
        ASSERT_NE(start, nullptr);
        const auto id = *ui.find(byText("Start blocking"));
        // Cutting the path at its last slash gives the parent, so "a/b/c" becomes "a/b". The frame
        // is read from that node and not from the matched one.
        const Node* framed = scene.ui.host->find(id.substr(0, id.rfind('/')));
        ASSERT_NE(framed, nullptr);
        const bool stretched = framed->modifiers.frame && framed->modifiers.frame->maxWidth == kInfinity;
        EXPECT_EQ(stretched, withCancel);
    }
    // The note adds one line between the fixed sentence and the buttons. The full dump also pins
    // the shortcuts: Escape on Cancel, Return on the confirm button.
    QuestionScene noted(asking(SessionSetupView::Confirming{"Block 3 sites?", "Slack will be covered."}));
    EXPECT_EQ(
        noted.driver().dump(),
        "geometryReader\n"
        "  group\n"
        "    vstack alignment=leading spacing=8 id=\"confirming\" padding=10\n"
        "      overlay:\n"
        "        shape\n"
        "      text \"Block 3 sites?\" maxWidth=inf fixedSize font=headline\n"
        "      text \"This cannot be stopped early \u2014 not by quitting Mirelund, not by removing the background "
        "component, not by restarting your Mac.\" maxWidth=inf fixedSize font=caption\n"
        "      text \"Slack will be covered.\" id=\"note\" maxWidth=inf fixedSize font=caption\n"
        "      hstack spacing=8 controlSize=large\n"
        "        button fixedSize shortcut=escape\n"
        "          text \"Cancel\"\n"
        "        button maxWidth=inf shortcut=return\n"
        "          text \"Start blocking\"\n");
}

TEST(StartQuestionStart, ShowsTheStartButtonFullWidth) {
    QuestionScene scene(asking(SessionSetupView::Start{"Start session", false, true}));
    auto ui = scene.driver();
    ASSERT_TRUE(ui.press(byText("Start session")));
    EXPECT_EQ(scene.taken(), Actions{Tap::startTapped});
    const auto id = *ui.find(byText("Start session"));
    bool wide = false;
    // Climbs from the matched view towards the root, one path part at a time, and stops at the
    // first frame with unlimited width. A view with a narrower frame does not end the search. The
    // loop ends once no slash is left, so the root itself is not looked at.
    for (auto at = id; !wide && at.find('/') != std::string::npos; at = at.substr(0, at.rfind('/')))
        if (const Node* node = scene.ui.host->find(at); node && node->modifiers.frame)
            wide = node->modifiers.frame->maxWidth == kInfinity;
    EXPECT_TRUE(wide);
}

TEST(StartButtonView, BusyShowsTheOrbAndShimmersButStaysPressableWhileEnabled) {
    // Being pressable follows the enabled flag alone. A busy button that is still enabled must go
    // on sending its tap, while the orb and the shimmer appear in both busy cases.
    struct Case {
        const char* name;
        StartButton::ViewState state;
        bool orb;
        bool shimmers;
        bool pressable;
    };
    const Case cases[] = {
        {"busy and enabled", {"Starting\u2026", true, true, true}, true, true, true},
        {"busy and disabled", {"Starting\u2026", true, false, true}, true, true, false},
        {"idle", {"Start session", false, true, false}, false, false, true},
        {"idle and disabled", {"Start session", false, false, false}, false, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // StartButton has its own state and action types, so it needs its own instance of the
        // scene template instead of QuestionScene.
        testing::SessionViewScene<StartButton::ViewState, StartButton::ViewAction> scene(
            c.state, [](const StartButton::ViewState& s, std::function<void(StartButton::ViewAction)> send) {
                return view(StartButton{s, std::move(send)});
            });
        auto ui = scene.driver();
        bool orb = false;
        bool shimmers = false;
        for (const auto& id : scene.ui.host->identities()) {
            const Node* node = scene.ui.host->find(id);
            if (const auto* component = node->as<Component>()) {
                // Components are recognised by the dynamic type of the view they hold, because the
                // orb has no text to search for.
                orb = orb || component->view->type() == typeid(design::WorkingOrb);
                // The shimmer is recognised by its shape, a component whose only child is an
                // animation timeline. A change in how it is built would have to be followed here.
                shimmers = shimmers || node->children.size() == 1 && node->children[0].as<AnimationTimeline>();
            }
        }
        EXPECT_EQ(orb, c.orb);
        EXPECT_EQ(shimmers, c.shimmers);
        // A press on a disabled button gives no value and records nothing, so this line and the
        // next agree in every case.
        EXPECT_EQ(ui.press(byText(c.state.title)).has_value(), c.pressable);
        EXPECT_EQ(scene.taken(),
                  c.pressable ? std::vector{StartButton::ViewAction::tapped} : std::vector<StartButton::ViewAction>{});
    }
    // Two buttons built from equal states, both with an empty send function, compare as equal.
    EXPECT_EQ((StartButton{{"Start session", false, true, true}, {}}),
              (StartButton{{"Start session", false, true, true}, {}}));
}

} // namespace start_question_tests
} // namespace
} // namespace mirelund::app
