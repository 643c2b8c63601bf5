// The popover as a person reaches it: the tray item's Activate opens the panel's window with the keyboard, a
// press on Start in it starts a block against a real daemon, and the panel closes once it loses focus, as a
// popover does; where it stands and how large it is follow from the click, its screens and its content.

#include "ApplicationEndToEndTests/InstalledBundle.h"
#include "ApplicationEndToEndTests/PageAsPerson.h"
#include "Fixtures/StatusNotifierWatcherOnBus.h"
#include "MirelundApp/AppScenes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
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

// Beside the click, centred on it: under a panel at the top, over one at the bottom, never over the panel and
// never past the edge of the screen that holds the click; without a point, in the corner of the pointer's screen
// nearest the pointer, inside the work area there. Sized to the content its page reported, kept to that screen,
// and at its opening size (360 by 520) until the page has reported a plausible size.
TEST(PopoverPlace, BesideTheClickOrInThePointersCornerSizedToItsContent) {
    using platform::ScreenFrame, platform::WindowPoint, platform::WindowSize;
    const std::vector<ScreenFrame> screens{{0, 0, 1920, 1080}, {1920, 0, 1280, 1024}};
    const WindowSize content{320, 585};
    const std::optional<WindowSize> unreported;
    const struct {
        const char* where;
        app::PopoverAnchor anchor;
        std::optional<WindowSize> content;
        std::optional<app::PopoverPlace> place;
    } cases[] = {
        {"a panel at the top, before the page said", {WindowPoint{1000, 10}}, unreported, {{{820, 10}, {360, 520}}}},
        {"a panel at the top", {WindowPoint{1000, 10}}, content, {{{840, 10}, content}}},
        {"a panel at the bottom", {WindowPoint{1000, 1070}}, content, {{{840, 485}, content}}},
        {"the right edge", {WindowPoint{1910, 10}}, content, {{{1600, 10}, content}}},
        {"the left edge", {WindowPoint{5, 1075}}, unreported, {{{0, 555}, {360, 520}}}},
        {"the second screen's right edge", {WindowPoint{3190, 1000}}, unreported, {{{2840, 480}, {360, 520}}}},
        {"the second screen's left edge", {WindowPoint{1925, 5}}, unreported, {{{1920, 5}, {360, 520}}}},
        {"content taller than its screen", {WindowPoint{3000, 10}}, WindowSize{320, 5000}, {{{2840, 0}, {320, 1024}}}},
        {"content wider than its screen", {WindowPoint{3000, 10}}, WindowSize{9000, 300}, {{{1920, 10}, {1280, 300}}}},
        {"a page not yet laid out", {WindowPoint{1000, 10}}, WindowSize{0, 0}, {{{820, 10}, {360, 520}}}},
        {"a sliver of a page", {WindowPoint{1000, 10}}, WindowSize{100, 585}, {{{820, 10}, {360, 520}}}},
        {"a click on a top panel's item",
         {WindowPoint{11, 16}, std::nullopt, ScreenFrame{0, 32, 3200, 1048}},
         content,
         {{{0, 32}, content}}},
        {"a click on a bottom panel's item",
         {WindowPoint{1000, 1060}, std::nullopt, ScreenFrame{0, 0, 3200, 1040}},
         content,
         {{{840, 455}, content}}},
        {"a click on a short screen's panel",
         {WindowPoint{1000, 16}, std::nullopt, ScreenFrame{0, 32, 1920, 400}},
         content,
         {{{840, 32}, {320, 400}}}},
        {"a click on no screen known", {WindowPoint{5000, 5000}}, content, {{{4840, 5000}, content}}},
        {"no point, the pointer at a top panel's right end",
         {WindowPoint{0, 0}, WindowPoint{1900, 15}, ScreenFrame{0, 32, 3200, 1048}},
         content,
         {{{1600, 32}, content}}},
        {"no point, the pointer at a bottom panel's left end",
         {std::nullopt, WindowPoint{10, 1070}, ScreenFrame{0, 0, 3200, 1040}},
         content,
         {{{0, 455}, content}}},
        {"no point, on the second screen without a work area",
         {std::nullopt, WindowPoint{3190, 1010}},
         content,
         {{{2880, 439}, content}}},
        {"no point, a work area apart from the pointer's screen",
         {std::nullopt, WindowPoint{3190, 10}, ScreenFrame{0, 0, 1920, 1040}},
         content,
         {{{2880, 0}, content}}},
        {"no point, the pointer on no screen known", {std::nullopt, WindowPoint{5000, 5000}}, content, std::nullopt},
        {"no point and no pointer", {WindowPoint{0, 0}}, content, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.where);
        const auto place = app::popoverPlace(c.anchor, c.content, screens);
        ASSERT_EQ(place.has_value(), c.place.has_value());
        if (place) {
            EXPECT_EQ(place->origin, c.place->origin) << place->origin.x << "," << place->origin.y;
            EXPECT_EQ(place->size, c.place->size) << place->size.width << "x" << place->size.height;
        }
    }
    const auto withoutDisplay = app::popoverPlace({WindowPoint{100, 100}}, content, {});
    ASSERT_TRUE(withoutDisplay);
    EXPECT_EQ(withoutDisplay->origin, (WindowPoint{-60, 100})) << "without a display, taken as it is";
}

