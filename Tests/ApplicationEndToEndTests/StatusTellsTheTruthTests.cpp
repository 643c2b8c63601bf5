// What the application says of the session, the background component and the filter, read as a person reads it
// after each has changed under it: a session that ended, a daemon that exited, filtering turned on from outside.

#include "ApplicationEndToEndTests/InstalledBundle.h"
#include "ApplicationEndToEndTests/PageAsPerson.h"
#include "ApplicationEndToEndTests/PageInputs.h"
#include "Fixtures/StatusNotifierWatcherOnBus.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace mirelund::testing {
namespace {

// Whether the scene offers an input whose label starts with `label`.
[[nodiscard]] bool findInputIn(const std::string& scene, const std::string& label) {
    for (const auto& input : inputsOf(scene)) {
        if (input.enabled && input.label.starts_with(label)) return true;
    }
    return false;
}

class StatusTellsTheTruth : public InstalledBundleTest {
protected:
    void TearDown() override {
        InstalledBundleTest::TearDown();
        session.awaitBrowsersEnded();
    }

    // Waits, within the bound, until the page shows what `until` looks for.
    [[nodiscard]] static bool awaitScene(PersonsPage& page, const PageShows& until) {
        const auto deadline = std::chrono::steady_clock::now() + PersonSession::kBound;
        while (!until(page.look())) {
            if (std::chrono::steady_clock::now() >= deadline) return false;
            ::usleep(50'000);
        }
        return true;
    }
    // Presses the input whose label starts with `label`, once the page offers it.
    [[nodiscard]] static bool press(PersonsPage& page, const std::string& label) {
        std::optional<PageInput> found;
        const auto offered = awaitScene(page, [&](const std::string& scene) {
            for (auto& input : inputsOf(scene)) {
                if (!found && input.enabled && input.label.starts_with(label)) found = input;
            }
            return found.has_value();
        });
        if (offered) (void)page.send(found->messages);
        return offered;
    }
};

// The popover opened after a session ended says the component runs, not that it blocks without a countdown,
// even with the app window open all along, so that opening the popover is no new activation.
TEST_F(StatusTellsTheTruth, ThePopoverAfterASessionEndedSaysTheComponentRuns) {
    ASSERT_NO_FATAL_FAILURE(restartDaemonWith(sessionBlockedFor(600, 600 - 12)));
    StatusNotifierWatcherOnBus tray(session.busAddress());
    ASSERT_TRUE(tray.ready());
    auto app = launch();
    ASSERT_TRUE(PersonSession::awaitLog(app, "window settings opened")) << app.output();
    PersonsPage window(scenePage("settings"));
    ASSERT_TRUE(awaitScene(window, shows("Blocking"))) << wordsOf(window.look()) << app.output();

    ASSERT_TRUE(PersonSession::awaitLog(*daemon, "ended at tick")) << daemon->output();
    ASSERT_TRUE(awaitScene(window, [](const std::string& scene) { return !scene.contains("Blocking"); }))
        << "the app window saw the session end\n"
        << wordsOf(window.look());
    const auto items = tray.registrations(1);
    ASSERT_EQ(items.size(), 1u) << app.output();
    ASSERT_EQ(tray.activate(items.back(), 640, 24), "");
    ASSERT_TRUE(PersonSession::awaitLog(app, "window menubar opened")) << app.output();
    PersonsPage popover(scenePage("menubar"));
    EXPECT_TRUE(awaitScene(popover, shows("Background component running"))) << wordsOf(popover.look());
    EXPECT_FALSE(wordsOf(popover.look()).contains("no countdown")) << wordsOf(popover.look());
    (void)session.desktop().screenshot(::testing::TempDir() + "status-popover-after-session.png");
}

// General shown again after the daemon exited, and the popover opened then, no longer say the component runs.
TEST_F(StatusTellsTheTruth, GeneralAndThePopoverAfterTheDaemonExitedSayItDoesNotRespond) {
    StatusNotifierWatcherOnBus tray(session.busAddress());
    ASSERT_TRUE(tray.ready());
    auto app = launch();
    ASSERT_TRUE(PersonSession::awaitLog(app, "window settings opened")) << app.output();
    PersonsPage window(scenePage("settings"));
    ASSERT_TRUE(press(window, "General")) << wordsOf(window.look());
    ASSERT_TRUE(awaitScene(window, shows("\u00B7 uid"))) << wordsOf(window.look()) << app.output();

    (void)daemon->signal(SIGTERM);
    ASSERT_TRUE(PersonSession::awaitEnd(*daemon));
    // The person looks elsewhere and comes back to General.
    ASSERT_TRUE(press(window, "Now")) << wordsOf(window.look());
    ASSERT_TRUE(awaitScene(window, [](const std::string& scene) { return !scene.contains("Background component"); }));
    ASSERT_TRUE(press(window, "General")) << wordsOf(window.look());
    EXPECT_TRUE(awaitScene(window, shows("Not responding"))) << wordsOf(window.look()) << app.output();
    EXPECT_FALSE(wordsOf(window.look()).contains("\u00B7 uid")) << wordsOf(window.look());
    (void)session.desktop().screenshot(::testing::TempDir() + "status-general-after-daemon.png");

    const auto items = tray.registrations(1);
    ASSERT_EQ(items.size(), 1u) << app.output();
    ASSERT_EQ(tray.activate(items.back(), 640, 24), "");
    ASSERT_TRUE(PersonSession::awaitLog(app, "window menubar opened")) << app.output();
    PersonsPage popover(scenePage("menubar"));
    EXPECT_TRUE(awaitScene(popover, shows("Not responding"))) << wordsOf(popover.look());
    EXPECT_FALSE(wordsOf(popover.look()).contains("Background component running")) << wordsOf(popover.look());
}

// Coverage, with the filter installed and filtering turned on through the services tool, says the filter is on and
// offers to turn it off, and nothing that sets it up, even where systemctl cannot say how its unit stands (here,
// its unit file gone, as a registration that failed on a machine without systemd leaves it).
TEST_F(StatusTellsTheTruth, CoverageWithFilteringTurnedOnSaysItIsOn) {
    auto app = launch();
    ASSERT_TRUE(PersonSession::awaitLog(app, "window settings opened")) << app.output();
    PersonsPage window(scenePage("settings"));
    ASSERT_TRUE(press(window, "Coverage")) << wordsOf(window.look());
    ASSERT_TRUE(awaitScene(window, shows("Not set up"))) << wordsOf(window.look()) << app.output();

    // The filter's program in the bundle, as the install lays it out.
    fs::copy_file(kBundlePrograms / "MirelundFilter", contents() / "MacOS/MirelundFilter");
    const auto services = contents() / "MacOS/mirelund-services";
    const auto activated = run(services, {"activate-filter"}, {"MIRELUND_ROOT=" + root().string()});
    ASSERT_EQ(activated.status, 0) << activated.out;
    std::vector<fs::path> placed;
    for (const auto& unit : fs::recursive_directory_iterator(root() / "etc/systemd/system")) {
        if (unit.path().filename() == "com.example.mirelund.filter.service") placed.push_back(unit.path());
    }
    ASSERT_FALSE(placed.empty());
    for (const auto& unit : placed) fs::remove(unit);
    const auto enabled = run(services, {"enable-filtering"}, {"MIRELUND_ROOT=" + root().string()});
    ASSERT_EQ(enabled.status, 0) << enabled.out;
    // Both changes are heard, however they fall between the pane's reads.
    const auto tellsItIsOn = [](const std::string& scene) {
        return findInputIn(scene, "Turn Off") && !findInputIn(scene, "Cover your browser") &&
               !wordsOf(scene).contains("Not set up");
    };
    EXPECT_TRUE(awaitScene(window, tellsItIsOn)) << wordsOf(window.look()) << app.output();
    (void)session.desktop().screenshot(::testing::TempDir() + "status-coverage-filter-on.png");
}

} // namespace
} // namespace mirelund::testing
