// The popover as a person reaches it: the tray item's Activate opens the panel's window, a press on Start in it
// starts a block against a real daemon, and the panel closes once it loses focus, as a popover does.

#include "ApplicationEndToEndTests/InstalledBundle.h"
#include "Fixtures/StatusNotifierWatcherOnBus.h"
#include "MirelundApp/AppScenes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace mirelund::testing {
namespace {

TEST(PopoverFocus, OnlyThePanelClosesAndOnlyOnLosingTheFocusItHad) {
    namespace Scenes = app::Scenes;
    const struct {
        app::SceneWindow scene;
        bool hadFocus;
        bool active;
        bool closes;
    } cases[] = {
        {Scenes::menuBar, true, false, true},
        {Scenes::menuBar, false, false, false}, // reported inactive before it was ever focused: still opening
        {Scenes::menuBar, true, true, false},
        {Scenes::appWindow, true, false, false},
        {Scenes::tour, true, false, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(app::closesOnFocusLoss(c.scene, c.hadFocus, c.active), c.closes)
            << c.scene.id << " had focus " << c.hadFocus << ", active " << c.active;
    }
}

// The popover is 360 by 520: centred on the click, under a panel at the top, over one at the bottom, and never
// past the edge of the screen that holds the click.
TEST(PopoverPlace, BesideTheClickAndOnItsScreen) {
    const std::vector<platform::ScreenFrame> screens{{0, 0, 1920, 1080}, {1920, 0, 1280, 1024}};
    const struct {
        const char* where;
        platform::WindowPoint click;
        platform::WindowPoint origin;
    } cases[] = {
        {"a panel at the top", {1000, 10}, {820, 10}},
        {"a panel at the bottom", {1000, 1070}, {820, 550}},
        {"the right edge", {1910, 10}, {1560, 10}},
        {"the left edge", {5, 1075}, {0, 555}},
        {"the second screen's right edge", {3190, 1000}, {2840, 480}},
        {"the second screen's left edge", {1925, 5}, {1920, 5}},
        {"no screen known", {5000, 5000}, {4820, 5000}},
    };
    for (const auto& c : cases) EXPECT_EQ(app::popoverOrigin(c.click, screens), c.origin) << c.where;
    EXPECT_EQ(app::popoverOrigin({100, 100}, {}), (platform::WindowPoint{-80, 100})) << "without a display";
}

class PopoverWithDaemon : public InstalledBundleTest {
protected:
    void TearDown() override {
        InstalledBundleTest::TearDown();
        session.awaitBrowsersEnded();
    }

    struct Spot {
        int x;
        int y;
    };
    // Inside the panel's page at its opening size, with the set-up form's defaults, beside the buttons' titles.
    static constexpr Spot kStartSession{30, 388};
    static constexpr Spot kStartBlocking{145, 470};
    static constexpr Spot kHeaderSettings{296, 24};

    void click(const std::string& window, Spot at) {
        ASSERT_TRUE(session.desktop().run("/usr/bin/xdotool", {"mousemove", "--window", window, std::to_string(at.x),
                                                               std::to_string(at.y), "click", "1"}));
    }
    // Waits, within the bound, until the window shows (or no longer shows) the accent of a prominent button at `at`:
    // the page has painted it.
    [[nodiscard]] bool awaitProminentButton(const std::string& window, Spot at, bool shown = true,
                                            std::chrono::seconds bound = PersonSession::kBound) const {
        const auto deadline = std::chrono::steady_clock::now() + bound;
        while (std::chrono::steady_clock::now() < deadline) {
            const auto pixel = session.desktop().run(
                "/usr/bin/import", {"-window", window, "-crop", "1x1+" + std::to_string(at.x) + "+" + std::to_string(at.y),
                                    "-depth", "8", "txt:-"});
            // The pixel's "#RRGGBB" comes after the header's own '#'.
            const auto hash = pixel ? pixel->rfind('#') : std::string::npos;
            if (hash != std::string::npos && hash + 7 <= pixel->size()) {
                const auto channel = [&](int i) {
                    return static_cast<int>(std::strtol(pixel->substr(hash + 1 + 2 * i, 2).c_str(), nullptr, 16));
                };
                const bool accent = channel(2) > 150 && channel(0) < 60;
                if (accent == shown) return true;
            }
        }
        return false;
    }
    // Clicks at `at` until the button at `then` shows, within the bound: a page that has painted may not yet take
    // presses.
    [[nodiscard]] bool press(const std::string& window, Spot at, Spot then) {
        const auto deadline = std::chrono::steady_clock::now() + PersonSession::kBound;
        while (std::chrono::steady_clock::now() < deadline) {
            click(window, at);
            if (awaitProminentButton(window, then, true, std::chrono::seconds(2))) return true;
        }
        return false;
    }
    // Waits, within the bound, for the daemon's block in the root's hosts file.
    [[nodiscard]] bool awaitBlock() {
        const auto deadline = std::chrono::steady_clock::now() + PersonSession::kBound;
        while (!hosts().contains("# BEGIN MIRELUND")) {
            if (std::chrono::steady_clock::now() >= deadline) return false;
            (void)daemon->pump(std::min(deadline, std::chrono::steady_clock::now() + std::chrono::milliseconds(100)));
        }
        return true;
    }

    [[nodiscard]] std::string hosts() const {
        std::ifstream file(root() / "etc/hosts");
        std::stringstream read;
        read << file.rdbuf();
        return read.str();
    }
};

TEST_F(PopoverWithDaemon, ActivateOpensThePanelStartInItBlocksAndItClosesOnLosingFocus) {
    StatusNotifierWatcherOnBus watcher(session.busAddress());
    ASSERT_TRUE(watcher.ready());
    // As the login item starts it: no window of its own, so the panel is the only one.
    auto app = launch({"--login-item"});
    const auto registered = watcher.registrations(1);
    ASSERT_EQ(registered.size(), 1u) << app.output();
    ASSERT_EQ(watcher.activate(registered.front(), 640, 24), "");
    ASSERT_TRUE(PersonSession::awaitLog(app, "window menubar opened")) << app.output();
    const auto window = session.desktop().awaitWindow({"--onlyvisible", "--class", "Mirelund"});
    ASSERT_FALSE(window.empty()) << app.output();

    // The set-up form's "Start session", then the question's "Start blocking", where the panel lays them out.
    ASSERT_TRUE(awaitProminentButton(window, kStartSession)) << app.output();
    (void)session.desktop().screenshot(::testing::TempDir() + "popover-set-up.png");
    ASSERT_TRUE(press(window, kStartSession, kStartBlocking)) << app.output();
    click(window, kStartBlocking);
    ASSERT_TRUE(awaitBlock()) << app.output() << "\n" << daemon->output();
    ASSERT_TRUE(awaitProminentButton(window, kStartBlocking, false)) << "the question gave way to the running session";
    (void)session.desktop().screenshot(::testing::TempDir() + "popover-running.png");

    // The header's button opens the app window, which takes the focus: the panel closes, the app window stays.
    click(window, kHeaderSettings);
    EXPECT_TRUE(PersonSession::awaitLog(app, "window settings opened")) << app.output();
    EXPECT_TRUE(PersonSession::awaitLog(app, "window menubar lost focus")) << app.output();
    EXPECT_TRUE(PersonSession::awaitLog(app, "window menubar closed")) << app.output();
    EXPECT_FALSE(app.output().contains("window settings closed")) << app.output();
    (void)session.desktop().screenshot(::testing::TempDir() + "popover-closed-on-focus-loss.png");
}

} // namespace
} // namespace mirelund::testing