class PopoverWithDaemon : public InstalledBundleTest {
protected:
    void TearDown() override {
        InstalledBundleTest::TearDown();
        session.awaitBrowsersEnded();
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
    // The panel takes the keyboard as it opens, so that the focus it loses later is its own.
    const auto deadline = std::chrono::steady_clock::now() + PersonSession::kBound;
    std::string active;
    while (active != window + "\n" && std::chrono::steady_clock::now() < deadline) {
        active = session.desktop().run("/usr/bin/xdotool", {"getactivewindow"}).value_or("");
        ::usleep(100'000);
    }
    ASSERT_EQ(active, window + "\n") << app.output();

    // The set-up form's "Start session", then the question's "Start blocking", found by what the panel's page
    // shows wherever its content lays them out.
    const auto page = scenePage("menubar");
    ASSERT_TRUE(pageAsPerson(page, "", shows("Start session")).contains("Start session")) << app.output();
    EXPECT_TRUE(PersonSession::awaitLog(app, "popover fitted to ")) << "sized to its content: " << app.output();
    (void)session.desktop().screenshotDrawn(window, ::testing::TempDir() + "popover-set-up.png");
    ASSERT_TRUE(pageAsPerson(page, "Start session", shows("Start blocking"), std::chrono::seconds(2))
                    .contains("Start blocking"))
        << app.output();
    (void)pageAsPerson(page, "Start blocking", {});
    ASSERT_TRUE(awaitBlock()) << app.output() << "\n" << daemon->output();
    ASSERT_FALSE(pageAsPerson(page, "", [](const std::string& scene) { return !scene.contains("Start blocking"); })
                     .contains("Start blocking"))
        << "the question gave way to the running session";
    (void)session.desktop().screenshotDrawn(window, ::testing::TempDir() + "popover-running.png");
    EXPECT_FALSE(app.output().contains("window menubar lost focus")) << "the panel kept the focus: " << app.output();

    // The header's button opens the app window, which takes the focus: the panel closes, the app window stays.
    (void)pageAsPerson(page, "Settings\u2026", {});
    EXPECT_TRUE(PersonSession::awaitLog(app, "window settings opened")) << app.output();
    EXPECT_TRUE(PersonSession::awaitLog(app, "window menubar lost focus")) << app.output();
    EXPECT_TRUE(PersonSession::awaitLog(app, "window menubar closed")) << app.output();
    EXPECT_FALSE(app.output().contains("window settings closed")) << app.output();
    const auto appWindow = session.desktop().awaitWindow({"--onlyvisible", "--class", "Mirelund"});
    (void)session.desktop().screenshotDrawn(appWindow, ::testing::TempDir() + "popover-closed-on-focus-loss.png");
}

} // namespace
} // namespace mirelund::testing
