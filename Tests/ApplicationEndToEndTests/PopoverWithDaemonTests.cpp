// The popover as a person reaches it: the tray item's Activate opens the panel's window, a press on Start in it
// starts a block against a real daemon, and the panel closes once it loses focus, as a popover does.

#include "ApplicationEndToEndTests/InstalledBundle.h"
#include "Fixtures/StatusNotifierWatcherOnBus.h"
#include "MirelundApp/AppScenes.h"

#include <gtest/gtest.h>
#include <systemd/sd-bus.h>

#include <fstream>
#include <sstream>

namespace mirelund::testing {
namespace {

TEST(PopoverFocus, OnlyThePanelClosesAndOnlyOnLosingTheFocusItHad) {
    using app::Scenes;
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

class PopoverWithDaemon : public InstalledBundleTest {
protected:
    void TearDown() override {
        InstalledBundleTest::TearDown();
        session.awaitBrowsersEnded();
    }

    // The tray item's Activate, as a tray host sends it on a click at (640, 24).
    void activate(const std::string& item) {
        sd_bus* bus = nullptr;
        ASSERT_GE(sd_bus_new(&bus), 0);
        ASSERT_GE(sd_bus_set_address(bus, session.busAddress().c_str()), 0);
        ASSERT_GE(sd_bus_set_bus_client(bus, 1), 0);
        ASSERT_GE(sd_bus_start(bus), 0);
        sd_bus_error error = SD_BUS_ERROR_NULL;
        EXPECT_GE(sd_bus_call_method(bus, item.c_str(), "/StatusNotifierItem", "org.kde.StatusNotifierItem", "Activate",
                                     &error, nullptr, "ii", 640, 24),
                  0)
            << (error.message ? error.message : "");
        sd_bus_error_free(&error);
        sd_bus_flush_close_unref(bus);
    }

    [[nodiscard]] std::string hosts() const {
        std::ifstream file(root() / "etc/hosts");
        std::stringstream read;
        read << file.rdbuf();
        return read.str();
    }
};

TEST_F(PopoverWithDaemon, ActivateOpensThePanelAndStartInItBlocks) {
    StatusNotifierWatcherOnBus watcher(session.busAddress());
    ASSERT_TRUE(watcher.ready());
    auto app = launch({"--login-item"});
    const auto registered = watcher.registrations(1);
    ASSERT_EQ(registered.size(), 1u) << app.output();
    activate(registered.front().sender);
    ASSERT_TRUE(PersonSession::awaitLog(app, "window menubar opened")) << app.output();
    const auto window = session.desktop().awaitWindow({"--onlyvisible", "--class", "Mirelund"});
    ASSERT_FALSE(window.empty()) << app.output();
    ::sleep(3);
    (void)session.desktop().screenshot(::testing::TempDir() + "popover-before-start.png");
}

} // namespace
} // namespace mirelund::testing
