// The shared views: the wrapping layout, the set-up section, the disclosure group, the section transition,
// the window flag, fonts and named animations.

#include "Platform/Ui/Testing/UiHarness.h"

#include "DesignSystem/FlowLayout.h"
#include "DesignSystem/Motion.h"
#include "DesignSystem/SectionTransition.h"
#include "DesignSystem/SetupSectionStyle.h"
#include "DesignSystem/TrailingChevronDisclosureStyle.h"
#include "DesignSystem/WindowFont.h"
#include "DesignSystem/WindowLayout.h"

#include <gtest/gtest.h>

#include <numbers>

namespace mirelund::design {
namespace {

using namespace platform::ui;
using platform::Binding;
using platform::ui::testing::byText;

TEST(FlowLayout, WrapsRowsAndSizesThemForAProposal) {
    struct Case {
        const char* name;
        std::vector<Size> items;
        ProposedSize proposal;
        Size size;
        std::vector<Point> places; // within bounds at the origin of the computed size
    };
    // With spacing 8, widths 40 and 52 need 40 + 8 + 52 = 100 and fit; 40 and 53 need 101, so the
    // second item drops to y = 10 + 8 = 18 and the height is 18 + 10 = 28. A proposed width is
    // also the width reported, even with no items. Without one, the width is the sum: 40 + 8 + 53
    // + 8 + 70 = 179. The 300 wide item is held to 100, giving rows at 0, 18 and 40.
    const Case cases[] = {
        {"nothing, no width", {}, {}, {0, 0}, {}},
        {"nothing, a width", {}, {100, std::nullopt}, {100, 0}, {}},
        {"exactly filling the width stays on one row",
         {{40, 10}, {52, 10}},
         {100, std::nullopt},
         {100, 10},
         {{0, 0}, {48, 0}}},
        {"one more point wraps the last item", {{40, 10}, {53, 10}}, {100, std::nullopt}, {100, 28}, {{0, 0}, {0, 18}}},
        {"no width: one row of widths and spacings",
         {{40, 10}, {53, 12}, {70, 5}},
         {},
         {179, 12},
         {{0, 0}, {48, 0}, {109, 0}}},
        {"rows share their top; the next starts under the tallest",
         {{30, 20}, {30, 8}, {90, 6}},
         {100, std::nullopt},
         {100, 34},
         {{0, 0}, {38, 0}, {0, 28}}},
        {"a too-wide item sits alone at the width; the next starts a row",
         {{20, 10}, {300, 14}, {20, 10}},
         {100, std::nullopt},
         {100, 50},
         {{0, 0}, {0, 18}, {0, 40}}},
    };
    const FlowLayout layout(8);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Size size = layout.sizeThatFits(c.proposal, c.items);
        EXPECT_EQ(size, c.size);
        // Placed within the size just computed, so the two methods must agree on where the rows
        // break.
        EXPECT_EQ(layout.placeSubviews(Rect{{0, 0}, size}, c.proposal, c.items), c.places);
    }
}

TEST(FlowLayout, MeasuresATooWideItemAgainAtTheWidth) {
    // A text that wraps: 300 wide alone, two lines of 100 at width 100.
    std::vector<ProposedSize> asked;
    // Records each proposal in the order asked. Only the item at index 1 reacts to a width; the
    // others are 20 by 10 whatever is proposed.
    const FlowLayout::Measure measure = [&](std::size_t index, ProposedSize proposal) {
        asked.push_back(proposal);
        if (index == 1) return proposal.width ? Size{*proposal.width, 30} : Size{300, 15};
        return Size{20, 10};
    };
    const FlowLayout layout(4);
    EXPECT_EQ(layout.sizeThatFits({100, std::nullopt}, 3, measure), (Size{100, 10 + 4 + 30 + 4 + 10}));
    // Each item is first asked without a width. The middle one answers 300, more than the 100
    // available, so it is asked again at 100 before the last item's turn. The list is compared
    // before placeSubviews runs, since that takes the same measure and could add to it.
    const std::vector<ProposedSize> expected = {{}, {}, {100, std::nullopt}, {}};
    EXPECT_EQ(asked, expected);
    // The places start from the bounds' origin, not from zero: y is 7, then 7 + 10 + 4 = 21, then
    // 21 + 30 + 4 = 55.
    EXPECT_EQ(layout.placeSubviews(Rect{{5, 7}, {100, 58}}, 3, measure),
              (std::vector<Point>{{5, 7}, {5, 21}, {5, 55}}));
}

TEST(SetupSection, TitleFollowsTheWindowFlagInASectionBox) {
    struct Case {
        bool inWindow;
        platform::ui::Font font;
        const char* dumpedFont;
    };
    for (const Case& c :
         {Case{false, platform::ui::Font{TextStyle::caption, std::nullopt, FontWeight::semibold}, "font=caption"},
          Case{true, platform::ui::Font{TextStyle::body, 13, FontWeight::semibold}, "font=body size=13"}}) {
        SCOPED_TRACE(c.inWindow);
        UiHarness ui;
        Node root = setupSection("Block", {text("Lists")});
        // Set only for the window case, so the other case also shows that the flag's default gives
        // the caption font.
        if (c.inWindow) root = std::move(root).environment(usesWindowLayout, true);
        ui.show(std::move(root));
        auto driver = ui.driver();
        const Node* title = driver.node(byText("Block"));
        ASSERT_NE(title, nullptr);
        EXPECT_EQ(title->modifiers.font, c.font);
        EXPECT_EQ(title->modifiers.foregroundStyle, ShapeStyle(HierarchicalStyle::secondary));
        // The dump pins the whole tree as text, so an added child or modifier that it prints fails
        // here too. Between the two cases only the font part differs.
        EXPECT_EQ(driver.dump(), std::string("vstack alignment=leading spacing=6 padding=10 maxWidth=inf\n"
                                             "  background:\n    shape opacity=0.4\n  overlay:\n    shape\n"
                                             "  text \"Block\" ") +
                                     c.dumpedFont + " weight=semibold +header\n  text \"Lists\"\n");
    }
}

TEST(Disclosure, PressTurnsTheChevronAndShowsTheContent) {
    UiHarness ui;
    ui.show(disclosureGroup(text("Advanced"), {text("Hidden setting")}));
    auto driver = ui.driver();
    // Finds the image by its symbol name, walking the tree anew on each call so that no node
    // pointer is kept across a press. Gives null when there is no chevron.
    auto chevron = [&] {
        for (const auto& id : ui.host->identities())
            if (const Node* n = ui.host->find(id); n && n->as<Image>() && n->as<Image>()->systemName == "chevron.right")
                return n;
        return static_cast<const Node*>(nullptr);
    };
    ASSERT_NE(chevron(), nullptr);
    // A rotation that was never set counts as 0, so the closed state may be stored either way.
    EXPECT_EQ(chevron()->modifiers.rotation.value_or(0), 0);
    EXPECT_FALSE(driver.find(byText("Hidden setting")));

    ASSERT_TRUE(driver.press(byText("Advanced")));
    // The rotation is in radians: pi / 2 is a quarter turn.
    EXPECT_DOUBLE_EQ(chevron()->modifiers.rotation.value_or(0), std::numbers::pi / 2);
    EXPECT_TRUE(driver.find(byText("Hidden setting")));

    ASSERT_TRUE(driver.press(byText("Advanced")));
    EXPECT_FALSE(driver.find(byText("Hidden setting")));
}

TEST(Disclosure, AnOutsideBindingHoldsTheState) {
    // Starts as true because a group without a binding starts closed, as the test above shows.
    // Content visible at first can then only come from the binding.
    bool expanded = true;
    UiHarness ui;
    ui.show(disclosureGroup(text("More"), {text("Body")},
                            Binding<bool>([&] { return expanded; }, [&](bool v) { expanded = v; })));
    auto driver = ui.driver();
    EXPECT_TRUE(driver.find(byText("Body")));
    ASSERT_TRUE(driver.press(byText("More")));
    EXPECT_FALSE(expanded);
}

TEST(SectionTransition, EntersRisingUnlessMotionIsReduced) {
    const Transition moving = sectionTransition(false);
    // The offset is where an entering section starts: 6 below its place, as y grows downwards. The
    // removal has no offset, so a section leaves without moving.
    EXPECT_EQ(moving.insertion, (TransitionState{0, {0, 6}, 1}));
    EXPECT_EQ(moving.removal, (TransitionState{0, {}, 1}));
    const Transition still = sectionTransition(true);
    EXPECT_EQ(still, Transition::opacity());
    // The start, a point on the way and the end are sampled, so a movement that begins and ends at
    // zero would show up too.
    for (double progress : {0.0, 0.3, 1.0}) {
        SCOPED_TRACE(progress);
        EXPECT_EQ(still.inserting(progress).offset, Point{});
        EXPECT_EQ(still.removing(progress).offset, Point{});
    }
    // The overload that takes a node must attach the same transition that the plain one returns.
    EXPECT_EQ(sectionTransition(text("a"), true).modifiers.transition, still);
}

TEST(SharedValues, WindowFlagFontsAndAnimations) {
    EXPECT_FALSE(EnvironmentValues{}[usesWindowLayout]);
    struct FontCase {
        const char* name;
        const platform::ui::Font& font;
        double size;
        std::optional<FontWeight> weight;
    };
    const FontCase fonts[] = {
        {"windowText", WindowFont::windowText(), 15, std::nullopt},
        {"windowTitle", WindowFont::windowTitle(), 18, FontWeight::semibold},
        {"windowEmphasis", WindowFont::windowEmphasis(), 15, FontWeight::semibold},
        {"windowNote", WindowFont::windowNote(), 13, std::nullopt},
    };
    for (const FontCase& c : fonts) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.font.size, c.size);
        EXPECT_EQ(c.font.weight, c.weight);
        EXPECT_EQ(c.font.design, FontDesign::standard);
    }
    EXPECT_EQ(Motion::swap(), Animation::easeOut(0.2));
    EXPECT_EQ(Motion::step(), Animation::easeOut(0.25));
    EXPECT_EQ(Motion::digits(), Animation::spring(0.2, 0.85));
    // Compares addresses, not values: both calls must return a reference to one object.
    EXPECT_EQ(&Motion::swap(), &Motion::swap()) << "made once";
}

} // namespace
} // namespace mirelund::design
