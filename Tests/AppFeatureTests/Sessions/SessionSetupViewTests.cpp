// The session set-up form through the headless host: its four contents, the list chips and rows, the duration
// section with the custom-length editor, the foot in the popover and the sheet with their keys, and the list
// count that tells the model lists came or went.

#include "AppFeature/Sessions/SessionDraft.h"
#include "AppFeature/Sessions/SessionSetupView.h"
#include "AppFeatureTests/Sessions/SessionViewScene.h"
#include "DesignSystem/WindowLayout.h"
#include "MirelundCore/Calendar/Calendar.h"
#include "Platform/Ui/View.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace mirelund::app {
namespace {
namespace setup_view_tests {

using namespace platform::ui;
using platform::ui::testing::byLabel;
using platform::ui::testing::byText;
using platform::ui::testing::ViewDriver;
using View = SessionSetupView;
using Tap = View::Tap;
using Scene = testing::SessionViewScene<View::ViewState, View::ViewAction>;

// Puts hand-built view states on screen through SetupScene, then checks what is drawn, which
// controls answer and which actions come back. Most tests start from setupForm(), change a few
// fields, wrap the result with popover() or sheet(), and either open a scene on it or swap it in
// with set(). The view never changes its own state here, so a press shows up only as a recorded
// action. Actions collect until taken() hands them over and empties the record, and showing a form
// already records one, so the order of taken() calls decides what each expectation sees.
const Uuid kSocial = *Uuid::parse("8F4C2E1A-7B3D-4C5E-9A1F-2B3C4D5E6F70");
const Uuid kNews = *Uuid::parse("8F4C2E1A-7B3D-4C5E-9A1F-2B3C4D5E6F71");
const Uuid kEmpty = *Uuid::parse("8F4C2E1A-7B3D-4C5E-9A1F-2B3C4D5E6F72");
// Must name the same zone as inUtc(): times put in a form are built with this calendar, and the
// picker reads them back through the environment's zone.
const auto kUtc = *Calendar::inZone("UTC");

// The baseline has all sections enabled, Social chosen and the foot at Start. Tests rely on these
// exact titles and on the 30-minute preset being the selected one, so a changed default here
// reaches most of the expectations below.
View::Form setupForm() {
    View::Form form;
    form.listsTitle = "What to block";
    form.durationTitle = "How long";
    form.breaksTitle = "Breaks";
    // Order matters, because the list-count test edits News as index 1 and erases Social as the
    // first element. Empty is the one list that cannot be pressed even while the section is
    // enabled.
    form.lists = {{kSocial, "Social", {"person.2.fill", ListTint::blue}, true, true, "", 12},
                  {kNews, "News", {"newspaper.fill", ListTint::pink}, false, true, "", 3},
                  {kEmpty,
                   "Empty",
                   {"tag.fill", ListTint::mint},
                   false,
                   false,
                   "\u201C"
                   "Empty\u201D has nothing in it yet. Add something in Lists.",
                   0}};
    form.startSentence = "Block Social for 30 minutes";
    form.listsCaption = BreakChoice::Summary{"12 sites"};
    form.listsEnabled = true;
    // One chip for each preset, in seconds, with only 1800 marked as selected. The preset of 3600
    // gets the label "1h", which the duration test presses.
    for (const double preset : SessionDraft::presets)
        form.durations.push_back({preset, SessionDraft::brief(preset), preset == 1800});
    form.durationsEnabled = true;
    form.customEnabled = true;
    form.durationLine = "30 minutes \u00B7 ends around 10:30";
    form.endsAround = "10:30";
    form.changeTitle = "Change\u2026";
    // Built from the same 1800 seconds as the selected duration chip, so the two need to change
    // together to keep the form consistent.
    form.breaks = BreakChoice{std::nullopt, 1800}.chips();
    form.breaksEnabled = true;
    form.control = View::Start{"Start session", false, true};
    return form;
}

// The form comes in by value, so a test can keep its own copy, alter it further and pass it again.
// The error sits beside the content rather than inside the form, which lets it appear under any of
// the four contents.
View::ViewState popover(View::Form form = setupForm(), std::optional<std::string> error = std::nullopt) {
    return {View::ViewState::FormContent{std::move(form)}, std::move(error)};
}
// Holds the same form as popover(); only the variant alternative tells the view that it is in a
// sheet.
View::ViewState sheet(View::Form form = setupForm()) {
    return {View::ViewState::SheetForm{std::move(form)}, std::nullopt};
}

// Pins the zone so the machine's own setting cannot shift the picker. Read two hours ahead of UTC,
// the moment built for 90 minutes would show as 210.
EnvironmentValues inUtc() {
    EnvironmentValues environment;
    environment.timeZone = "UTC";
    return environment;
}

// Ties the generic scene to SessionSetupView and adds lookups by tree position, node kind and
// transition, which the tests need where text alone cannot find or judge a view.
struct SetupScene : Scene {
    explicit SetupScene(View::ViewState state, EnvironmentValues environment = inUtc())
        : Scene(
              std::move(state),
              [](const View::ViewState& s, std::function<void(View::ViewAction)> send) {
                  return view(View{s, std::move(send)});
              },
              std::move(environment)) {}

