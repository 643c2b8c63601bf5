// The update banner: its layout, its arrival (bounce and sheen) on the virtual clock, and the `announced`
// report as its owner sees it.

#include "Platform/Ui/Testing/UiHarness.h"

#include "DesignSystem/UpdateBanner.h"

#include <gtest/gtest.h>

#include <vector>

namespace mirelund::design {
namespace {

using namespace platform::ui;
using platform::ui::testing::byText;
using BannerAction = UpdateBanner::ViewAction;

// Passing `std::nullopt` for the button or the detail asks for a banner without that part. The
// last string is the help text, which the layout dump shows on the outermost node.
UpdateBanner::ViewState updateWaiting(bool announces, std::optional<std::string> button = "Update",
                                      std::optional<std::string> detail = "Version 2.1 is ready.") {
    return {"Update available", std::move(detail), std::move(button), announces, "Install the new version"};
}

// An owner that shows the banner, records its actions and gives it new view states.
struct BannerOwner {
    // Each owner has its own harness and clock, so two owners share no banner state. The callbacks
    // below capture `this`, so an owner must stay where it was created while its banner is alive.
    UiHarness ui;
    std::vector<BannerAction> actions;

    void show(UpdateBanner::ViewState state, EnvironmentValues environment = {}) {
        ui.show(updateBanner(std::move(state), [this](BannerAction a) { actions.push_back(a); }), environment);
    }
    void update(UpdateBanner::ViewState state) {
        // Replaces the root in the same host instead of showing a new one, so the banner keeps its
        // state, such as how often it has bounced. The ready work then lets it react to the new
        // state before the test looks.
        ui.host->setRoot(updateBanner(std::move(state), [this](BannerAction a) { actions.push_back(a); }));
        ui.clock.runReady();
    }
    template <class Pick>
    const Node* first(Pick pick) const {
        for (const auto& id : ui.host->identities())
            if (const Node* n = ui.host->find(id); n && pick(*n)) return n;
        return nullptr;
    }
    SymbolEffectTrigger bounce() const {
        const Node* symbol = first([](const Node& n) { return n.as<Image>() && n.modifiers.symbolEffect; });
        return symbol ? *symbol->modifiers.symbolEffect : SymbolEffectTrigger{};
    }
    // Where the sheen's brightest line crosses mid-height.
    double sheen() {
        ui.host->commitIfNeeded(); // a frame at this very moment
        // The band is recognised as the shape that takes no hits; the background and border shapes
        // do not match.
        const Node* band = first([](const Node& n) { return n.as<ShapeView>() && !n.modifiers.allowsHitTesting; });
        // The phase runs from -0.4 to 1.4, so -99 cannot be mistaken for a real position and a
        // missing band fails the comparisons.
        if (!band) return -99;
        const auto& gradient = std::get<LinearGradient>(*band->as<ShapeView>()->fill);
        // The gradient runs from its start to its end point, and the mean of their x values is its
        // middle. Points at x = 0 and x = 1 would give 0.5.
        return (gradient.startPoint.x + gradient.endPoint.x) / 2;
    }
};

TEST(UpdateBanner, LaysOutItsRowInASectionBox) {
    BannerOwner owner;
    owner.show(updateWaiting(false));
    // The tree is compared as one string, so nesting, order and spacing all count. The first
    // overlay's hidden shape is the sheen's band, which is present even though this banner
    // announces nothing.
    EXPECT_EQ(owner.ui.driver().dump(), "keyframes help=\"Install the new version\"\n"
                                        "  component\n"
                                        "    overlay:\n"
                                        "      shape maxWidth=inf hidden\n"
                                        "    hstack spacing=10 padding=10 maxWidth=inf\n"
                                        "      background:\n"
                                        "        shape opacity=0.4\n"
                                        "      overlay:\n"
                                        "        shape\n"
                                        "      hstack spacing=10\n"
                                        "        symbol \"arrow.down.circle.fill\" font=title2 hidden\n"
                                        "        vstack alignment=leading spacing=2\n"
                                        "          text \"Update available\" fixedSize font=callout weight=semibold\n"
                                        "          text \"Version 2.1 is ready.\" fixedSize font=caption\n"
                                        "      spacer minLength=0\n"
                                        "      button controlSize=small\n"
                                        "        text \"Update\"\n");
    // What the dump leaves out: colours, the button's style, and texts that wrap but are never cut.
    auto driver = owner.ui.driver();
    const Node* symbol = owner.first([](const Node& n) { return n.as<Image>() != nullptr; });
    EXPECT_EQ(symbol->modifiers.foregroundStyle, ShapeStyle(HierarchicalStyle::tint));
    EXPECT_EQ(driver.node(byText("Version 2.1 is ready."))->modifiers.foregroundStyle,
              ShapeStyle(HierarchicalStyle::secondary));
    for (const char* line : {"Update available", "Version 2.1 is ready."})
        EXPECT_EQ(driver.node(byText(line))->modifiers.fixedSize, (FixedSize{false, true}));
    const Node* button = owner.first([](const Node& n) { return n.as<Button>() != nullptr; });
    EXPECT_EQ(button->modifiers.buttonStyle, ButtonStyle::bordered);
}

TEST(UpdateBanner, AnnouncesAsItsStateAndReduceMotionSay) {
    struct Case {
        const char* name;
        bool announces, reduceMotion;
        int bounces;
        double sheenAfterASecond;
        std::vector<BannerAction> actions;
    };
    // Reduced motion drops the bounce and the sweep but not the report, since the owner still has
    // to learn that the update was shown.
    const Case cases[] = {
        {"not announcing", false, false, 0, -0.4, {}},
        {"announcing", true, false, 1, 1.4, {BannerAction::announced}},
        {"announcing with reduced motion", true, true, 0, -0.4, {BannerAction::announced}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EnvironmentValues environment;
        environment.reduceMotion = c.reduceMotion;
        BannerOwner owner;
        owner.show(updateWaiting(c.announces), environment);
        EXPECT_EQ(owner.bounce().plays, c.bounces);
        EXPECT_EQ(owner.actions, c.actions);
        // 1.2 seconds is just past the sweep's end at 1.1, so a band that moved rests at 1.4 and
        // one that never started is still at -0.4.
        owner.ui.advance(1.2);
        EXPECT_DOUBLE_EQ(owner.sheen(), c.sheenAfterASecond);
        EXPECT_EQ(owner.actions, c.actions) << "reported once";
    }
}

TEST(UpdateBanner, SheenHoldsThenSweepsAcrossInOnePointOneSeconds) {
    struct Case {
        double elapsed;
        double low, high;
    };
    // Both ends of the range lie outside 0 to 1, so the brightest line starts and finishes beyond
    // the banner's edges. At 0.65, midway between 0.2 and 1.1, the phase must be near 0.5; the
    // width of the range leaves room for easing.
    const Case cases[] = {
        {0, -0.4, -0.4}, {0.2, -0.4, -0.4}, {0.65, 0.3, 0.7}, {1.05, 1.3, 1.4}, {1.1, 1.4, 1.4}, {5, 1.4, 1.4},
    };
    BannerOwner owner;
    owner.show(updateWaiting(true));
    double previous = -0.4;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.elapsed);
        // The cases give times since the start, while `advance` takes a step, so the time already
        // passed is subtracted. Going from 0.2 to 0.65 advances by 0.45. The clock counts in
        // nanoseconds.
        owner.ui.advance(c.elapsed - owner.ui.clock.now().count() / 1e9);
        const double phase = owner.sheen();
        EXPECT_GE(phase, c.low - 1e-9);
        EXPECT_LE(phase, c.high + 1e-9);
        EXPECT_GE(phase, previous - 1e-9) << "never turns back";
        previous = phase;
        // The phase computed directly from the elapsed time must agree with what the animated view
        // really shows.
        EXPECT_DOUBLE_EQ(UpdateBanner::sweepPhase(Seconds(c.elapsed)), phase);
    }
}

TEST(UpdateBanner, AnnouncesOncePerTurnOnAndAgainWhenCreatedAnew) {
    BannerOwner owner;
    owner.show(updateWaiting(true));
    ASSERT_EQ(owner.actions, std::vector<BannerAction>{BannerAction::announced});
    owner.update(updateWaiting(false)); // the owner recorded the update as shown
    owner.ui.advance(2);
    // Turning `announces` off neither replays nor rewinds anything: the count stays at 1 and the
    // band stays where the sweep left it.
    EXPECT_EQ(owner.bounce().plays, 1);
    EXPECT_DOUBLE_EQ(owner.sheen(), 1.4) << "nothing visible changes";
    EXPECT_EQ(owner.actions.size(), 1u);

    owner.update(updateWaiting(true));
    // The count goes on from 1 to 2 because this is still the same banner. No time is advanced
    // after the update, so the sheen is read at the very start of its second sweep.
    EXPECT_EQ(owner.bounce().plays, 2);
    EXPECT_TRUE(owner.bounce().playing);
    EXPECT_DOUBLE_EQ(owner.sheen(), -0.4) << "the sweep starts over";
    EXPECT_EQ(owner.actions, (std::vector<BannerAction>{BannerAction::announced, BannerAction::announced}));

    // A new owner means a new banner with no memory of the first, so it announces again and its
    // count begins at 1.
    BannerOwner anew;
    anew.show(updateWaiting(true));
    EXPECT_EQ(anew.bounce().plays, 1);
    EXPECT_EQ(anew.actions, std::vector<BannerAction>{BannerAction::announced});
}

TEST(UpdateBanner, ButtonTakesClicksEvenDuringTheSweep) {
    BannerOwner owner;
    owner.show(updateWaiting(true));
    // Half a second in, the sweep is under way, as it runs from 0.2 to 1.1. The band lies over the
    // row at that time and must not keep the button from working.
    owner.ui.advance(0.5);
    ASSERT_TRUE(owner.ui.driver().press(byText("Update")));
    ASSERT_TRUE(owner.ui.driver().press(byText("Update")));
    // Each press is reported separately, and the announcement stays first because it was sent when
    // the banner appeared.
    EXPECT_EQ(owner.actions, (std::vector<BannerAction>{BannerAction::announced, BannerAction::updateTapped,
                                                        BannerAction::updateTapped}));
}

TEST(UpdateBanner, WithoutButtonOrDetail) {
    BannerOwner owner;
    owner.show(updateWaiting(false, std::nullopt, std::nullopt));
    auto driver = owner.ui.driver();
    EXPECT_TRUE(driver.find(byText("Update available")));
    EXPECT_EQ(owner.first([](const Node& n) { return n.as<Button>() != nullptr; }), nullptr);
    // Searching for any text other than the title also catches an empty detail line or a leftover
    // button label, which a search for the known strings would miss.
    EXPECT_EQ(owner.first([](const Node& n) { return n.as<Text>() && n.as<Text>()->string != "Update available"; }),
              nullptr);
}

TEST(UpdateBanner, AccessibilityReadsTheTextsAsOneElementAndTheButtonApart) {
    BannerOwner owner;
    owner.show(updateWaiting(true));
    const Node* element =
        owner.first([](const Node& n) { return n.modifiers.accessibility.element == AccessibilityChildren::combine; });
    ASSERT_NE(element, nullptr);
    // The label joins title and detail in reading order with a space between them. The button
    // stays outside this element, so it can still be reached on its own.
    EXPECT_EQ(platform::ui::testing::accessibilityLabel(*element), "Update available Version 2.1 is ready.");
    EXPECT_EQ(owner.first([](const Node& n) { return n.as<Image>() != nullptr; })->modifiers.accessibility.hidden,
              true);
    // The icon and the sheen are decoration, so both are hidden from accessibility and add nothing
    // to what is read out.
    const Node* band = owner.first([](const Node& n) { return n.as<ShapeView>() && !n.modifiers.allowsHitTesting; });
    ASSERT_NE(band, nullptr);
    EXPECT_TRUE(band->modifiers.accessibility.hidden);
    EXPECT_EQ(owner.first([](const Node& n) { return !n.modifiers.help.empty(); })->modifiers.help,
              "Install the new version");
}

} // namespace
} // namespace mirelund::design
