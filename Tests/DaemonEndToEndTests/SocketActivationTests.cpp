// MirelundDaemon started as the service manager starts it: with its two listening sockets already bound and
// handed over in LISTEN_FDS. Handed-over sockets are served as they are; anything forged is ignored and the
// daemon binds its own.

#include "DaemonEndToEndTests/RunningDaemon.h"
#include "MirelundCore/DaemonHealth.h"
#include "MirelundCore/FilterRuleSet.h"
#include "MirelundCore/Identities.h"
#include "Platform/Paths/SystemPaths.h"
#include "Platform/Services/NotifySocket.h"
#include "Platform/Testing/NotifyListener.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <stdlib.h>
#include <sys/stat.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace mirelund::daemon::testing {
namespace {

const std::filesystem::path kActivator = MIRELUND_SOCKET_ACTIVATOR;

// The daemon's two listening sockets: control answers the app, rules answers the filter.
struct Sockets {
    std::filesystem::path control;
    std::filesystem::path rules;
};

// Works out the paths under the installation's root from the daemon's own identities, so the
// activator binds just where the daemon would look.
[[nodiscard]] Sockets socketsOf(const Installation& installation) {
    const auto root = platform::SystemRoot::at(installation.root()).value();
    return {platform::socketPath(DaemonIdentity::machServiceName, root).value(),
            platform::socketPath(FilterIdentity::rulesMachServiceName(), root).value()};
}

// The line expected in the log for the socket file as it is now. The inode number makes it
// telling: a file removed and bound again at the same path is a new file, and its line would
// normally differ from the one logged at the first binding. When the file is gone the text begins
// with "missing" instead.
[[nodiscard]] std::string boundLine(const std::filesystem::path& socket) {
    struct stat status {};
    if (::lstat(socket.c_str(), &status) != 0) return "missing " + socket.string();
    return fmt::format("bound {} {}", socket.string(), status.st_ino);
}

TEST(SocketActivation, ServesOnTheSocketsTheServiceManagerHandsOver) {
    const Installation installation;
    if (const auto why = installation.whyNotRunnable()) GTEST_SKIP() << *why;
    const auto sockets = socketsOf(installation);

    // The activator and its arguments go in front of the daemon's program; "own" hands over both
    // sockets properly.
    RunningDaemon daemon(installation, {kActivator, "own", sockets.control, sockets.rules});

    EXPECT_TRUE(daemon.ask(installation.appPeer(), "health").starts_with("ok ")) << daemon.log();
    EXPECT_TRUE(daemon.ask(installation.filterPeer(), "rules").starts_with("ok ")) << daemon.log();
    // Looked up after the daemon has served both peers, so a socket it had replaced at startup
    // would show here.
    EXPECT_TRUE(daemon.log().contains(boundLine(sockets.control))) << "the socket file is the manager's, still";
    EXPECT_TRUE(daemon.log().contains(boundLine(sockets.rules)));
    EXPECT_TRUE(daemon.log().contains("listening on com.example.mirelund.daemon, on the service manager's socket"));
    EXPECT_TRUE(daemon.log().contains(
        fmt::format("listening on {}, on the service manager's socket", FilterIdentity::rulesMachServiceName())));
}

TEST(SocketActivation, BindsItsOwnSocketsWhenWhatWasHandedOverIsNotForIt) {
    // What the activator is told to do, and which of the two sockets the daemon should then adopt.
    struct Case {
        const char* name;
        const char* how;
        bool controlAdopted;
        bool rulesAdopted;
    };
    // Each descriptor is judged by itself: a plain file in first place costs only the control
    // socket, while the rules socket behind it is still adopted. A wrong process ID rules out
    // both.
    const Case cases[] = {
        {"sockets named for another process", "forged-pid", false, false},
        {"a file where the first socket belongs", "file-first", false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Installation installation;
        if (const auto why = installation.whyNotRunnable()) GTEST_SKIP() << *why;
        const auto sockets = socketsOf(installation);

        RunningDaemon daemon(installation, {kActivator, c.how, sockets.control, sockets.rules});

        // Both sockets must answer in either case, whether adopted or bound by the daemon.
        EXPECT_TRUE(daemon.ask(installation.appPeer(), "health").starts_with("ok ")) << daemon.log();
        EXPECT_TRUE(daemon.ask(installation.filterPeer(), "rules").starts_with("ok ")) << daemon.log();
        // When a socket is not adopted, the daemon's own file stands at the path, and the log must
        // not hold a line with its inode.
        EXPECT_EQ(daemon.log().contains(boundLine(sockets.control)), c.controlAdopted) << daemon.log();
        EXPECT_EQ(daemon.log().contains(boundLine(sockets.rules)), c.rulesAdopted);
        EXPECT_EQ(daemon.log().contains("listening on com.example.mirelund.daemon, on the service manager's socket"),
                  c.controlAdopted);
    }
}

// Under a manager that takes notifications, another build takes over on the very sockets the manager handed over,
// and the daemon names it the manager's main process and waits until the manager has read that before it ends.
TEST(SocketActivation, HandsOverOnTheManagersSocketsAndNamesTheSuccessorTheMainProcess) {
    const Installation installation;
    if (const auto why = installation.whyNotRunnable()) GTEST_SKIP() << *why;
    const auto sockets = socketsOf(installation);
    // The listener has to exist before the daemon starts, because its address is passed in the
    // environment.
    platform::testing::NotifyListener manager((installation.root() / "notify").string());
    ::setenv(platform::NotifySocket::variable.data(), manager.address().c_str(), 1);
    // The variable is set only around this start: the daemon inherits it, and processes the test
    // starts later do not.
    RunningDaemon daemon(installation, {kActivator, "own", sockets.control, sockets.rules});
    ::unsetenv(platform::NotifySocket::variable.data());

    installation.installAnotherBuild();
    const auto onManagersSocket =
        fmt::format("listening on {}, on the service manager's socket", FilterIdentity::rulesMachServiceName());
    // The first occurrence is from the running daemon, the second from its successor, which shows
    // that the successor took over the same kind of socket.
    ASSERT_TRUE(daemon.awaitLog(onManagersSocket, 2)) << daemon.log();
    // The order is fixed: the new main process is named first, and the barrier comes after it.
    const auto named = manager.receive();
    auto barrier = manager.receive();
    // The barrier message carries a descriptor, and its sender waits until the receiver closes it.
    // While the test holds it open the old daemon must still be running; resetting it lets the
    // daemon end.
    EXPECT_FALSE(daemon.ended()) << "it ends only once the manager has read what it said";
    barrier.descriptor.reset();

    ASSERT_TRUE(daemon.await([&] { return daemon.ended(); })) << daemon.log();
    ASSERT_TRUE(named.text.starts_with("MAINPID=")) << named.text;
    EXPECT_EQ(barrier.text, "BARRIER=1");
    // stoi stops at the first character that is not a digit, so "MAINPID=4242" followed by a
    // newline gives 4242.
    const auto successor = std::stoi(named.text.substr(std::strlen("MAINPID=")));
    // The link in /proc names the file that the process runs, so this ties the announced ID to the
    // installed daemon and not to the activator.
    EXPECT_EQ(std::filesystem::read_symlink(fmt::format("/proc/{}/exe", successor)), installation.daemon());
    // The first daemon has ended by now, so this answer comes from the successor.
    EXPECT_TRUE(daemon.ask(installation.appPeer(), "health").starts_with("ok ")) << daemon.log();
    EXPECT_TRUE(daemon.log().contains(boundLine(sockets.control))) << "the socket file is the manager's, still";
    EXPECT_TRUE(daemon.log().contains(boundLine(sockets.rules)));
}

} // namespace
} // namespace mirelund::daemon::testing
