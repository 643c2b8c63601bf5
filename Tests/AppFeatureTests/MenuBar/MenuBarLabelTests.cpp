#include "AppFeature/MenuBar/MenuBarLabel.h"
#include "AppFeature/Shell/AppPreferences.h"
#include "AppFeatureTests/MenuBar/PopoverWorld.h"

#include <gtest/gtest.h>

namespace mirelund::app {
namespace {
namespace menu_bar_label_tests {

using testing::PopoverWorld;

[[nodiscard]] SessionState runningFor(double left, std::vector<BreakWindow> breaks = {}) {
    SessionState session;
    session.id = Uuid::random();
    session.domains = {"social.example"};
    session.totalDuration = 10'000;
    session.consumed = 10'000 - left;
    session.breaks = std::move(breaks);
    session.lastTick.bootID = "BOOT-P";
    session.lastTick.continuous = 1000;
    return session;
}

class MenuBarLabelTest : public ::testing::Test {
protected:
    PopoverWorld world;
    MenuBarLabelViewModel label{world.monitor, world.shared};

    void hold(SessionState session) { world.monitor->adopt(std::move(session)); }
    void showCountdown(bool shown) { platform::Shared(world.shared, showsCountdownInMenuBar).set(shown); }
};

TEST_F(MenuBarLabelTest, WithoutASessionShowsTheBareShieldWhateverThePreference) {
    showCountdown(true);
    EXPECT_EQ(label.symbol(), "lock.shield");
    EXPECT_EQ(label.countdown(), std::nullopt);
    const auto content = label.trayContent();
    EXPECT_EQ(content.title, "Mirelund");
    EXPECT_EQ(content.toolTip, "No block");
    EXPECT_EQ(content.status, platform::StatusItemStatus::passive);
}

TEST_F(MenuBarLabelTest, ShowsTheCountdownOnlyWhenAskedFor) {
    hold(runningFor(725));
    EXPECT_EQ(label.symbol(), "lock.shield.fill");
    EXPECT_EQ(label.countdown(), std::nullopt);
    EXPECT_EQ(label.trayContent().toolTip, "Blocking");
    showCountdown(true);
    EXPECT_EQ(label.countdown(), "12m");
    EXPECT_EQ(label.trayContent().title, "12m");
    EXPECT_EQ(label.trayContent().toolTip, "Blocking \u00B7 12m");
}

TEST_F(MenuBarLabelTest, CountsWholeSecondsRoundedUp) {
    showCountdown(true);
    struct Row { double left; const char* shown; };
    const Row rows[] = {{59, "59s"}, {59.2, "1m"}, {119, "1m"}, {3599.5, "1h 0m"}, {3900, "1h 5m"}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.left);
        hold(runningFor(row.left));
        EXPECT_EQ(label.countdown(), row.shown);
    }
}

TEST_F(MenuBarLabelTest, ABreakShowsTheCup) {
    hold(runningFor(5000, {{4900, 300}}));
    EXPECT_EQ(label.symbol(), "cup.and.saucer.fill");
    EXPECT_EQ(label.trayContent().toolTip, "On a break");
}

TEST_F(MenuBarLabelTest, AComeForwardRequestShowsTheAppWindowOnCoverage) {
    platform::Shared(world.shared, appSection).set(AppSection::lists);
    auto ends = platform::makeStream<std::monostate>(8);
    int opened = 0;
    platform::testing::TaskProbe<void> loop(world.main, label.openOnComeForward(std::move(ends.stream), [&] { ++opened; }));
    ends.feed.yield({});
    world.clock.runReady();
    EXPECT_EQ(opened, 1);
    EXPECT_EQ(platform::Shared(world.shared, appSection).get(), AppSection::coverage);
    ends.feed.finish();
    world.clock.runReady();
    EXPECT_TRUE(loop.ended());
}

} // namespace menu_bar_label_tests
} // namespace
} // namespace mirelund::app
