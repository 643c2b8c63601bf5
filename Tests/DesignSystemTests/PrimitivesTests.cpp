// The shared looks: the section box, the question edge, the settings switch, and the tour's palette.

#include "Platform/Ui/Testing/UiHarness.h"

#include "DesignSystem/QuestionEdge.h"
#include "DesignSystem/Radius.h"
#include "DesignSystem/SectionBox.h"
#include "DesignSystem/SettingsSwitch.h"
#include "DesignSystem/TourPalette.h"

#include <gtest/gtest.h>

namespace mirelund::design {
namespace {

using namespace platform::ui;
using platform::Binding;
using platform::ui::testing::byText;

// Gives an empty shape when the layer is absent, has no content or begins with something other
// than a shape. A missing layer then fails the comparisons instead of dereferencing null. The
// reference points into the layer's own content, so it is good only while that node lives.
const ShapeView& layerShape(const std::optional<Layer>& layer) {
    static const ShapeView none;
    if (!layer || layer->content.empty()) return none;
    const ShapeView* s = layer->content.front().as<ShapeView>();
    return s ? *s : none;
}

// The one outline that the box's fill, its border and the question's edge are all compared with.
const Shape kSection = RoundedRectangle{Radius::section, CornerStyle::continuous};

TEST(DesignPrimitives, SectionBoxSpansTheWidthAndDrawsAPixelBorderOfTheDisplay) {
    UiHarness ui;
    EnvironmentValues retina;
    retina.pixelLength = 0.5;
    ui.show(sectionBox(text("narrow")), retina);
    auto driver = ui.driver();

    // Looks the node up on each call, so it reads the tree as it stands under the latest
    // environment. An ASSERT in here leaves only the lambda, so the second check runs even if the
    // first one stops early.
    auto check = [&](double pixel) {
        SCOPED_TRACE(pixel);
        const Node* box = driver.node(byText("narrow"));
        ASSERT_NE(box, nullptr);
        const Modifiers& m = box->modifiers;
        EXPECT_EQ(m.padding, EdgeInsets::all(10));
        ASSERT_TRUE(m.frame);
        EXPECT_EQ(m.frame->maxWidth, kInfinity);
        EXPECT_EQ(m.frame->alignment, Alignment::leading());
        EXPECT_FALSE(m.frame->width) << "the height and width stay the content's own";

        ASSERT_TRUE(m.background);
        // The opacity sits on the fill node inside the background, not on the box, so the text is
        // not dimmed with it.
        const Node& fill = m.background->content.front();
        EXPECT_EQ(fill.modifiers.opacity, 0.4);
        EXPECT_EQ(layerShape(m.background).shape, kSection);
        EXPECT_EQ(layerShape(m.background).fill, ShapeStyle(HierarchicalStyle::quaternary));

        const ShapeView& border = layerShape(m.overlay);
        EXPECT_EQ(border.shape, kSection);
        EXPECT_TRUE(border.strokeInside);
        EXPECT_EQ(border.strokeColor, ShapeStyle(Color::named("separator")));
        // The border follows the environment's pixel length: 0.5 for the retina values set above,
        // and 1 for the default ones.
        EXPECT_EQ(border.stroke.lineWidth, pixel);
    };
    check(0.5);
    // Replaces the whole environment while the box is on show. The ready work has to run before
    // the tree is read again, or the second check could still see the 0.5 border.
    ui.host->setEnvironment(EnvironmentValues{});
    ui.clock.runReady();
    check(1);
}

TEST(DesignPrimitives, QuestionEdgeOutlinesWithoutFillingOrWidening) {
    // Both pixel lengths must give the same line, 1 wide. That is the difference from the section
    // box, whose border thins to 0.5.
    for (double pixel : {1.0, 0.5}) {
        SCOPED_TRACE(pixel);
        UiHarness ui;
        EnvironmentValues e;
        e.pixelLength = pixel;
        ui.show(questionEdge(text("Start now?").background(Color::named("red"))), e);
        // The edge is the root of the tree and the question is its single child, so modifiers
        // found on the root belong to the edge and those on the child to the question.
        const Node* q = &ui.host->tree();
        ASSERT_EQ(q->children.size(), 1u);
        // The question's own background stays innermost; the edge adds padding and a line only.
        const Node* inner = &q->children.front();
        EXPECT_EQ(inner->modifiers.background->style, ShapeStyle(Color::named("red")));
        EXPECT_EQ(q->modifiers.padding, EdgeInsets::all(10));
        EXPECT_FALSE(q->modifiers.frame);
        EXPECT_FALSE(q->modifiers.background);

        const ShapeView& line = layerShape(q->modifiers.overlay);
        EXPECT_EQ(line.shape, kSection);
        EXPECT_TRUE(line.strokeInside);
        EXPECT_EQ(line.strokeColor, ShapeStyle(Color::named("accent").withOpacity(0.6)));
        // The stroke is spelled out field by field and compared as a whole, so a change to the
        // cap, the join or the miter limit fails here as well as one to the width.
        StrokeStyle expected;
        expected.lineWidth = 1;
        expected.lineCap = LineCap::butt;
        expected.lineJoin = LineJoin::miter;
        expected.miterLimit = 10;
        EXPECT_EQ(line.stroke, expected);
    }
}

TEST(DesignPrimitives, SettingsSwitchIsMiniInAWindowAndSmallElsewhere) {
    struct Case {
        bool inWindow;
        ControlSize size;
    };
    for (const Case& c : {Case{true, ControlSize::mini}, Case{false, ControlSize::small}}) {
        SCOPED_TRACE(c.inWindow);
        // Declared before the harness because the binding captures it by reference; the harness is
        // then destroyed while the value still exists.
        bool value = true;
        UiHarness ui;
        ui.show(settingsSwitch(
            toggle("Launch at login", Binding<bool>([&] { return value; }, [&](bool v) { value = v; })), c.inWindow));
        auto driver = ui.driver();
        const Node* control = driver.node(byText("Launch at login"));
        ASSERT_NE(control, nullptr);
        auto id = driver.find(byText("Launch at login"));
        // The label's text and the bound value are untouched; the size reaches the control's insides.
        const Node* toggleNode = ui.host->find(id->substr(0, id->rfind('/')));
        if (!toggleNode || !toggleNode->as<Toggle>()) toggleNode = control;
        ASSERT_TRUE(toggleNode->as<Toggle>());
        EXPECT_EQ(toggleNode->modifiers.toggleStyle, ToggleStyle::switchStyle);
        EXPECT_TRUE(toggleNode->as<Toggle>()->shown);
        EXPECT_EQ(ui.host->environment(*id)->controlSize, c.size);
        // The press goes through the binding's setter, so the local value turns from true to
        // false.
        ASSERT_TRUE(driver.press(byText("Launch at login")));
        EXPECT_FALSE(value);
    }
}

TEST(TourPalette, SchemesDifferInTheTunedFieldsAndShareTheRest) {
    const TourPalette dark(ColorScheme::dark), light(ColorScheme::light);
    // Pointers to members let one loop read the same field from both palettes. A colour that is
    // tuned per scheme belongs in this list; one that both schemes share belongs in the equalities
    // after the loop.
    const std::pair<const char*, Color TourPalette::*> tuned[] = {
        {"ground", &TourPalette::ground}, {"bar", &TourPalette::bar},       {"notch", &TourPalette::notch},
        {"panel", &TourPalette::panel},   {"box", &TourPalette::box},       {"stroke", &TourPalette::stroke},
        {"block", &TourPalette::block},   {"strong", &TourPalette::strong}, {"line", &TourPalette::line},
        {"note", &TourPalette::note},     {"ink", &TourPalette::ink},       {"muted", &TourPalette::muted},
        {"moss", &TourPalette::moss},     {"onMoss", &TourPalette::onMoss},
    };
    for (auto [name, field] : tuned) {
        SCOPED_TRACE(name);
        EXPECT_NE(dark.*field, light.*field);
    }
    EXPECT_EQ(dark.appTints, light.appTints);
    EXPECT_EQ(dark.appIcon, light.appIcon);
    EXPECT_EQ(dark.appIconMark, light.appIconMark);
    EXPECT_EQ(dark.onAccent, light.onAccent);
}

TEST(TourPalette, ValuesAreTheTunedOnes) {
    struct Case {
        const char* name;
        Color actual, expected;
    };
    const TourPalette dark(ColorScheme::dark), light(ColorScheme::light);
    // Channels are fractions from 0 to 1. The divisor is written 255.0 because 32 / 255 in
    // integers would be 0, while 32 / 255.0 is about 0.125. The dark onMoss is given as 0.07
    // directly; read as 7 / 255.0 it would be about 0.027.
    const Case cases[] = {
        {"dark ground", dark.ground, Color::rgb(32 / 255.0, 32 / 255.0, 36 / 255.0)},
        {"dark bar keeps its opacity", dark.bar, Color::rgb(60 / 255.0, 60 / 255.0, 66 / 255.0, 0.9)},
        {"dark stroke", dark.stroke, Color::rgb(1, 1, 1, 0.12)},
        {"dark onMoss is a fraction, not n/255", dark.onMoss, Color::rgb(0.07, 0.07, 0.07)},
        {"light bar", light.bar, Color::rgb(1, 1, 1, 0.85)},
        {"light moss", light.moss, Color::rgb(75 / 255.0, 122 / 255.0, 51 / 255.0)},
        {"light onMoss is the platform's white", light.onMoss, Color::named("white")},
        {"the third app tint", light.appTints[2], Color::rgb(217 / 255.0, 130 / 255.0, 74 / 255.0)},
        {"appIcon", dark.appIcon, Color::rgb(99 / 255.0, 124 / 255.0, 45 / 255.0)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.actual, c.expected);
    }
}

} // namespace
} // namespace mirelund::design
