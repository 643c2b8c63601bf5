// Mirelund as a person starts it, on a desktop of the test's own: its window in Chromium, one instance per
// user, the tray item, and the keeper's look at it over the control socket.

#include "ApplicationEndToEndTests/PersonSession.h"
#include "Fixtures/StatusNotifierWatcherOnBus.h"
#include "Platform/Instance/ControlRequest.h"
#include "Platform/Instance/InstanceClient.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <csignal>

namespace mirelund::testing {
namespace {

using platform::Subprocess;

// Each test starts the real program through `PersonSession` and follows it by its log lines. `app`
// stays empty until `launch`, which the tear-down relies on.
class ApplicationProgramTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!session.skipReason().empty()) GTEST_SKIP() << session.skipReason();
    }
    void TearDown() override {
        // Tear-down also runs after a skipped set-up, when there is no process to signal. The
        // application is ended first, and then the browsers are awaited.
        if (app) {
            (void)app->signal(SIGTERM);
            EXPECT_TRUE(PersonSession::awaitEnd(*app)) << "the application did not quit on SIGTERM";
        }
        session.awaitBrowsersEnded();
    }

    // Returns once the window is reported open. Later log checks count from this first "opened"
    // line.
    void launch() {
        app.emplace(session.launch());
        ASSERT_TRUE(PersonSession::awaitLog(*app, "window settings opened")) << app->output();
    }

    // Whether the instance answers the person's "is it running" with the application's process, as the keeper
    // asks it: from another process of theirs.
    [[nodiscard]] bool answersAsThePerson() const {
        const pid_t child = ::fork();
        if (child == 0) {
            // The group has to change first: once the user id is given up, the process may no
            // longer set its group. `_exit` ends the child without running the test program's own
            // exit work a second time.
            if (::setgid(PersonSession::kUser) != 0 || ::setuid(PersonSession::kUser) != 0) ::_exit(2);
            const auto asked =
                platform::askInstance(session.controlFolder(), {platform::ControlRequest::Kind::isRunning, {}});
            ::_exit(asked && *asked == app->pid() ? 0 : 1);
        }
        int status = 0;
        ::waitpid(child, &status, 0);
        // A child killed by a signal has no exit code and counts as no answer.
        return WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }

    PersonSession session;
    std::optional<Subprocess> app;
};

TEST_F(ApplicationProgramTest, ALaunchShowsTheWindowAndASecondLaunchHandsItsRequestOver) {
    launch();
    EXPECT_FALSE(session.desktop().awaitWindow({"--onlyvisible", "--class", "Mirelund"}).empty());
    EXPECT_TRUE(PersonSession::awaitLog(*app, "No tray host on the session bus")) << app->output();
    EXPECT_TRUE(answersAsThePerson()) << "the keeper's question";
    EXPECT_FALSE(platform::askInstance(session.controlFolder(), {platform::ControlRequest::Kind::isRunning, {}}))
        << "another user (root) is not answered";

    auto second = session.launch();
    EXPECT_EQ(PersonSession::awaitEnd(second), platform::Termination{}) << second.output();
    EXPECT_TRUE(PersonSession::awaitLog(*app, "window settings came forward")) << app->output();
    EXPECT_FALSE(app->output().contains("window settings closed"));

    // The first hand-over already logged "came forward", so the check below asks for a second
    // occurrence; a single one would be satisfied by the old line.
    auto linked = session.launch({"mirelund://now"});
    EXPECT_EQ(PersonSession::awaitEnd(linked), platform::Termination{}) << linked.output();
    EXPECT_TRUE(PersonSession::awaitLog(*app, "window settings came forward", 2))
        << "the widget starter takes the \"now\" link as a request for the app window\n"
        << app->output();
    (void)session.desktop().screenshot(::testing::TempDir() + "application-window.png");
}

TEST_F(ApplicationProgramTest, ClosingTheWindowEndsItsSceneAndAReopenShowsItAgain) {
    launch();
    const auto window = session.desktop().awaitWindow({"--onlyvisible", "--class", "Mirelund"});
    ASSERT_FALSE(window.empty());
    // `--sync` waits until the window is active, so the key press reaches it and not whatever had
    // the focus before.
    ASSERT_TRUE(session.desktop().run("/usr/bin/xdotool",
                                      {"windowactivate", "--sync", window, "key", "--clearmodifiers", "ctrl+w"}));
    ASSERT_TRUE(PersonSession::awaitLog(*app, "window settings closed")) << app->output();

    auto second = session.launch();
    EXPECT_EQ(PersonSession::awaitEnd(second), platform::Termination{}) << second.output();
    // The launch accounts for the first "opened" line, so the second proves that the window was
    // opened anew and not merely raised.
    EXPECT_TRUE(PersonSession::awaitLog(*app, "window settings opened", 2)) << app->output();
}

TEST_F(ApplicationProgramTest, TheTrayItemRegistersAndItsActivateOpensThePanel) {
    // On the bus before the application starts, so that the tray item finds a watcher to register
    // with.
    StatusNotifierWatcherOnBus watcher(session.busAddress());
    ASSERT_TRUE(watcher.ready());
    launch();
    const auto registered = watcher.registrations(1);
    ASSERT_EQ(registered.size(), 1u);

    // Acts as the tray host would, calling the registered item with a screen position.
    EXPECT_EQ(watcher.activate(registered.front(), 640, 24), "");

    EXPECT_TRUE(PersonSession::awaitLog(*app, "window menubar opened")) << app->output();
}

} // namespace
} // namespace mirelund::testing
