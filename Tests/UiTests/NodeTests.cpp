// Views as values: what a chain of modifiers builds, the canonical dump of a small tree, typed pickers, the
// canvas's recording, and equality of the values views key on.

#include "Platform/Ui/Testing/UiHarness.h"

#include "Platform/Observation/Observed.h"
#include "Platform/Ui/Canvas.h"
#include "Platform/Ui/Testing/TreeDump.h"

#include <gtest/gtest.h>

#include <numbers>

namespace mirelund::platform::ui {
namespace {

using ui::testing::dumpTree;

// A modifier is kept on the node it is given while that leaves the meaning unchanged; otherwise a
// group is put around it. The exact dump text tells the two apart, since each wrapping shows as an
// extra group line with the view indented below it. Backgrounds do not show in these dumps, so the
// cases with one check only where the nodes split.
TEST(UiNodes, ModifierChainsMeanWhatTheyReadAs) {
    struct Case {
        const char* name;
        Node node;
        const char* dump;
    };
    // Padding 4 then 8 needs two nodes, as the second surrounds the first. Opacity 0.5 twice folds
    // into one node as 0.5 * 0.5 = 0.25, and a later disabled(false) cannot undo an earlier
    // disabled(true).
    Case cases[] = {
        {"padding inside a background: one node", text("a").padding(4).background(Color::named("blue")),
         "text \"a\" padding=4\n"},
        {"a second padding wraps the first", text("a").padding(4).padding(8),
         "group padding=8\n  text \"a\" padding=4\n"},
        {"padding after a frame pads the framed view", text("a").frame(40, std::nullopt).padding(2),
         "group padding=2\n  text \"a\" width=40\n"},
        {"a frame after a background frames the drawn view",
         text("a").background(Color::named("blue")).frame(std::nullopt, 20), "group height=20\n  text \"a\"\n"},
        {"the explicit id stays outermost", text("a").id("row").padding(1).padding(2),
         "group id=\"row\" padding=2\n  text \"a\" padding=1\n"},
        {"opacities multiply and disabling sticks",
         button("Go", [] {}).opacity(0.5).opacity(0.5).disabled(true).disabled(false),
         "button opacity=0.25 disabled\n  text \"Go\"\n"},
        {"a stack with its settings",
         vstack(HorizontalAlignment::leading, 6,
                {text("x").font(Font{TextStyle::headline}).fontWeight(FontWeight::semibold), spacer(4)})
             .help("Tip"),
         "vstack alignment=leading spacing=6 help=\"Tip\"\n  text \"x\" font=headline weight=semibold\n  spacer "
         "minLength=4\n"},
        {"a view layer is part of the tree", text("a").overlay(symbol("star"), Alignment::topLeading()),
         "text \"a\"\n  overlay:\n    symbol \"star\"\n"},
        {"the control size is set for what is below",
         hstack({button("Go", [] {})})
             .controlSize(ControlSize::small)
             .keyboardShortcut(KeyboardShortcut::defaultAction()),
         "hstack shortcut=return controlSize=small\n  button\n    text \"Go\"\n"},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(dumpTree(c.node), c.dump);
    }
}

TEST(UiNodes, ATypedPickerChoosesAmongItsValues) {
    enum class Tint { blue, pink, mint };
    UiHarness ui;
    Observed<Tint> tint{Tint::pink};
    ui.show(picker<Tint>("Tint", Binding<Tint>::to(tint),
                         {{Tint::blue, text("Blue")}, {Tint::pink, text("Pink")}, {Tint::mint, text("Mint")}})
                .pickerStyle(PickerStyle::segmented));
    auto d = ui.driver();
    // The picker holds its selection as text, not as the enum: pink gives "1", which is both its
    // place in the list and its enum value.
    EXPECT_EQ(d.node(ui::testing::byText("Tint"))->as<Picker>()->shown, "1");
    ASSERT_TRUE(d.choose(ui::testing::byText("Tint"), "Mint"));
    EXPECT_EQ(tint.get(), Tint::mint);
    // The node is looked up again, so this reads the picker after the choice went through the
    // binding into tint.
    EXPECT_EQ(d.node(ui::testing::byText("Tint"))->as<Picker>()->shown, "2");
}

TEST(UiNodes, TheCanvasRecordsEveryCommandWithTheStateInForce) {
    GraphicsContext g({280, 190});
    Path curve;
    curve.move({0, 0}).curve({10, 10}, {2, 8}, {8, 2}).arc({5, 5}, 5, 0, std::numbers::pi, false).close();
    g.save();
    g.translateBy(10, 20);
    g.scaleBy(2, 2);
    g.setOpacity(0.5);
    g.fill(curve, Color::named("accent"));
    g.restore();
    g.restore(); // unmatched: nothing happens
    g.stroke(curve, HierarchicalStyle::secondary, StrokeStyle{3, LineCap::round, LineJoin::bevel});
    g.draw("Focus", {140, 95}, Font{TextStyle::caption});
    g.drawSymbol("lock.fill", {{0, 0}, {16, 16}});
    DisplayList list = g.take();

    // Only the four drawing calls leave commands; saving, restoring and changing state leave none.
    // The assertion stops the test before the indexing below could run past the end.
    ASSERT_EQ(list.commands.size(), 4u);
    EXPECT_EQ(list.size, (Size{280, 190}));
    const DrawCommand& fill = list.commands[0];
    // The latest transform applies first: (1, 1) is scaled to (2, 2), then moved to (12, 22). The
    // other order would give (22, 42).
    EXPECT_EQ(fill.transform.apply({1, 1}), (Point{12, 22}));
    EXPECT_EQ(fill.opacity, 0.5);
    // Move, curve, arc and close count as one element each; the arc is not split into curves.
    EXPECT_EQ(std::get<FillCommand>(fill.operation).path.elements().size(), 4u);
    const DrawCommand& stroke = list.commands[1];
    // The restore brought back both the transform and the opacity from before the save.
    EXPECT_EQ(stroke.transform, Transform{});
    EXPECT_EQ(stroke.opacity, 1);
    EXPECT_EQ(std::get<StrokeCommand>(stroke.operation).stroke.lineCap, LineCap::round);
    EXPECT_EQ(std::get<TextCommand>(list.commands[2].operation).text, "Focus");
    EXPECT_EQ(std::get<SymbolCommand>(list.commands[3].operation).systemName, "lock.fill");

    GraphicsContext turned({10, 10});
    turned.rotate(std::numbers::pi / 2);
    turned.fill(Path().move({1, 0}), Color::clear());
    // A quarter turn takes (1, 0) to (0, 1). Pi / 2 is rounded in floating point, hence the
    // tolerance in the checks.
    Point moved = turned.displayList().commands[0].transform.apply({1, 0});
    EXPECT_NEAR(moved.x, 0, 1e-12);
    EXPECT_NEAR(moved.y, 1, 1e-12);
}

// Counts its copies, and not its moves, from inside a button's action.
struct CopiedActionCounter {
    // Points at the test's counter, so copies at every depth add to one total; the counter must
    // outlive the action.
    int* copies;
    explicit CopiedActionCounter(int* counted) : copies(counted) {}
    CopiedActionCounter(const CopiedActionCounter& other) : copies(other.copies) { ++*copies; }
    // Declaring the copy constructor suppresses the implicit move, so without this line moves
    // would count as copies. It is noexcept because library code such as a growing vector copies
    // elements whose move may throw.
    CopiedActionCounter(CopiedActionCounter&& other) noexcept : copies(other.copies) {}
    void operator()() const {}
};

// The elements of a std::initializer_list are const and can only be copied out, so a braced child
// list built on one would fail the count here.
TEST(UiNodes, BracedChildrenAreMovedInAndChildrenGivenByNameCopied) {
    int copies = 0;
    const auto counted = [&copies] { return button("Go", CopiedActionCounter(&copies)); };
    const Node named = text("kept").padding(2);
    const Node tree =
        vstack(HorizontalAlignment::leading, 4, {group({hstack({counted(), spacer()}).padding(4)}), named, counted()});
    EXPECT_EQ(copies, 0) << "a child given as a temporary is never copied, however deep it sits";
    EXPECT_EQ(dumpTree(named), "text \"kept\" padding=2\n") << "a child given by name is left as it was";
    ASSERT_EQ(tree.children.size(), 3u);
    EXPECT_EQ(dumpTree(tree.children[1]), dumpTree(named));
    // The path runs from the group through the padded hstack to the button: padding 4 stayed on
    // the hstack and added no level between.
    EXPECT_EQ(kindName(tree.children[0].children[0].children[0]), std::string("button"));
}

// The type takes part in the comparison and nothing is converted, so 25 and 25L differ even where
// int and long have the same size. An empty value equals another empty one, but not a held 0.
TEST(UiNodes, AnyValuesAreEqualOnlyForTheSameTypeAndValue) {
    struct Case {
        const char* name;
        AnyValue a, b;
        bool equal;
    };
    const Case cases[] = {
        {"same int", AnyValue(25), AnyValue(25), true},
        {"other int", AnyValue(25), AnyValue(30), false},
        {"same digits, other type", AnyValue(25), AnyValue(std::string("25")), false},
        {"int and long", AnyValue(25), AnyValue(25L), false},
        {"empty and empty", AnyValue(), AnyValue(), true},
        {"empty and a value", AnyValue(), AnyValue(0), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.a == c.b, c.equal);
    }
}

} // namespace
} // namespace mirelund::platform::ui
