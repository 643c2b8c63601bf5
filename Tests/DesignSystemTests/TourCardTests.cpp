// The tour card through the headless host on the virtual clock: its column, header, switch row and buttons
// with their keys, and its entrance.

#include "Platform/Ui/Testing/UiHarness.h"

#include "DesignSystem/TourCard.h"
#include "DesignSystem/TourDrawingView.h"
#include "DesignSystem/TourEntrance.h"
#include "DesignSystem/TourPalette.h"
#include "Platform/Ui/Canvas.h"

#include <gtest/gtest.h>

namespace mirelund::design {
namespace {

using namespace platform::ui;
using platform::ui::testing::byLabel;
using platform::ui::testing::byText;
using Action = TourCard::ViewAction;

// The base for the card tests. The tag, the dots, the note, the switch and the secondary button
// are left absent, and a test adds those it needs. The test of absent rows counts on this, so
// giving one of them a value here would break it.
TourCard::ViewState cardState() {
    TourCard::ViewState s{.drawing = TourDrawing::loginItem("Open at Login", true)};
    s.id = 1;
    s.title = "Blocks that hold";
    s.paragraphs = {"Once a block starts, nothing ends it early.", "Not even a restart."};
    s.primary = "Continue";
    s.drawing = TourDrawing::loginItem("Open at Login", true);
    s.drawingLabel = "The login switch";
    return s;
}

// A card hosted with what it sends recorded, whose view state the test replaces as an owner would.
struct CardScene {
    UiHarness ui;
    std::vector<Action> sent;
    std::shared_ptr<platform::Observed<TourCard::ViewState>> state;

