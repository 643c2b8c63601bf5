// The tray item as a person sees it on a real desktop panel: Debian's xfce4-panel with its status-notifier
// tray, beside the installed application and a real daemon. The item is there with no session, while a block
// runs and on a break, and the panel draws a different picture for each; a click on it opens the popover beside it.

#include "ApplicationEndToEndTests/InstalledBundle.h"
#include "Fixtures/StatusNotifierWatcherOnBus.h"
#include "MirelundCore/SessionState.h"

#include <gtest/gtest.h>
#include <systemd/sd-bus.h>

#include <sys/stat.h>

#include <algorithm>
#include <functional>
#include <regex>
#include <string>

namespace mirelund::testing {
namespace {

constexpr const char* kPanel = "/usr/bin/xfce4-panel";
constexpr const char* kSettingsDaemon = "/usr/lib/x86_64-linux-gnu/xfce4/xfconf/xfconfd";
constexpr int kPanelHeight = 32;

// One panel along the top of the screen holding the tray alone.
constexpr const char* kPanelSettings = R"(<?xml version="1.0" encoding="UTF-8"?>
<channel name="xfce4-panel" version="1.0">
  <property name="configver" type="int" value="2"/>
  <property name="panels" type="array">
    <value type="int" value="1"/>
    <property name="panel-1" type="empty">
      <property name="position" type="string" value="p=6;x=0;y=0"/>
      <property name="length" type="uint" value="100"/>
      <property name="position-locked" type="bool" value="true"/>
      <property name="size" type="uint" value="32"/>
      <property name="plugin-ids" type="array"><value type="int" value="1"/></property>
    </property>
  </property>
  <property name="plugins" type="empty"><property name="plugin-1" type="string" value="systray"/></property>
</channel>
)";

class TrayOnAPanel : public InstalledBundleTest {
protected:
    void SetUp() override {
        if (::access(kPanel, X_OK) != 0 || ::access(kSettingsDaemon, X_OK) != 0) {
            GTEST_SKIP() << "xfce4-panel is needed (scripts/install-deps installs it)";
        }
        InstalledBundleTest::SetUp();
    }
    void TearDown() override {
        if (app) (void)app->signal(SIGTERM), (void)PersonSession::awaitEnd(*app);
        for (auto* tool : {&panel, &settings}) {
            if (*tool) (void)(*tool)->signal(SIGTERM), (void)PersonSession::awaitEnd(**tool);
        }
        InstalledBundleTest::TearDown();
        session.awaitBrowsersEnded();
    }

