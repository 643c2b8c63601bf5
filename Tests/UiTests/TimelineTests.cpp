// Frame-driven content and one-shot symbol effects, on the virtual clock.

#include "Platform/Ui/Testing/UiHarness.h"

#include "Platform/Observation/Observed.h"

#include <gtest/gtest.h>

#include <string>

namespace mirelund::platform::ui {
namespace {

using ui::testing::byText;

// The test views write their frame's date into the label's opacity, so reading the opacity gives
// back the date last drawn. It is -1 when the label is not in the tree or has no opacity, a value
// no expected date takes, so a missing frame cannot pass for date 0.
double timelineDate(UiHarness& ui) {
    const Node* label = ui.driver().node(byText("frame"));
    return label ? label->modifiers.opacity.value_or(-1) : -1;
}

TEST(UiTimeline, DrawsEachFrameFromItsDateOnlyWhileVisible) {
    UiHarness ui;
    int frames = 0;
    ui.show(animationTimeline([&](double date) {
        ++frames;
        return text("frame").opacity(date); // the date, carried where a test can read it
    }));
    EXPECT_EQ(timelineDate(ui), 0);

    // Showing the view has already drawn, so the count restarts here and the 60 below belongs to
    // this one second alone.
    frames = 0;
    ui.advance(1);
    EXPECT_EQ(frames, 60) << "one frame per sixtieth of a second";
    EXPECT_NEAR(timelineDate(ui), 1, 1.0 / 60);

    ui.host->setVisible(false);
    ui.advance(1); // the frame already asked for is the last
    frames = 0;
    ui.advance(5);
    EXPECT_EQ(frames, 0);
    EXPECT_TRUE(ui.clock.pendingTimers().empty());

    ui.host->setVisible(true);
    ui.clock.runReady();
    // The dates add up across the hidden time: 1 s visible, then 1 s and 5 s hidden, make 7,
    // though nothing was drawn in the last five.
    EXPECT_NEAR(timelineDate(ui), 7, 1e-9) << "a visible scene draws the present at once";
    ui.advance(0.5);
    EXPECT_GE(frames, 30);
}

TEST(UiTimeline, TakesTheDateAndFrameRateFromTheHostsClock) {
    platform::testing::ManualClock clock;
    auto main = clock.makeQueue("main");
    TaskQueue tasks(*main);
    auto sink = std::make_shared<platform::testing::CaptureLogSink>();
    int frames = 0;
    // The first function is the host's time, the second the date handed to content, and the last
    // value the time between frames.
    ViewHost::Clock hostClock{[&] { return clock.now(); }, [&] { return 800'000'000 + clock.now().count() / 1e9; },
                              std::chrono::milliseconds(100)};
    ViewHost host(*main, tasks, hostClock, Logger(sink, "com.example.mirelund.app", "ui"), {},
                  animationTimeline([&](double date) {
                      ++frames;
                      return text("frame").opacity(date);
                  }));
    host.start();
    clock.advance(std::chrono::seconds(1));
    // One frame at the start and one at each 100 ms step up to 1 s make 11.
    EXPECT_EQ(frames, 11);
    ui::testing::ViewDriver driver(host, [&] { clock.runReady(); });
    EXPECT_DOUBLE_EQ(*driver.node(byText("frame"))->modifiers.opacity, 800'000'001);
}

TEST(UiSymbolEffect, PlaysOnceForEachChangeOfItsValue) {
    UiHarness ui;
    Observed<int> arrivals{0};
    ui.show(geometryReader(
        [&](Size) { return symbol("arrow.down.circle.fill").symbolEffect(SymbolEffect::bounce, arrivals.get()); }));
    // The node is looked up again on each call, because a render can replace it, and the effect is
    // returned as a copy.
    auto effect = [&] {
        return *ui.driver().node(ui::testing::byIdentity(ui.host->identities().back()))->modifiers.symbolEffect;
    };
    EXPECT_EQ(effect().plays, 0) << "the first render plays nothing";
    EXPECT_FALSE(effect().playing);

    arrivals.set(1);
    ui.clock.runReady();
    EXPECT_EQ(effect().plays, 1);
    EXPECT_TRUE(effect().playing);
    ui.advance(duration(SymbolEffect::bounce)); // the host commits the effect's end by itself
    EXPECT_FALSE(effect().playing);

    arrivals.set(1); // the same value: nothing to play
    ui.clock.runReady();
    EXPECT_EQ(effect().plays, 1);
    arrivals.set(2);
    ui.clock.runReady();
    EXPECT_EQ(effect().plays, 2);
    EXPECT_TRUE(effect().playing);
}

} // namespace
} // namespace mirelund::platform::ui