    explicit CardScene(TourCard::ViewState initial, EnvironmentValues environment = {})
        : state(std::make_shared<platform::Observed<TourCard::ViewState>>(std::move(initial))) {
        // The state is read inside the reader's closure, so a later change to it reaches the card
        // when the closure runs again. Both closures capture this, so a scene must stay where it
        // was built and not be copied or moved.
        ui.show(
            geometryReader([this](Size) { return tourCard(state->get(), [this](Action a) { sent.push_back(a); }); }),
            std::move(environment));
    }
    // Runs the work that the change made ready without moving the clock on. A test can therefore
    // look at the very first moment of an entrance straight after this call.
    void set(TourCard::ViewState next) {
        state->set(std::move(next));
        ui.clock.runReady();
    }
    // A frame at `seconds` after now, as the page asks for one while something moves.
    void frameAfter(double seconds) {
        // Time moves first and the commit follows, so the tree shows the new moment when the test
        // reads it. Steps add up: 0.12, 0.5 and 0.3 end at 0.92 seconds.
        ui.advance(seconds);
        ui.host->commitIfNeeded();
    }
    // Finds the first component whose view is exactly of type V; a class derived from V would not
    // match. Gives null when there is none, so callers test the result before using it.
    template <class V>
    const Node* component() const {
        for (const auto& id : ui.host->identities())
            if (auto* c = ui.host->find(id)->as<Component>(); c && c->view->type() == typeid(V))
                return ui.host->find(id);
        return nullptr;
    }
    // The text column's opacity and horizontal offset as shown.
    std::pair<double, double> words() const {
        const Node* w = component<TourCardWords>();
        // No real opacity is negative, so a missing column fails the comparisons instead of
        // passing for a hidden one. For a column that exists, an unset opacity reads as 1 and an
        // unset offset as 0, which is how it looks at rest.
        if (!w) return {-1, -1};
        return {w->modifiers.opacity.value_or(1), w->modifiers.offset.value_or(Point{}).x};
    }
    // The drawing's canvas, measured at its design size so that it records.
    const Canvas* drawing() {
        // The scene's own root is a geometry reader too, so the id is checked to pick the one
        // under the drawing. The size must be reported and committed before the canvas is looked
        // for.
        for (const auto& id : ui.host->identities())
            if (ui.host->find(id)->as<GeometryReader>() && id.find("TourDrawingView") != std::string::npos)
                ui.host->reportSize(id, {280, 190});
        ui.host->commitIfNeeded();
        // The identities are fetched again because the commit may have added the canvas to the
        // tree.
        for (const auto& id : ui.host->identities())
            if (auto* c = ui.host->find(id)->as<Canvas>()) return c;
        return nullptr;
    }
};

// The arrow's strokes in a recorded drawing: the curve (at full opacity) and the head (at the head's).
std::vector<double> arrowOpacities(const Canvas* canvas) {
    std::vector<double> found;
    if (!canvas || !canvas->recorded) return found;
    // The line width of 2.2 is the sole mark that tells the arrow from the drawing's other
    // strokes, so a change of that width in the drawing must be made here as well. The list keeps
    // drawing order: {1} is the curve alone and {1, 1} is the curve with a fully visible head. An
    // empty list means no such stroke, or no recording at all.
    for (const auto& c : canvas->recorded->commands)
        if (auto* s = std::get_if<StrokeCommand>(&c.operation); s && s->stroke.lineWidth == 2.2)
            found.push_back(c.opacity);
    return found;
}

TEST(TourEntrance, FollowsItsKeyframesAndHoldsTheLast) {
    // The fade lasts 0.24 seconds, so 0.12 is its middle. The value comes from the animation
    // itself, which keeps the cases right if the shape of the curve changes.
    const double easeOutHalf = Animation::easeOut(0.24).fraction(Seconds(0.12));
    struct Case {
        const char* name;
        double at;
        bool reduceMotion;
        TourEntrance expected;
    };
    // The expected values are the text's opacity, its shift, the curve's progress and the head's.
    // The fade runs from 0 to 0.24. The curve starts at 0.12 and takes 0.7, so it ends at 0.82; at
    // 0.24 it is 0.12 into its run. The head starts at 0.7 and takes 0.2, so it is also 0.12 in at
    // 0.82 and finishes at 0.9.
    const Case cases[] = {
        {"at the trigger", 0, false, {0, 10, 0, 0}},
        {"halfway through the fade", 0.12, false, {easeOutHalf, 10 * (1 - easeOutHalf), 0, 0}},
        {"the text in place", 0.24, false, {1, 0, Animation::easeOut(0.7).fraction(Seconds(0.12)), 0}},
        {"the arrow whole, its head still hidden",
         0.82,
         false,
         {1, 0, 1, Animation::easeOut(0.2).fraction(Seconds(0.12))}},
        {"complete", 0.9, false, {1, 0, 1, 1}},
        {"held afterwards", 30, false, {1, 0, 1, 1}},
        {"reduced: in place and drawn at once", 0, true, {0, 0, 1, 1}},
        {"reduced: the fade remains", 0.12, true, {easeOutHalf, 0, 1, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const TourEntrance e = TourEntrance::at(Seconds(c.at), c.reduceMotion);
        // Compared with a small tolerance because the fractions come from floating-point
        // arithmetic on times, where the last digits may differ.
        EXPECT_NEAR(e.words, c.expected.words, 1e-9);
        EXPECT_NEAR(e.shift, c.expected.shift, 1e-9);
        EXPECT_NEAR(e.drawn, c.expected.drawn, 1e-9);
        EXPECT_NEAR(e.head, c.expected.head, 1e-9);
    }
    EXPECT_GT(easeOutHalf, 0.5) << "eases out: more than half the way at half the time";
}

TEST(TourCard, EntersOnceShownAndOnEachNewPageOnly) {
    CardScene scene(cardState());
    // Shown: the entrance starts from its first keyframes.
    EXPECT_EQ(scene.words(), (std::pair<double, double>{0, 10}));
    EXPECT_TRUE(arrowOpacities(scene.drawing()).empty());
    scene.frameAfter(0.12);
    // Halfway through the fade the shift is 10 * (1 - opacity), so an opacity above 0.5 goes with
    // a shift below 5.
    const auto [opacity, shift] = scene.words();
    EXPECT_GT(opacity, 0.5);
    EXPECT_LT(shift, 5);
    scene.frameAfter(0.5); // 0.62 s: the curve grows, the head has not begun
    EXPECT_EQ(scene.words(), (std::pair<double, double>{1, 0}));
    // One stroke at full opacity: the curve grows in length, not in opacity, so it counts as 1 as
    // soon as it is drawn.
    EXPECT_EQ(arrowOpacities(scene.drawing()), std::vector<double>{1});
    scene.frameAfter(0.3); // 0.92 s: complete
    EXPECT_EQ(arrowOpacities(scene.drawing()), (std::vector<double>{1, 1}));

    // The same page with other contents: no replay.
    TourCard::ViewState same = cardState();
    same.title = "Blocks that hold, always";
    // Adding a switch changes the card's rows as well as its text, yet the id stays 1, and the id
    // alone decides whether the entrance plays again.
    same.toggle = TourCard::Toggle{"Open at login", true, true, {}, {}};
    scene.set(same);
    EXPECT_EQ(scene.words(), (std::pair<double, double>{1, 0}));
    EXPECT_EQ(arrowOpacities(scene.drawing()), (std::vector<double>{1, 1}));

    // Another page, midway through or long after: from the start again.
    TourCard::ViewState next = same;
    next.id = 2;
    scene.set(next);
    EXPECT_EQ(scene.words(), (std::pair<double, double>{0, 10}));
    // At 0.3 seconds the text of page 2 is already in place and its curve is growing. Page 3 must
    // drop both and begin at zero, not carry on from there.
    scene.frameAfter(0.3);
    next.id = 3;
    scene.set(next);
    EXPECT_EQ(scene.words(), (std::pair<double, double>{0, 10}));
    EXPECT_TRUE(arrowOpacities(scene.drawing()).empty());
    // One second is past the 0.9 that the entrance takes, so the text must be at rest again.
    scene.frameAfter(1);
    EXPECT_EQ(scene.words(), (std::pair<double, double>{1, 0}));
}

TEST(TourCard, WithReducedMotionOnlyFadesAndDrawsWhole) {
    EnvironmentValues reduced;
    reduced.reduceMotion = true;
    CardScene scene(cardState(), reduced);
    // The opacity still starts at 0, but the shift is 0 from the first frame and the arrow is
    // whole before any time has passed.
    EXPECT_EQ(scene.words(), (std::pair<double, double>{0, 0}));
    EXPECT_EQ(arrowOpacities(scene.drawing()), (std::vector<double>{1, 1}));
    // Four steps of 0.06 go through the 0.24 second fade, and the last step goes far beyond it.
    // Checking at every stop catches a movement that would be gone by the end.
    for (double step : {0.06, 0.06, 0.06, 0.06, 1.0}) {
        scene.frameAfter(step);
        EXPECT_EQ(scene.words().second, 0) << "never moves";
        EXPECT_EQ(arrowOpacities(scene.drawing()), (std::vector<double>{1, 1}));
    }
    EXPECT_EQ(scene.words().first, 1);
}

TEST(TourCard, LaysOutTheColumnBesideTheDrawingOnItsGround) {
    for (ColorScheme scheme : {ColorScheme::light, ColorScheme::dark}) {
        SCOPED_TRACE(scheme == ColorScheme::dark ? "dark" : "light");
        EnvironmentValues environment;
        environment.colorScheme = scheme;
        CardScene scene(cardState(), environment);
        // The whole card: a fixed 680 × 340 row without spacing.
        const Node* row = nullptr;
        // Keeps the first horizontal stack found. The header and the buttons lie deeper in the
        // card, so this counts on outer nodes being listed before inner ones.
        for (const auto& id : scene.ui.host->identities())
            if (auto* s = scene.ui.host->find(id)->as<Stack>(); s && s->kind == Stack::Kind::horizontal && !row)
                row = scene.ui.host->find(id);
        ASSERT_NE(row, nullptr);
        ASSERT_EQ(row->as<Stack>()->spacing, 0);
        ASSERT_TRUE(row->modifiers.frame);
        EXPECT_EQ(row->modifiers.frame->width, 680);
        EXPECT_EQ(row->modifiers.frame->height, 340);
        ASSERT_EQ(row->children.size(), 2u);
        // The column is 300 wide; the drawing is inset 14 on the palette's ground, filling the rest.
        EXPECT_EQ(row->children[0].modifiers.frame->width, 300);
        EXPECT_EQ(row->children[0].modifiers.frame->maxHeight, kInfinity);
        // The column takes 300 of the 680, which leaves 380 for the drawing. Inside the insets of
        // 14 on each side that is 352 by 312.
        const Node& art = row->children[1];
        // The ground is taken from the palette of the scheme under test, so a card that ignored
        // the environment's scheme would fail in one of the two rounds.
        EXPECT_EQ(art.modifiers.background->style, ShapeStyle(TourPalette(scheme).ground));
        EXPECT_EQ(art.modifiers.frame->maxWidth, kInfinity);
        EXPECT_EQ(art.modifiers.frame->maxHeight, kInfinity);
        EXPECT_EQ(art.modifiers.padding, EdgeInsets::all(14));
        EXPECT_TRUE(scene.ui.driver().node(byLabel("The login switch")));

        const Node* words = scene.component<TourCardWords>();
        ASSERT_NE(words, nullptr);
        const Node& column = words->children.front();
        EXPECT_EQ(column.modifiers.padding, (EdgeInsets{22, 22, 20, 22}));
        EXPECT_EQ(column.modifiers.frame->alignment, Alignment::topLeading());
        EXPECT_EQ(column.as<Stack>()->spacing, 12);
        const Node* title = scene.ui.driver().node(byText("Blocks that hold"));
        ASSERT_NE(title, nullptr);
        EXPECT_EQ(title->modifiers.font, (platform::ui::Font{TextStyle::title2, std::nullopt, FontWeight::bold}));
        EXPECT_EQ(title->modifiers.fixedSize, (FixedSize{false, true})) << "wraps, never cut";
    }
}

TEST(TourCard, HeaderShowsTheTagAndMarksTheCurrentDot) {
    struct Case {
        const char* name;
        std::optional<std::string> tag;
        std::optional<TourCard::Dots> dots;
        std::vector<bool> marked; // per circle, whether it has the tint
    };
    // The current page is counted from 0, so 1 marks the second of three circles. A current page
    // out of range is not pulled back to the nearest circle: with two circles, both 2 and -1 leave
    // them all unmarked.
    const Case cases[] = {
        {"neither: nothing", std::nullopt, std::nullopt, {}},
        {"no pages: no circles", std::nullopt, TourCard::Dots{0, 0, "Page 1 of 0"}, {}},
        {"the second of three", "New", TourCard::Dots{3, 1, "Page 2 of 3"}, {false, true, false}},
        {"current past the end marks none", std::nullopt, TourCard::Dots{2, 2, "Page 3 of 2"}, {false, false}},
        {"current below 0 marks none", std::nullopt, TourCard::Dots{2, -1, "Page 0 of 2"}, {false, false}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TourCard::ViewState s = cardState();
        s.tag = c.tag;
        s.dots = c.dots;
        CardScene scene(s);
        const Node* header = scene.component<TourCardHeader>();
        ASSERT_NE(header, nullptr);
        const Node& items = header->children.front();
        EXPECT_EQ(items.as<Stack>()->spacing, 8);
        // Each part that is present adds one child. Dots with a count of 0 are still present, so
        // they add a row that has no circles in it.
        EXPECT_EQ(items.children.size(), std::size_t(c.tag.has_value()) + std::size_t(c.dots.has_value()));
        if (c.tag) {
            // The tag comes first and the dots last. With only one of them present, front and back
            // are the same node, which is why each is read only under its own condition.
            const Node& tag = items.children.front();
            EXPECT_EQ(tag.modifiers.foregroundStyle, ShapeStyle(HierarchicalStyle::tint));
            EXPECT_EQ(tag.modifiers.padding, EdgeInsets::symmetric(8, 2));
            const Node& capsule = tag.modifiers.background->content.front();
            EXPECT_EQ(capsule.modifiers.opacity, 0.14);
            EXPECT_EQ(capsule.as<ShapeView>()->fill, ShapeStyle(HierarchicalStyle::tint));
        }
        if (c.dots) {
            const Node& row = items.children.back();
            EXPECT_EQ(row.modifiers.accessibility.label, c.dots->label);
            // The circles are hidden from assistive technology and the row speaks as one element,
            // through the label the owner gives it.
            EXPECT_EQ(row.modifiers.accessibility.element, AccessibilityChildren::ignore);
            std::vector<bool> marked;
            for (const Node& dot : row.children) {
                EXPECT_EQ(dot.modifiers.frame->width, 7);
                EXPECT_EQ(dot.modifiers.frame->height, 7);
                // The fill tells whether a circle is marked, and the opacity must then agree with
                // it: 1 for the tinted circle, which may also be left unset, and 0.2 for the
                // others.
                const bool tinted = dot.as<ShapeView>()->fill == ShapeStyle(HierarchicalStyle::tint);
                EXPECT_EQ(dot.modifiers.opacity.value_or(1), tinted ? 1 : 0.2);
                // Braced because the EXPECT macros expand to an if and else of their own.
                if (!tinted) { EXPECT_EQ(dot.as<ShapeView>()->fill, ShapeStyle(HierarchicalStyle::primary)); }
                marked.push_back(tinted);
            }
            EXPECT_EQ(marked, c.marked);
        }
    }
}

TEST(TourCard, ButtonsAnswerClicksAndTheirKeys) {
    struct Case {
        const char* name;
        std::optional<TourCard::Secondary> secondary;
        std::vector<Action> afterEscape;
    };
    const Case cases[] = {
        {"no secondary: Escape does nothing", std::nullopt, {}},
        {"a secondary that is not the cancel ignores Escape", TourCard::Secondary{"Skip", false}, {}},
        {"the cancel answers Escape", TourCard::Secondary{"Skip", true}, {Action::secondaryTapped()}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TourCard::ViewState s = cardState();
        s.secondary = c.secondary;
        CardScene scene(s);
        auto driver = scene.ui.driver();
        (void)driver.key(Key::escape);
        // The result of the key call is not looked at; what counts is whether an action was sent.
        EXPECT_EQ(scene.sent, c.afterEscape);
        // Emptied so that the counts below start at zero: Return sends the first action and the
        // click on the button the second.
        scene.sent.clear();
        ASSERT_TRUE(driver.key(Key::returnKey));
        EXPECT_EQ(scene.sent, std::vector<Action>{Action::primaryTapped()});
        ASSERT_TRUE(driver.press(byText("Continue")));
        EXPECT_EQ(scene.sent.size(), 2u);
        // The button is there exactly when the state has a secondary, whether or not it is the
        // cancel; that flag only concerns the Escape key.
        EXPECT_EQ(driver.find(byText("Skip")).has_value(), c.secondary.has_value());
        if (c.secondary) {
            ASSERT_TRUE(driver.press(byText("Skip")));
            EXPECT_EQ(scene.sent.back(), Action::secondaryTapped());
        }
        // The card reports actions and leaves the answer to its owner, so after all the presses
        // the state must equal what the test put in.
        EXPECT_EQ(scene.state->get(), s) << "the card never changes its view state";
    }
}

TEST(TourCard, SwitchReportsMovesAndShowsOnlyTheOwnersPosition) {
    TourCard::ViewState s = cardState();
    s.note = "You can change this later.";
    s.toggle = TourCard::Toggle{"Open at login", false, true, "Starts with your session.", "Open Settings"};
    CardScene scene(s);
    auto driver = scene.ui.driver();
    // Climbs from the text to the toggle around it by cutting one step off the id at a time, and
    // stops when no slash is left. Gives nothing when there is no toggle, which is unequal to
    // false, so a missing switch cannot pass for one that is off.
    auto shownOn = [&] {
        auto id = driver.find(byText("Open at login"));
        const Node* n = id ? scene.ui.host->find(*id) : nullptr;
        while (n && !n->as<Toggle>() && id && id->rfind('/') != std::string::npos) {
            id = id->substr(0, id->rfind('/'));
            n = scene.ui.host->find(*id);
        }
        return n && n->as<Toggle>() ? std::optional(n->as<Toggle>()->shown) : std::nullopt;
    };
    ASSERT_TRUE(driver.node(byText("You can change this later.")));
    EXPECT_EQ(driver.node(byText("You can change this later."))->modifiers.foregroundStyle,
              ShapeStyle(HierarchicalStyle::secondary));
    EXPECT_TRUE(driver.node(byText("Starts with your session.")));

    ASSERT_TRUE(driver.press(byText("Open at login")));
    // The action carries the position asked for, true, while the owner's state still says false.
    EXPECT_EQ(scene.sent, std::vector<Action>{Action::toggleChanged(true)});
    EXPECT_EQ(shownOn(), false) << "until the owner answers";
    // The scene holds its own copy of the state, so changing s has no effect on the card until set
    // hands it over.
    s.toggle->isOn = true;
    scene.set(s);
    EXPECT_EQ(shownOn(), true);
    ASSERT_TRUE(driver.press(byText("Open Settings")));
    EXPECT_EQ(scene.sent.back(), Action::toggleButtonTapped());
    // The size is read from the environment at the label, so this shows that it is passed down
    // inside the switch.
    EXPECT_EQ(scene.ui.host->environment(*driver.find(byText("Open at login")))->controlSize, ControlSize::mini);

    // Disabled: the switch refuses, the note and the button under it still work.
    s.toggle->isEnabled = false;
    scene.set(s);
    // Emptied so that the exact comparison below covers only what is sent while the switch is
    // disabled, which must be the button's action and nothing from the refused press.
    scene.sent.clear();
    EXPECT_FALSE(driver.isEnabled(byText("Open at login")));
    EXPECT_FALSE(driver.press(byText("Open at login")));
    EXPECT_TRUE(driver.isEnabled(byText("Open Settings")));
    ASSERT_TRUE(driver.press(byText("Open Settings")));
    EXPECT_EQ(scene.sent, std::vector<Action>{Action::toggleButtonTapped()});
    EXPECT_TRUE(driver.node(byText("Starts with your session.")));
}

TEST(TourCard, AbsentRowsLeaveThePrimaryButtonAloneAtTheTrailingEdge) {
    CardScene scene(cardState());
    auto driver = scene.ui.driver();
    EXPECT_FALSE(driver.find(byText("Open at login")));
    const Node* words = scene.component<TourCardWords>();
    ASSERT_NE(words, nullptr);
    const Node& column = words->children.front();
    // The absent secondary button, note and switch each leave an Empty node in their place, so
    // positions stay fixed: the body is at 2, the spacer at 3 and the buttons at 4. The sizes are
    // asserted before indexing, so a changed layout stops the test rather than reading past the
    // end.
    ASSERT_EQ(column.children.size(), 5u);
    EXPECT_TRUE(column.children[3].as<Spacer>()) << "the buttons are pushed to the bottom";
    const Node& buttons = column.children[4];
    ASSERT_EQ(buttons.children.size(), 3u);
    EXPECT_TRUE(buttons.children[0].as<Empty>());
    // This spacer takes up the free width and so pushes the primary button to the trailing edge,
    // even with nothing before it.
    EXPECT_TRUE(buttons.children[1].as<Spacer>());
    EXPECT_TRUE(buttons.children[2].as<Button>());
    // This shortcut is what makes Return press the primary button in the test of the keys.
    EXPECT_EQ(buttons.children[2].modifiers.keyboardShortcut, KeyboardShortcut::defaultAction());
    // The body: each paragraph in order, then nothing for the absent note and switch.
    const Node& body = column.children[2];
    // Two paragraphs, one place for the note and one for the switch.
    ASSERT_EQ(body.children.size(), 4u);
    EXPECT_EQ(body.children[0].as<Text>()->string, "Once a block starts, nothing ends it early.");
    EXPECT_EQ(body.children[1].as<Text>()->string, "Not even a restart.");
    EXPECT_TRUE(body.children[2].as<Empty>());
    EXPECT_TRUE(body.children[3].as<Empty>());
}

} // namespace
} // namespace mirelund::design