    // The panel in the person's session, with settings of its own: it runs the tray's watcher on their bus.
    void startPanel() {
        const auto config = panelHome.path() / ".config";
        const auto channels = config / "xfce4/xfconf/xfce-perchannel-xml";
        fs::create_directories(channels);
        platform::testing::writeFile(channels / "xfce4-panel.xml", kPanelSettings);
        const std::vector<std::string> environment{
            "HOME=" + panelHome.path().string(), "XDG_CONFIG_HOME=" + config.string(),
            "DISPLAY=" + session.desktop().display(), "DBUS_SESSION_BUS_ADDRESS=" + session.busAddress()};
        settings.emplace(spawn(kSettingsDaemon, {}, environment));
        // A panel that finds no settings service lays itself out by the system's defaults: it starts once the
        // service serves this one.
        const auto deadline = std::chrono::steady_clock::now() + PersonSession::kBound;
        for (Outcome asked; asked.out != "systray\n"; ::usleep(100'000)) {
            ASSERT_LT(std::chrono::steady_clock::now(), deadline) << asked.out << settings->output();
            asked = run("/usr/bin/xfconf-query", {"-c", "xfce4-panel", "-p", "/plugins/plugin-1"}, environment);
        }
        panel.emplace(spawn(kPanel, {}, environment));
        ASSERT_FALSE(session.desktop().awaitWindow({"--onlyvisible", "--class", "Xfce4-panel"}).empty())
            << panel->output();
    }

    // Waits, within the bound, until the application's item shows the icon named `name`, as the tray reads it.
    [[nodiscard]] bool awaitIconName(const std::string& name) const {
        sd_bus* bus = nullptr;
        if (sd_bus_new(&bus) < 0) return false;
        bool shown = sd_bus_set_address(bus, session.busAddress().c_str()) >= 0 && sd_bus_set_bus_client(bus, 1) >= 0 &&
                     sd_bus_start(bus) >= 0;
        const auto item = "org.kde.StatusNotifierItem-" + std::to_string(app->pid()) + "-1";
        const auto deadline = std::chrono::steady_clock::now() + PersonSession::kBound;
        for (bool read = false; shown && !read;) {
            char* value = nullptr;
            read = sd_bus_get_property_string(bus, item.c_str(), "/StatusNotifierItem", "org.kde.StatusNotifierItem",
                                              "IconName", nullptr, &value) >= 0 &&
                   value == name;
            std::free(value);
            if (!read && std::chrono::steady_clock::now() >= deadline) shown = false;
            if (!read) ::usleep(100'000);
        }
        sd_bus_flush_close_unref(bus);
        return shown;
    }

    // The panel's pixels, as raw RGB.
    [[nodiscard]] std::string panelPixels() const {
        return session.desktop()
            .run("/usr/bin/import",
                 {"-window", "root", "-crop", "1280x" + std::to_string(kPanelHeight) + "+0+0", "-depth", "8", "rgb:-"})
            .value_or("");
    }
    // The panel's picture once it has settled into one that is none of `seen`: the same on three looks in a row,
    // within the bound; empty when it did not.
    [[nodiscard]] std::string awaitPanelOtherThan(const std::vector<std::string>& seen) const {
        const auto deadline = std::chrono::steady_clock::now() + PersonSession::kBound;
        std::string last;
        for (int same = 0; std::chrono::steady_clock::now() < deadline; ::usleep(100'000)) {
            const auto now = panelPixels();
            same = !now.empty() && now == last ? same + 1 : 0;
            last = now;
            if (same == 2 && std::ranges::find(seen, now) == seen.end()) return now;
        }
        return {};
    }

    // The item's Activate at (x, y), as a tray host calls it.
    void activate(int x, int y) const {
        const auto item = "org.kde.StatusNotifierItem-" + std::to_string(app->pid()) + "-1";
        EXPECT_EQ(activateStatusItem(session.busAddress(), item, x, y), "");
    }
    // Waits, within the bound, until the window's top-left corner is where `wanted` takes it to be.
    [[nodiscard]] bool awaitPlace(const std::string& window, const std::function<bool(int x, int y)>& wanted) const {
        const std::regex position(R"(Position: (-?[0-9]+),(-?[0-9]+))");
        const auto deadline = std::chrono::steady_clock::now() + PersonSession::kBound;
        for (;; ::usleep(100'000)) {
            const auto geometry = session.desktop().run("/usr/bin/xdotool", {"getwindowgeometry", window}).value_or("");
            std::smatch at;
            if (std::regex_search(geometry, at, position) && wanted(std::stoi(at[1]), std::stoi(at[2]))) return true;
            if (std::chrono::steady_clock::now() >= deadline) return false;
        }
    }

    // The daemon started again over `session`, or over none: it finds it as it would after a restart.
    platform::testing::TempRoot panelHome;
    std::optional<platform::Subprocess> settings;
    std::optional<platform::Subprocess> panel;
    std::optional<platform::Subprocess> app;
};

TEST_F(TrayOnAPanel, ThePanelShowsTheItemIdleBlockingAndOnABreak) {
    ASSERT_NO_FATAL_FAILURE(startPanel());
    const auto empty = awaitPanelOtherThan({});
    ASSERT_FALSE(empty.empty());
    (void)session.desktop().screenshot(::testing::TempDir() + "tray-panel-empty.png");

    struct State {
        const char* name;
        std::optional<SessionState> session;
        const char* icon;
    };
    const State states[] = {
        {"idle", std::nullopt, "com.example.mirelund.app-lock-shield"},
        {"blocking", sessionBlockedFor(3'600, 600), "com.example.mirelund.app-lock-shield-fill"},
        {"break", sessionBlockedFor(3'600, 600, {{600, 600}}), "com.example.mirelund.app-cup-and-saucer-fill"},
    };
    std::vector<std::string> drawn{empty};
    for (const auto& state : states) {
        SCOPED_TRACE(state.name);
        ASSERT_NO_FATAL_FAILURE(restartDaemonWith(state.session));
        // As the login item starts it: no window, the tray item alone.
        app.emplace(launch({"--login-item"}));
        ASSERT_TRUE(awaitIconName(state.icon)) << app->output();
        const auto shown = awaitPanelOtherThan(drawn);
        (void)session.desktop().screenshot(::testing::TempDir() + "tray-panel-" + state.name + ".png");
        EXPECT_FALSE(shown.empty()) << "the panel drew the same picture as in an earlier state\n"
                                    << app->output() << panel->output();
        drawn.push_back(shown);
        (void)app->signal(SIGTERM);
        ASSERT_TRUE(PersonSession::awaitEnd(*app)) << app->output();
        app.reset();
        EXPECT_TRUE(awaitPanelOtherThan({shown}) == empty) << "the item left with the application";
    }
}

// A click on the item, where the panel drew it, opens the popover under it as a panel of its own: without the
// window manager's frame, above other windows, with the keyboard, sized to its content so that nothing in it
// scrolls, and with the application's icon. A click in it leaves it open; a click elsewhere closes it.
TEST_F(TrayOnAPanel, AClickOnTheItemOpensThePopoverBesideIt) {
    ASSERT_NO_FATAL_FAILURE(startPanel());
    const auto empty = awaitPanelOtherThan({});
    ASSERT_FALSE(empty.empty());
    app.emplace(launch({"--login-item"}));
    ASSERT_TRUE(awaitIconName("com.example.mirelund.app-lock-shield")) << app->output();
    const auto shown = awaitPanelOtherThan({empty});
    ASSERT_EQ(shown.size(), empty.size());
    // The item is where the picture changed.
    int first = 1280, last = -1;
    for (std::size_t byte = 0; byte < shown.size(); ++byte) {
        if (shown[byte] == empty[byte]) continue;
        const int column = static_cast<int>(byte / 3 % 1280);
        first = std::min(first, column);
        last = std::max(last, column);
    }
    ASSERT_LE(first, last) << "the panel drew no item";
    const int clickX = (first + last) / 2;
    const auto& desktop = session.desktop();
    ASSERT_TRUE(desktop.run("/usr/bin/xdotool",
                            {"mousemove", std::to_string(clickX), std::to_string(kPanelHeight / 2), "click", "1"}));
    ASSERT_TRUE(PersonSession::awaitLog(*app, "window menubar opened")) << app->output();
    const auto popover = desktop.awaitWindow({"--onlyvisible", "--class", "Mirelund"});
    ASSERT_FALSE(popover.empty()) << app->output();

    // Sized to its content as its page measured it, once the page has drawn.
    ASSERT_TRUE(PersonSession::awaitLog(*app, "popover fitted to ")) << app->output();
    std::smatch fitted;
    const auto said = app->output();
    ASSERT_TRUE(std::regex_search(said, fitted, std::regex(R"(popover fitted to ([0-9]+)x([0-9]+))")));
    const auto size = fitted[1].str() + "x" + fitted[2].str();
    EXPECT_NE(size, "360x520") << "the size it opened at";
    const auto property = [&](const char* name) {
        return desktop.run("/usr/bin/xprop", {"-id", popover, name}).value_or("");
    };
    // The window manager takes the requests a moment after they are made.
    const auto deadline = std::chrono::steady_clock::now() + PersonSession::kBound;
    std::string geometry, hints, state, extents, active;
    for (;; ::usleep(100'000)) {
        geometry = desktop.run("/usr/bin/xdotool", {"getwindowgeometry", popover}).value_or("");
        hints = property("_MOTIF_WM_HINTS");
        state = property("_NET_WM_STATE");
        extents = property("_NET_FRAME_EXTENTS");
        active = desktop.run("/usr/bin/xdotool", {"getactivewindow"}).value_or("");
        const bool settled = geometry.contains("Geometry: " + size) && hints.contains("0x2, 0x0") &&
                             state.contains("_NET_WM_STATE_ABOVE") && extents.contains("= 0, 0, 0, 0") &&
                             active == popover + "\n";
        if (settled || std::chrono::steady_clock::now() >= deadline) break;
    }
    EXPECT_TRUE(geometry.contains("Geometry: " + size)) << geometry << app->output();
    EXPECT_TRUE(hints.contains("0x2, 0x0")) << "no decorations: " << hints;
    EXPECT_TRUE(extents.contains("= 0, 0, 0, 0")) << "no frame: " << extents;
    EXPECT_TRUE(state.contains("_NET_WM_STATE_ABOVE")) << state;
    EXPECT_TRUE(state.contains("_NET_WM_STATE_SKIP_TASKBAR")) << state;
    EXPECT_EQ(active, popover + "\n") << "the popover has the keyboard";
    std::smatch at;
    ASSERT_TRUE(std::regex_search(geometry, at, std::regex(R"(Position: (-?[0-9]+),(-?[0-9]+))"))) << geometry;
    const int x = std::stoi(at[1]), y = std::stoi(at[2]), width = std::stoi(fitted[1]), height = std::stoi(fitted[2]);
    EXPECT_LE(x, clickX);
    EXPECT_GE(x + width, clickX) << "the popover spans the click";
    EXPECT_GE(x, 0);
    EXPECT_LE(x + width, 1280) << "on the screen";
    EXPECT_GE(y, kPanelHeight) << "under the panel: " << geometry << app->output();
    EXPECT_LT(y, 200) << "under the panel: " << geometry;
    EXPECT_LE(y + height, 800) << "on the screen";
    std::string icon;
    while (!icon.contains("Icon (") && std::chrono::steady_clock::now() < deadline) {
        icon = desktop.run("/usr/bin/xprop", {"-id", popover, "-notype", "_NET_WM_ICON"}).value_or("");
        ::usleep(100'000);
    }
    EXPECT_TRUE(icon.contains("Icon (")) << icon.substr(0, 200);
    (void)desktop.screenshotDrawn(popover, ::testing::TempDir() + "tray-popover.png");
    (void)desktop.screenshot(::testing::TempDir() + "tray-popover-on-the-desktop.png");

    // Nothing in it scrolls: the wheel over its header, and a click there, leave its picture as it was, and it
    // stays open.
    const auto picture = [&] {
        return desktop.run("/usr/bin/import", {"-window", popover, "-depth", "8", "rgb:-"}).value_or("");
    };
    ASSERT_TRUE(desktop.run("/usr/bin/xdotool", {"mousemove", "--window", popover, "12", "12"}));
    const auto before = picture();
    ASSERT_TRUE(desktop.run("/usr/bin/xdotool", {"click", "--repeat", "5", "5", "click", "1"}));
    const auto watched = std::chrono::steady_clock::now() + std::chrono::seconds(1);
    std::string after = picture();
    while (after == before && std::chrono::steady_clock::now() < watched) after = picture();
    EXPECT_FALSE(before.empty());
    EXPECT_TRUE(after == before) << "the popover's content moved under the wheel";
    EXPECT_FALSE(app->output().contains("window menubar lost focus")) << app->output();

    // A click on the desktop beside it takes the focus away: it closes.
    ASSERT_TRUE(desktop.run("/usr/bin/xdotool", {"mousemove", "1200", "700", "click", "1"}));
    EXPECT_TRUE(PersonSession::awaitLog(*app, "window menubar lost focus")) << app->output();
    EXPECT_TRUE(PersonSession::awaitLog(*app, "window menubar closed")) << app->output();
}

// A tray that gives no point (Activate(0, 0)): the popover opens in the corner of the pointer's screen nearest
// the pointer, below the panel that holds it.
TEST_F(TrayOnAPanel, AnActivateWithoutAPointOpensThePopoverInThePointersCorner) {
    ASSERT_NO_FATAL_FAILURE(startPanel());
    app.emplace(launch({"--login-item"}));
    ASSERT_TRUE(awaitIconName("com.example.mirelund.app-lock-shield")) << app->output();
    const auto& desktop = session.desktop();
    ASSERT_TRUE(desktop.run("/usr/bin/xdotool", {"mousemove", "1270", std::to_string(kPanelHeight / 2)}));
    ASSERT_NO_FATAL_FAILURE(activate(0, 0));
    ASSERT_TRUE(PersonSession::awaitLog(*app, "popover fitted to ")) << app->output();
    const auto popover = desktop.awaitWindow({"--onlyvisible", "--class", "Mirelund"});
    ASSERT_FALSE(popover.empty()) << app->output();
    std::smatch fitted;
    const auto said = app->output();
    ASSERT_TRUE(std::regex_search(said, fitted, std::regex(R"(popover fitted to ([0-9]+)x([0-9]+))")));
    const int width = std::stoi(fitted[1]);
    // Flush with the screen's right edge, just under the panel (whose strut may hold a pixel of border too).
    const auto underThePanel = [](int y) { return y >= kPanelHeight && y < kPanelHeight + 8; };
    EXPECT_TRUE(awaitPlace(popover, [&](int x, int y) { return x + width == 1280 && underThePanel(y); }))
        << app->output();
    (void)desktop.screenshot(::testing::TempDir() + "tray-popover-without-a-point.png");
    // Asked for again, open as it is, beside a point at the panel's left end: it comes there.
    ASSERT_NO_FATAL_FAILURE(activate(20, 16));
    EXPECT_TRUE(awaitPlace(popover, [&](int x, int y) { return x == 0 && underThePanel(y); })) << app->output();
    EXPECT_FALSE(app->output().contains("window menubar closed")) << app->output();
}

} // namespace
} // namespace mirelund::testing
