/*
 * Checks what the menu bar label derives from the session monitor and the shared preferences:
 * symbol, countdown, tray content and the request to come forward. A case puts a session straight
 * into the monitor, without a daemon read, sets the countdown preference, and then asks the view
 * model. The label exists before either is changed, so its answers have to follow the current
 * state.
 */
#include "AppFeature/MenuBar/MenuBarLabel.h"
#include "AppFeature/Shell/AppPreferences.h"
#include "AppFeatureTests/MenuBar/PopoverWorld.h"

#include <gtest/gtest.h>

namespace mirelund::app {
namespace {
namespace menu_bar_label_tests {

using testing::PopoverWorld;

// Gives a session with `left` seconds to run: 725 left of 10,000 means 9,275 consumed. The last
// tick carries the boot ID and continuous reading that the world's clock shows at its start, so no
// time has passed since then and the remainder stays exactly `left`.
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
    // Declared after `world`, whose monitor and preferences its initialiser uses.
    MenuBarLabelViewModel label{world.monitor, world.shared};

    void hold(SessionState session) { world.monitor->adopt(std::move(session)); }
    void showCountdown(bool shown) { platform::Shared(world.shared, showsCountdownInMenuBar).set(shown); }
};

TEST_F(MenuBarLabelTest, WithoutASessionShowsTheBareShieldWhateverThePreference) {
    showCountdown(true);
    EXPECT_EQ(label.symbol(), "lock.shield");
    EXPECT_EQ(label.countdown(), std::nullopt);
}

TEST_F(MenuBarLabelTest, ShowsTheCountdownOnlyWhenAskedFor) {
    hold(runningFor(725));
    EXPECT_EQ(label.symbol(), "lock.shield.fill");
    EXPECT_EQ(label.countdown(), std::nullopt);
    showCountdown(true);
    EXPECT_EQ(label.countdown(), "12m");
}

TEST_F(MenuBarLabelTest, CountsWholeSecondsRoundedUp) {
    showCountdown(true);
    struct Row {
        double left;
        const char* shown;
    };
    // Seconds are rounded up first, then cut to whole minutes: 59.2 becomes 60 and reads 1m, 119
    // stays at 1m, and 3599.5 becomes 3600, hence 1h 0m.
    const Row rows[] = {{59, "59s"}, {59.2, "1m"}, {119, "1m"}, {3599.5, "1h 0m"}, {3900, "1h 5m"}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.left);
        hold(runningFor(row.left));
        EXPECT_EQ(label.countdown(), row.shown);
    }
}

TEST_F(MenuBarLabelTest, ABreakShowsTheCup) {
    // With 5,000 left, 5,000 are consumed, which lies inside the break from 4,900 to 5,200.
    hold(runningFor(5000, {{4900, 300}}));
    EXPECT_EQ(label.symbol(), "cup.and.saucer.fill");
}

// The tray item stays active in every state, its icon the symbol's own, the countdown its title only when asked
// for, and its tooltip tells the time left either way.
TEST_F(MenuBarLabelTest, TheTrayItemShowsEachStateAndStaysActive) {
    struct Row {
        const char* name;
        std::optional<SessionState> session;
        bool countdown;
        platform::StatusItemContent shown;
    };
    const auto icon = [](const char* name) { return platform::StatusItemIcon{name, {}}; };
    const auto active = platform::StatusItemStatus::active;
    // The break row counts to the end of the break, not of the session: 5,200 minus 5,000 consumed
    // is 200 seconds, shown as 3m.
    const Row rows[] = {
        {"no session",
         std::nullopt,
         true,
         {"Mirelund", "No block", icon("com.example.mirelund.app-lock-shield"), active}},
        {"blocking",
         runningFor(725),
         false,
         {"Mirelund", "Blocking \u00B7 12m", icon("com.example.mirelund.app-lock-shield-fill"), active}},
        {"blocking, countdown",
         runningFor(725),
         true,
         {"12m", "Blocking \u00B7 12m", icon("com.example.mirelund.app-lock-shield-fill"), active}},
        {"break",
         runningFor(5000, {{4900, 300}}),
         true,
         {"3m", "On a break \u00B7 3m", icon("com.example.mirelund.app-cup-and-saucer-fill"), active}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // A world for each row keeps one row's session and preference out of the next.
        PopoverWorld fresh;
        MenuBarLabelViewModel tray{fresh.monitor, fresh.shared};
        platform::Shared(fresh.shared, showsCountdownInMenuBar).set(row.countdown);
        if (row.session) fresh.monitor->adopt(*row.session);
        EXPECT_EQ(tray.trayContent(), row.shown);
    }
}

TEST_F(MenuBarLabelTest, AComeForwardRequestShowsTheAppWindowOnCoverage) {
    // Starts on another section, so that finding coverage later proves a change.
    platform::Shared(world.shared, appSection).set(AppSection::lists);
    auto ends = platform::makeStream<std::monostate>(8);
    int opened = 0;
    platform::testing::TaskProbe<void> loop(world.main,
                                            label.openOnComeForward(std::move(ends.stream), [&] { ++opened; }));
    ends.feed.yield({});
    world.clock.runReady();
    EXPECT_EQ(opened, 1);
    EXPECT_EQ(platform::Shared(world.shared, appSection).get(), AppSection::coverage);
    // Finishing the feed lets the loop return; until then it waits for the next request.
    ends.feed.finish();
    world.clock.runReady();
    EXPECT_TRUE(loop.ended());
}

} // namespace menu_bar_label_tests
} // namespace
} // namespace mirelund::app
