// Motion as functions of (trigger time, now): curves, keyframe tracks, and what the host shows of transitions
// and keyframe timelines as the virtual clock moves.

#include "Platform/Ui/Testing/UiHarness.h"

#include "Platform/Observation/Observed.h"

#include <gtest/gtest.h>

#include <cmath>

namespace mirelund::platform::ui {
namespace {

using ui::testing::byText;

Seconds at(double seconds) { return Seconds(seconds); }

TEST(UiMotion, CurvesGoFromZeroToOneOverTheirDuration) {
    struct Case {
        const char* name;
        Animation animation;
        double seconds;
        double low, high; // the fraction lies within
    };
    const Case cases[] = {
        {"linear halfway", Animation::linear(0.2), 0.1, 0.5, 0.5},
        {"ease-out is ahead halfway", Animation::easeOut(0.2), 0.1, 0.6, 0.75},
        {"ease-in is behind halfway", Animation::easeIn(0.2), 0.1, 0.25, 0.4},
        {"ease-in-out is symmetric", Animation::easeInOut(1), 0.5, 0.4999, 0.5001},
        {"nothing before the delay", Animation::linear(1).delayed(0.5), 0.4, 0, 0},
        {"the delay shifts the curve", Animation::linear(1).delayed(0.5), 1.0, 0.5, 0.5},
        {"done at the end", Animation::easeOut(0.2), 0.2, 1, 1},
        {"a bouncy spring overshoots", Animation::spring(0.4, 0.5), 0.3, 1.05, 1.3},
        {"a critically damped spring does not", Animation::spring(0.4, 1), 0.3, 0.8, 1},
        {"a spring settles", Animation::spring(0.4, 0.5), 5, 1, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        double f = c.animation.fraction(at(c.seconds));
        EXPECT_GE(f, c.low - 1e-9);
        EXPECT_LE(f, c.high + 1e-9);
    }
}

TEST(UiMotion, KeyframeTracksTakeTheirFirstKeyframeAtOnceAndHoldTheLast) {
    KeyframeTrack<double> track(0);
    track.move(0.4).linear(1, 0.2).cubic(0.5, 0.4).cubic(0.8, 0.4).spring(1, 0.3, 0.3, 1);
    EXPECT_DOUBLE_EQ(track.duration(), 1.3);
    struct Case {
        double seconds;
        double expected;
    };
    const Case cases[] = {
        {0, 0.4},   // the move takes effect at once
        {0.1, 0.7}, // halfway through the linear keyframe
        {0.2, 1},   // its end
        {0.6, 0.5}, // a cubic keyframe is reached exactly
        {1.0, 0.8}, // and so is the next
        {9, 1},     // the last value holds
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.seconds);
        EXPECT_NEAR(track.value(at(c.seconds)), c.expected, 1e-9);
    }
    // A cubic track has no velocity at its ends: it starts flat.
    KeyframeTrack<double> rise(0);
    rise.cubic(1, 1);
    EXPECT_LT(rise.value(at(0.1)), 0.1);
}

TEST(UiMotion, TransitionsInterpolateBetweenTheAbsentStateAndThePlace) {
    Transition rise = Transition::opacity().combined(Transition::offset({0, 6}));
    EXPECT_EQ(rise.inserting(0), (TransitionState{0, {0, 6}, 1}));
    EXPECT_EQ(rise.inserting(0.5), (TransitionState{0.5, {0, 3}, 1}));
    EXPECT_EQ(rise.inserting(1), (TransitionState{1, {0, 0}, 1}));
    Transition fadeOnlyOut = Transition::asymmetric(Transition::offset({0, 6}), Transition::opacity());
    EXPECT_EQ(fadeOnlyOut.removing(1), (TransitionState{0, {0, 0}, 1}));
    EXPECT_EQ(fadeOnlyOut.inserting(0), (TransitionState{1, {0, 6}, 1}));
}

// A section that comes and goes with a fade while its parent animates the change.
struct Sections {
    UiHarness ui;
    Observed<bool> shown{false};

