// The first run of the installed application, against a real daemon: a person with an empty home is led from the
// set-up page through the terms and the install to the guided first block, whose start blocks in the root's
// hosts file; and a person who last saw an older version is shown the tour's pages and pages through them.

#include "ApplicationEndToEndTests/InstalledBundle.h"
#include "ApplicationEndToEndTests/PageAsPerson.h"
#include "DesignSystem/TourEntrance.h"
#include "Fixtures/StatusNotifierWatcherOnBus.h"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <regex>
#include <string>

namespace mirelund::testing {
namespace {

using platform::testing::contentsOf;

const fs::path kFirstLaunchShots = MIRELUND_FIRST_LAUNCH_SCREENSHOTS;

class FirstLaunchWithDaemon : public InstalledBundleTest {
protected:
    void SetUp() override {
        InstalledBundleTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        fs::create_directories(kFirstLaunchShots);
    }
    void TearDown() override {
        InstalledBundleTest::TearDown();
        session.awaitBrowsersEnded();
    }

    Outcome services(const std::string& verb) {
        return run(contents() / "MacOS/mirelund-services", {verb}, {"MIRELUND_ROOT=" + root().string()});
    }
    // The window named `title` as the person sees it, `settle` after the page's words came: the browser draws a
    // while after a scene is sent.
    void shoot(const std::string& title, const std::string& name,
               std::chrono::milliseconds settle = std::chrono::milliseconds(600)) {
        const auto window = session.desktop().awaitWindow({"--onlyvisible", "--name", "^" + title + "$"});
        ASSERT_FALSE(window.empty()) << "no window " << title;
        ::usleep(static_cast<useconds_t>(settle.count() * 1000));
        EXPECT_TRUE(session.desktop().screenshotDrawn(window, kFirstLaunchShots / (name + ".png"))) << name;
    }
};

TEST_F(FirstLaunchWithDaemon, AnEmptyHomeIsLedFromTheSetUpPageToARunningFirstBlock) {
    // A new machine: the bundle is in place and root's daemon stands ready, but no one has registered the component.
    ASSERT_EQ(services("unregister").status, 0);
    auto app = launch();
    const auto page = scenePage("settings");
    ASSERT_FALSE(page.empty()) << app.output();

    const std::string install = "Install Background Component";
    const std::string terms = "I accept Mirelund\u2019s Terms and licence";
    const auto setUp = pageAsPerson(page, {}, shows(install));
    ASSERT_TRUE(setUp.contains("Set up Mirelund")) << setUp;
    EXPECT_FALSE(controlEnabled(setUp, install)) << "the install waits for the terms: " << setUp;
    shoot("Mirelund", "set-up");
    const auto ticked =
        pageAsPerson(page, terms, [&](const std::string& scene) { return controlEnabled(scene, install); });
    ASSERT_TRUE(controlEnabled(ticked, install)) << ticked;
    shoot("Mirelund", "set-up-ticked");

    // The administrator's approval, which the application asks of polkit, given here by root: with no agent to
    // ask, the application's own request is refused, and it finds the component registered when it looks again.
    ASSERT_EQ(services("register").status, 0);
    const auto what = pageAsPerson(page, install, shows("What pulls you away?"), std::chrono::seconds(2));
    ASSERT_TRUE(what.contains("What pulls you away?")) << what << app.output();
    shoot("Mirelund", "first-block-what");
    const auto howLong = pageAsPerson(page, "Continue", shows("How long?"));
    ASSERT_TRUE(howLong.contains("How long?")) << howLong;
    const auto chosen = pageAsPerson(page, "15m", shows("15 minutes \u00B7 ends around"));
    ASSERT_TRUE(chosen.contains("15 minutes \u00B7 ends around")) << chosen;
    shoot("Mirelund", "first-block-how-long");
    const auto ready = pageAsPerson(page, "Continue", shows("Ready to start"));
    ASSERT_TRUE(ready.contains("Start blocking")) << ready;
    const auto running = pageAsPerson(page, "Start blocking", shows("It keeps going with this window closed"));
    ASSERT_TRUE(running.contains("It keeps going with this window closed")) << running << app.output();
    shoot("Mirelund", "first-block-running");

    const auto hosts = contentsOf(root() / "etc/hosts");
    EXPECT_TRUE(hosts.contains("# BEGIN MIRELUND")) << hosts;
    const auto left = command({"time-left"});
    EXPECT_EQ(left.status, 0);
    EXPECT_TRUE(std::regex_search(left.out, std::regex("stays blocked until about"))) << left.out;
}

TEST_F(FirstLaunchWithDaemon, APersonWhoSawAnOlderVersionPagesThroughWhatIsNew) {
    const struct {
        std::string installed;
        std::string seen;
        std::vector<std::string> titles;
        // The card's switch that writes the login item, when the last card offers one.
        std::optional<std::string> loginSwitch;
    } upgrades[] = {
        {"2.0", "1.0.7", {"Block apps too", "Mirelund has its own window", "Start from your desktop"}, std::nullopt},
        // The bundle is in the Applications folder and opens at no login yet: the switch is offered.
        {"1.0.7", "1.0.6", {"Mirelund can open at login"}, "Open Mirelund at login"},
    };
    // As the login item starts it on a desktop with a tray: the tour's window is the only one it opens.
    StatusNotifierWatcherOnBus tray(session.busAddress());
    ASSERT_TRUE(tray.ready());
    const auto preferences = home() / ".config/com.example.mirelund.app.json";
    fs::create_directories(preferences.parent_path());
    ::chown(preferences.parent_path().c_str(), PersonSession::kUser, PersonSession::kUser);
    for (const auto& upgrade : upgrades) {
        SCOPED_TRACE(upgrade.installed);
        // The new version installed over a person who last saw the old one's news and set up long ago.
        auto info = contentsOf(contents() / "Info.json");
        info = std::regex_replace(info, std::regex(R"("CFBundleShortVersionString": *"[^"]*")"),
                                  "\"CFBundleShortVersionString\": \"" + upgrade.installed + "\"");
        platform::testing::writeFile(contents() / "Info.json", info);
        platform::testing::writeFile(preferences, "{\"tourDue\": false, \"whatsNewSeen\": \"" + upgrade.seen + "\"}\n");
        ::chown(preferences.c_str(), PersonSession::kUser, PersonSession::kUser);

        auto app = launch({"--login-item"});
        ASSERT_TRUE(PersonSession::awaitLog(app, "window tour opened")) << app.output();
        const auto page = scenePage("tour");
        for (std::size_t card = 0; card < upgrade.titles.size(); ++card) {
            const auto shown = pageAsPerson(page, card == 0 ? std::string() : "Next", shows(upgrade.titles[card]));
            ASSERT_TRUE(shown.contains(upgrade.titles[card])) << card << ": " << shown;
            EXPECT_TRUE(shown.contains("New in " + upgrade.installed)) << shown;
            EXPECT_EQ(controlLabelled(shown, "Got it").empty(), card + 1 < upgrade.titles.size()) << shown;
            // Each card's words fade in after its drawing.
            shoot("What's new in Mirelund", "tour-" + upgrade.installed + "-" + std::to_string(card + 1),
                  std::chrono::milliseconds(static_cast<int>(design::TourEntrance::duration * 1000) + 400));
        }
        if (upgrade.loginSwitch) {
            const auto entry = home() / ".config/autostart/com.example.mirelund.app.desktop";
            const auto switched = pageAsPerson(
                page, *upgrade.loginSwitch, [&](const std::string&) { return fs::exists(entry); },
                std::chrono::seconds(2));
            EXPECT_TRUE(fs::exists(entry)) << switched;
        }
        (void)pageAsPerson(page, "Got it", {});
        EXPECT_TRUE(PersonSession::awaitLog(app, "window tour closed")) << app.output();
        EXPECT_FALSE(app.output().contains("window settings opened")) << app.output();
        EXPECT_TRUE(contentsOf(preferences).contains("\"" + upgrade.installed + "\""))
            << "the news seen is kept: " << contentsOf(preferences);
        (void)app.signal(SIGTERM);
        ASSERT_TRUE(PersonSession::awaitEnd(app)) << app.output();
    }
}

} // namespace
} // namespace mirelund::testing