    // The position in tree order of the first view showing `text`, or -1.
    long place(const std::string& words) {
        // A missing text gives -1, which is below any real position, so an order check that starts
        // from -1 fails even when the very first text is absent.
        const auto found = driver().find(byText(words));
        if (!found) return -1;
        const auto all = ui.host->identities();
        return std::find(all.begin(), all.end(), *found) - all.begin();
    }
    // Walks the identities in tree order and gives null when no view of that kind is left, which
    // the fade-out test uses as proof that the picker has gone.
    template <class Kind>
    const Node* first() {
        for (const auto& id : ui.host->identities())
            if (const Node* node = ui.host->find(id); node && node->as<Kind>()) return node;
        return nullptr;
    }
    // The transition under way on the first shown view whose identity names `part`.
    std::optional<TransitionProgress> transitionOf(const std::string& part) {
        // An identity that contains the part but has no transition is passed over and the search
        // goes on, so a match on a nested path does not hide the view that is really moving.
        for (const auto& id : ui.host->identities())
            if (id.find(part) != std::string::npos)
                if (auto progress = ui.host->transition(id)) return progress;
        return std::nullopt;
    }
    // Makes the same walk as first() but returns the path, because the driver's calls take a
    // matcher, and a picker has no label text here to match. The result is empty when there is
    // none.
    template <class Kind>
    std::string firstIdentity() {
        for (const auto& id : ui.host->identities())
            if (const Node* node = ui.host->find(id); node && node->as<Kind>()) return id;
        return {};
    }
};

TEST(SessionSetupViewContent, EachCaseDrawsItsPartsWithTheErrorUnder) {
    const std::string noLists(View::noListsLine);
    // Each case lists its texts from top to bottom and says whether Escape should reach the
    // sheet's own Cancel.
    struct Case {
        const char* name;
        View::ViewState::Content content;
        std::vector<std::string> inOrder;
        bool hasSheetCancel;
    };
    const Case cases[] = {
        {"no lists", View::ViewState::NoLists{}, {noLists, "It failed."}, false},
        {"no lists in the sheet", View::ViewState::SheetNoLists{}, {noLists, "Cancel", "It failed."}, true},
        {"the popover form",
         View::ViewState::FormContent{setupForm()},
         {"What to block", "How long", "Breaks", "Start session", "It failed."},
         false},
        {"the sheet form",
         View::ViewState::SheetForm{setupForm()},
         {"What to block", "How long", "Breaks", "Cancel", "Block Social for 30 minutes", "It failed."},
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SetupScene scene({c.content, "It failed."});
        // Every text has to come strictly after the one before it. Starting at -1 lets the first
        // text sit at position 0.
        long last = -1;
        for (const auto& words : c.inOrder) {
            const long at = scene.place(words);
            EXPECT_GT(at, last) << words;
            last = at;
        }
        const Node* error = scene.driver().node(byText("It failed."));
        ASSERT_NE(error, nullptr);
        EXPECT_EQ(error->modifiers.foregroundStyle, ShapeStyle(Color::named("orange")));
        // Drops what showing the content sent, so the comparison after Escape sees that key's
        // action alone.
        scene.taken();
        // The key call gives a value only if something took the key. In the popover with the foot
        // at Start nothing does, so Escape stays free for whatever surrounds the form.
        ASSERT_EQ(scene.driver().key(Key::escape).has_value(), c.hasSheetCancel);
        if (c.hasSheetCancel) EXPECT_EQ(scene.taken(), std::vector<View::ViewAction>{Tap::sheetCancelTapped});
    }
}

TEST(SessionSetupViewContent, TheSheetWithoutListsDumpsAsItReads) {
    // Compares the whole tree, so any added view, changed spacing or lost shortcut fails it. The
    // outer geometryReader belongs to the scene, and with no error set nothing follows the Cancel
    // button.
    SetupScene scene({View::ViewState::SheetNoLists{}, std::nullopt});
    EXPECT_EQ(scene.driver().dump(),
              "geometryReader\n"
              "  vstack alignment=leading spacing=10\n"
              "    text \"No lists yet. Add one in Lists to start a session.\" id=\"noLists\" maxWidth=inf fixedSize "
              "font=caption\n"
              "    button id=\"cancel\" shortcut=escape\n"
              "      text \"Cancel\"\n");
}

TEST(SessionSetupViewLists, ChipsAndRowsSendTheirListAndFollowTheirFlags) {
    for (const bool inSheet : {false, true}) {
        SCOPED_TRACE(inSheet ? "sheet rows" : "popover chips");
        SetupScene scene(inSheet ? sheet() : popover());
        auto ui = scene.driver();
        // Has to run before the first press, otherwise this action would turn up in front of the
        // News tap in the next comparison.
        EXPECT_EQ(scene.taken(), std::vector<View::ViewAction>{Tap::listsChanged}) << "once as the area appears";
        ASSERT_TRUE(ui.press(byText("News")));
        EXPECT_EQ(scene.taken(), std::vector<View::ViewAction>{View::ListChipTapped{kNews}});
        EXPECT_FALSE(ui.isEnabled(byText("Empty")));
        EXPECT_FALSE(ui.press(byText("Empty")));
        // Shows that the press above failed because the list is disabled, not because it was left
        // out of the tree.
        EXPECT_EQ(ui.node(byText("Empty")) != nullptr, true);
        // Selection is read from the accessibility traits, so this also covers what assistive
        // tools are told: Social is on in the baseline and News is off.
        const auto socialTraits = ui.traits(byText("Social"));
        EXPECT_NE(std::ranges::find(socialTraits, AccessibilityTrait::selected), socialTraits.end());
        const auto newsTraits = ui.traits(byText("News"));
        EXPECT_EQ(std::ranges::find(newsTraits, AccessibilityTrait::selected), newsTraits.end());
        // Depends on matching the whole text: the popover also shows the caption "12 sites", which
        // must not count as "12".
        EXPECT_EQ(inSheet, ui.find(byText("12")).has_value()) << "the sheet's rows count the sites";
        EXPECT_EQ(!inSheet, ui.find(byLabel("Lists to block")).has_value()) << "the popover's chips form one group";

        // The section flag overrides the lists' own flags, so Social and News, both pressable a
        // moment ago, now refuse as well.
        auto frozen = setupForm();
        frozen.listsEnabled = false;
        scene.set(inSheet ? sheet(frozen) : popover(frozen));
        for (const char* name : {"Social", "News", "Empty"}) EXPECT_FALSE(ui.isEnabled(byText(name))) << name;
        // The swap kept three lists, so no listsChanged may follow it.
        EXPECT_TRUE(scene.taken().empty());
    }
}

TEST(SessionSetupViewLists, OnlyAListComingOrGoingTellsTheModel) {
    SetupScene scene(popover());
    scene.taken();
    struct Step {
        const char* name;
        std::function<void(View::Form&)> change;
        bool tells;
    };
    const Step steps[] = {
        {"a rename", [](View::Form& f) { f.lists[1].name = "Headlines"; }, false},
        {"a new choice", [](View::Form& f) { f.lists[1].isOn = true; }, false},
        {"a list added",
         [](View::Form& f) {
             f.lists.push_back({Uuid::random(), "Games", {}, false, true, "", 2});
         },
         true},
        {"a list deleted", [](View::Form& f) { f.lists.erase(f.lists.begin()); }, true},
    };
    // The form carries over from step to step, giving counts of 3, 3, 4 and 3 after a start of 3.
    // The deletion returns to the opening count and must still tell the model, so each count is
    // compared with the previous one and not with the first.
    auto form = setupForm();
    for (const auto& step : steps) {
        SCOPED_TRACE(step.name);
        step.change(form);
        scene.set(popover(form));
        EXPECT_EQ(scene.taken(),
                  step.tells ? std::vector<View::ViewAction>{Tap::listsChanged} : std::vector<View::ViewAction>{});
    }
}

TEST(SessionSetupViewDuration, ChipsTheCustomEditorAndTheChangeButton) {
    auto form = setupForm();
    // A set customTime is what brings up the editor. 90 minutes is stored as 01:30 of a day in
    // UTC, and the typed chip holds the same length as 5400 seconds.
    form.customTime = SessionDraft::timeOfDay(90, kUtc);
    form.typedDuration = View::DurationChip{5400, "1h30m", true};
    SetupScene scene(popover(form));
    auto ui = scene.driver();
    scene.taken();

    // The presses run in the order of the expected actions below, which are compared in one go. No
    // set() happens in between, so all of them act on the same form.
    ASSERT_TRUE(ui.press(byText("1h")));
    ASSERT_TRUE(ui.press(byText("1h30m")));
    ASSERT_TRUE(ui.press(byText("Change\u2026")));
    const auto* picker = scene.first<TimePicker>();
    ASSERT_NE(picker, nullptr);
    EXPECT_EQ(picker->as<TimePicker>()->shown, 90) << "the length read as hours and minutes in the zone";
    // The picker reports a time of day and not a length, so choosing 45 minutes comes back as the
    // moment 00:45 in UTC.
    ASSERT_TRUE(ui.setMinutes(platform::ui::testing::byIdentity(scene.firstIdentity<TimePicker>()), 45));
    EXPECT_EQ(scene.taken(),
              (std::vector<View::ViewAction>{View::DurationChipTapped{3600}, View::DurationChipTapped{5400},
                                             Tap::changeDurationTapped,
                                             View::CustomTimeChanged{SessionDraft::timeOfDay(45, kUtc)}}));
    EXPECT_LT(scene.place("1h"), scene.place("1h30m")) << "the typed chip under the presets";

    struct Flags {
        const char* name;
        bool durations;
        bool custom;
    };
    // Chips follow the durations flag alone, while the picker and the Change button need both
    // flags. The first case therefore disables everything, and the second only the picker and the
    // button.
    for (const Flags flags :
         {Flags{"durations off wins over custom on", false, true}, Flags{"custom off", true, false}}) {
        SCOPED_TRACE(flags.name);
        auto limited = form;
        limited.durationsEnabled = flags.durations;
        limited.customEnabled = flags.custom;
        scene.set(popover(limited));
        EXPECT_EQ(ui.isEnabled(byText("1h")), flags.durations);
        EXPECT_EQ(ui.isEnabled(byText("1h30m")), flags.durations);
        // The picker's identity is looked up again after each swap instead of being kept from
        // before it.
        EXPECT_EQ(ui.isEnabled(platform::ui::testing::byIdentity(scene.firstIdentity<TimePicker>())),
                  flags.durations && flags.custom);
        EXPECT_EQ(ui.isEnabled(byText("Change\u2026")), flags.durations && flags.custom);
    }

    form.customTime.reset();
    form.typedDuration.reset();
    scene.set(popover(form));
    EXPECT_FALSE(ui.find(byText("1h30m")));
}

TEST(SessionSetupViewDuration, TheEditorRisesInOrOnlyFadesWithReduceMotion) {
    for (const bool reduceMotion : {false, true}) {
        SCOPED_TRACE(reduceMotion ? "reduce motion" : "motion");
        EnvironmentValues environment = inUtc();
        environment.reduceMotion = reduceMotion;
        // The scene opens without the editor, because the entering transition only exists if the
        // picker arrives through a later swap.
        SetupScene scene(popover(), environment);
        auto form = setupForm();
        form.customTime = SessionDraft::timeOfDay(45, kUtc);
        scene.set(popover(form));
        const auto entering = scene.transitionOf("#custom");
        ASSERT_TRUE(entering);
        EXPECT_FALSE(entering->leaving);
        // Read right after the swap, before advance() moves the virtual clock, so these are the
        // starting values: 6 points of offset and no opacity, or no offset at all with reduced
        // motion.
        EXPECT_EQ(entering->state.offset.y, reduceMotion ? 0 : 6) << "as it starts";
        EXPECT_EQ(entering->state.opacity, 0);
        form.customTime.reset();
        scene.set(popover(form));
        const auto leaving = scene.transitionOf("#custom");
        ASSERT_TRUE(leaving);
        EXPECT_TRUE(leaving->leaving);
        // A leaving view stays in the tree until its transition ends. The clock has to move and
        // the host has to commit before the picker can be missing.
        scene.ui.advance(1);
        scene.ui.host->commitIfNeeded();
        EXPECT_EQ(scene.first<TimePicker>(), nullptr) << "gone once it has faded";
    }
}

TEST(SessionSetupViewFoot, AChangeOfCaseLeavesAndEntersWithTheSwap) {
    SetupScene scene(popover());
    auto form = setupForm();
    form.control = View::Confirming{"Block 12 sites for 30 minutes?", {}};
    scene.set(popover(form));
    // Both feet are in the tree at once during the swap, which is why the old and the new one can
    // each be asked for a transition.
    const auto leaving = scene.transitionOf("#start");
    const auto entering = scene.transitionOf("#confirming");
    ASSERT_TRUE(leaving);
    ASSERT_TRUE(entering);
    EXPECT_TRUE(leaving->leaving);
    EXPECT_EQ(entering->state.offset.y, 6);
}

TEST(SessionSetupViewFoot, EachPlacementShowsItsControlsAndKeys) {
    using Actions = std::vector<View::ViewAction>;
    // The press, Escape and Return are checked one after another against the same control, each
    // with its own expected actions. An empty list means that the input must do nothing.
    struct Case {
        const char* name;
        bool inSheet;
        View::Control control;
        const char* press;
        Actions pressed;
        Actions escape;
        Actions enter;
        int cancels;
    };
    const Case cases[] = {
        {"popover start: the question card's full-width start button",
         false,
         View::Start{"Start session", false, true},
         "Start session",
         {Tap::startTapped},
         {},
         {},
         0},
        {"sheet start: Cancel, then the start sentence",
         true,
         View::Start{"Start session", false, true},
         "Block Social for 30 minutes",
         {Tap::startTapped},
         {Tap::sheetCancelTapped},
         {},
         1},
        {"sheet confirming: only the question's Cancel",
         true,
         View::Confirming{"Block 12 sites for 30 minutes?", {}},
         "Cancel",
         {Tap::cancelTapped},
         {Tap::cancelTapped},
         {Tap::startBlockingTapped},
         1},
        {"popover confirming",
         false,
         View::Confirming{"Block 12 sites for 30 minutes?", {}},
         "Start blocking",
         {Tap::startBlockingTapped},
         {Tap::cancelTapped},
         {Tap::startBlockingTapped},
         1},
        {"sheet filter question",
         true,
         View::NeedsFilter{"Slack would stay online.", true, std::nullopt},
         "Start with sites only",
         {Tap::sitesOnlyTapped},
         {Tap::cancelTapped},
         {Tap::turnOnFilterTapped},
         1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto form = setupForm();
        form.control = c.control;
        SetupScene scene(c.inSheet ? sheet(form) : popover(form));
        auto ui = scene.driver();
        scene.taken();
        // Counting, rather than just finding, catches a second Cancel: in the sheet, a question's
        // Cancel replaces the sheet's own, so there is one and it sends cancelTapped instead of
        // sheetCancelTapped.
        EXPECT_EQ(static_cast<int>(ui.findAll(byText("Cancel")).size()), c.cancels);
        if (c.inSheet && std::holds_alternative<View::Start>(c.control))
            EXPECT_FALSE(ui.find(byText("Start session")))
                << "the sheet's start button says the start sentence instead";
        ASSERT_TRUE(ui.press(byText(c.press)));
        EXPECT_EQ(scene.taken(), c.pressed);
        (void)ui.key(Key::escape);
        EXPECT_EQ(scene.taken(), c.escape);
        (void)ui.key(Key::returnKey);
        // Return starts nothing from the plain start button in either placement. It acts only once
        // a question is up, where it confirms or turns on the filter.
        EXPECT_EQ(scene.taken(), c.enter);
    }
}

TEST(SessionSetupViewCaptions, AProblemIsOrangeASummarySecondaryNoneDrawsNothing) {
    struct Case {
        const char* name;
        std::optional<View::Caption> caption;
        std::optional<ShapeStyle> style;
    };
    // Problem and summary share the same words, so only the alternative held by the caption can
    // account for the different colour.
    const Case cases[] = {
        {"problem", BreakChoice::Problem{"Pick at least one list."}, ShapeStyle(Color::named("orange"))},
        {"summary", BreakChoice::Summary{"Pick at least one list."}, ShapeStyle(HierarchicalStyle::secondary)},
        {"none", std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (const bool inWindow : {false, true}) {
            auto form = setupForm();
            form.listsCaption = c.caption;
            EnvironmentValues environment = inUtc();
            environment.set(design::usesWindowLayout, inWindow);
            SetupScene scene(popover(form), environment);
            const Node* shown = scene.driver().node(byText("Pick at least one list."));
            // An assertion, so that the style checks below run only when presence is as expected.
            // The empty caption then leaves through the continue, having no node to inspect.
            ASSERT_EQ(shown != nullptr, c.style.has_value());
            if (!shown) continue;
            EXPECT_EQ(shown->modifiers.foregroundStyle, c.style);
            // The window layout changes the font but not the colour: body with an explicit size of
            // 13, against caption with no size of its own elsewhere.
            EXPECT_EQ(shown->modifiers.font->style, inWindow ? TextStyle::body : TextStyle::caption);
            EXPECT_EQ(shown->modifiers.font->size, inWindow ? std::optional<double>(13) : std::nullopt);
        }
    }
}

} // namespace setup_view_tests
} // namespace
} // namespace mirelund::app