    Sections() {
        ui.show(geometryReader([this](Size) {
            bool s = shown.get();
            return vstack({
                              text("Header"),
                              s ? text("Banner").transition(Transition::opacity()) : empty(),
                              text("Footer"),
                          })
                .animation(Animation::linear(0.2), s);
        }));
    }
    std::optional<Identity> banner() {
        auto found = ui.driver().find(byText("Banner"));
        return found ? std::optional<Identity>(*found) : std::nullopt;
    }
};

TEST(UiMotion, AViewEntersAndLeavesWithItsTransitionOnTheClock) {
    Sections s;
    s.shown.set(true);
    s.ui.clock.runReady();
    auto banner = s.banner();
    ASSERT_TRUE(banner);
    EXPECT_NEAR(s.ui.host->transition(*banner)->state.opacity, 0, 1e-9);
    s.ui.advance(0.1);
    EXPECT_NEAR(s.ui.host->transition(*banner)->state.opacity, 0.5, 1e-9);
    EXPECT_NEAR(*s.ui.host->animationFraction(s.ui.host->identities()[1]), 0.5, 1e-9);
    s.ui.advance(0.1);
    EXPECT_NEAR(s.ui.host->transition(*banner)->state.opacity, 1, 1e-9);

    s.shown.set(false);
    s.ui.clock.runReady();
    // Still shown, at its place, leaving, and taking no input.
    ASSERT_TRUE(s.banner());
    EXPECT_TRUE(s.ui.host->transition(*banner)->leaving);
    EXPECT_EQ(s.ui.host->accepts(*banner).error(), InputError::notShown);
    std::string dump = s.ui.driver().dump();
    EXPECT_LT(dump.find("Header"), dump.find("Banner"));
    EXPECT_LT(dump.find("Banner"), dump.find("Footer"));
    s.ui.advance(0.15);
    EXPECT_NEAR(s.ui.host->transition(*banner)->state.opacity, 0.25, 1e-9);
    // Gone once the animation is done: the host commits by itself then.
    s.ui.advance(0.05);
    EXPECT_FALSE(s.banner());
}

// The application keeps its scenes while no page shows them; a change that animates must not wake it again.
TEST(UiMotion, AHiddenSceneMovesOnlyWhenShownAgain) {
    Sections s;
    s.ui.host->setVisible(false);
    s.shown.set(true);
    s.ui.clock.runReady();
    ASSERT_TRUE(s.banner());
    s.shown.set(false);
    s.ui.clock.runReady();
    EXPECT_TRUE(s.ui.clock.pendingTimers().empty()) << "no commit planned for the end of the motion";

    s.ui.advance(1);
    s.ui.host->setVisible(true);
    s.ui.clock.runReady();
    EXPECT_FALSE(s.banner()) << "shown again, the scene is as the motion left it";
}

TEST(UiMotion, AViewThatComesBackWhileLeavingIsShownOnce) {
    Sections s;
    s.shown.set(true);
    s.ui.advance(1);
    s.shown.set(false);
    s.ui.advance(0.05);
    s.shown.set(true);
    s.ui.clock.runReady();
    EXPECT_EQ(s.ui.driver().findAll(byText("Banner")).size(), 1u);
    EXPECT_FALSE(s.ui.host->transition(*s.banner())->leaving);
}

TEST(UiMotion, AKeyframeTimelineRestartsOnItsTriggerAndEndsOnItsLastFrame) {
    UiHarness ui;
    Observed<int> arrivals{0};
    KeyframeTrack<double> opacity(0);
    opacity.linear(1, 0.4);
    ui.show(geometryReader([&](Size) {
        return keyframeAnimator(arrivals.get(), opacity.duration(),
                                [&](Seconds elapsed) { return text("sheen").opacity(opacity.value(elapsed)); });
    }));
    auto shownOpacity = [&] { return *ui.driver().node(byText("sheen"))->modifiers.opacity; };
    ui.advance(0.1);
    ui.host->commitIfNeeded(); // a frame, as a renderer asks for one
    EXPECT_NEAR(shownOpacity(), 0.25, 1e-9);

    arrivals.set(1); // plays again from the start
    ui.clock.runReady();
    EXPECT_NEAR(shownOpacity(), 0, 1e-9);
    ui.advance(0.4); // the host commits its last frame by itself
    EXPECT_NEAR(shownOpacity(), 1, 1e-9);
    std::size_t commits = ui.host->commitCount();
    ui.advance(10);
    ui.host->commitIfNeeded();
    EXPECT_EQ(ui.host->commitCount(), commits) << "nothing runs once the timeline is done";
}

} // namespace
} // namespace mirelund::platform::ui
