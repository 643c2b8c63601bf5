// MirelundDaemon against its own peers borrowed by a user: run with a library of someone else's preloaded, or
// run by a user where only root runs them. The daemon must turn them away before it reads a frame.

#include "DaemonEndToEndTests/RunningDaemonTest.h"
#include "MirelundCore/Coding/Json.h"
#include "MirelundCore/DaemonHealth.h"
#include "MirelundCore/DaemonRequests.h"
#include "MirelundCore/FilterReport.h"
#include "MirelundCore/Identities.h"
#include "MirelundCore/ServiceProtocols.h"
#include "MirelundCore/SessionState.h"
#include "Platform/Ipc/Frame.h"
#include "Platform/Paths/SystemPaths.h"
#include "Platform/Testing/DescriptorPassing.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstring>

#include <system_error>

namespace mirelund::daemon::testing {
namespace {

namespace fs = std::filesystem;

inline const fs::path kPreloadedLibrary = MIRELUND_PRELOADED_LIBRARY;

[[nodiscard]] std::string startRequest(std::vector<std::string> domains) {
    return encodeJsonText(StartSessionRequest{.domains = std::move(domains), .duration = 600});
}

const std::vector<std::string> kAsNobody = {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"};

class DaemonPeerTest : public RunningDaemonTest {
protected:
    platform::testing::TempRoot scratch;
};

// A user who preloads a library into our application can make it send whatever they like; the daemon sees the
// library among its mappings and carries out nothing.
TEST_F(DaemonPeerTest, RefusesTheApplicationRunningALibraryThatIsNotRootsAlone) {
    const struct {
        const char* name;
        uid_t owner;
        mode_t mode;
        std::string why;
    } cases[] = {
        {"owned by another user", 65534, 0644, "it is owned by uid 65534"},
        {"writable by others", 0, 0666, "it is writable by others (mode 0666)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto library = scratch / fmt::format("library-{}.so", c.owner);
        fs::copy_file(kPreloadedLibrary, library, fs::copy_options::overwrite_existing);
        ASSERT_EQ(::chown(library.c_str(), c.owner, c.owner), 0);
        ASSERT_EQ(::chmod(library.c_str(), c.mode), 0);

        const auto answer = daemon->askThrough({"/usr/bin/env", "LD_PRELOAD=" + library.string()},
                                               installation.appPeer(), "start", startRequest({"example.com"}));
        EXPECT_TRUE(answer.starts_with("failed ")) << answer;
        EXPECT_TRUE(daemon->awaitLog(fmt::format("runs code from {} at ", library.string()))) << daemon->log();
        EXPECT_TRUE(daemon->log().contains(c.why)) << daemon->log();
    }
    EXPECT_EQ(asApp("session"), "ok none") << "the application as installed is served, and no start was carried out";
    EXPECT_FALSE(installation.hosts().contains("MIRELUND")) << installation.hosts();
}

// The filter runs as root. A user running its program could report that apps are blocked when they are not,
// so its interface turns away every other user, while the application, which users run, is still let in.
TEST_F(DaemonPeerTest, RefusesTheFilterRunByAUser) {
    // Open to others, as an installation is, so that a user can run the filter's program and reach the daemon.
    fs::permissions(installation.filterPeer().parent_path(), fs::perms(0755));
    fs::permissions(installation.root(), fs::perms(0755));
    const auto started = answered<SessionState>(asApp("start", startRequest({"example.com"})));
    const auto report = FilterReport::capable(FilterReport::Outcome::applied, started.id, 1, "2.1", std::nullopt, 0);

    const auto forged = daemon->askThrough(kAsNobody, installation.filterPeer(), "report", encodeJsonText(report));
    EXPECT_TRUE(forged.starts_with("failed ")) << forged;
    EXPECT_TRUE(daemon->awaitLog("(uid 65534): runs as uid 65534, not as root")) << daemon->log();
    EXPECT_FALSE(answered<DaemonHealth>(asApp("health")).filter) << "the user's report was taken";

    EXPECT_TRUE(daemon->ask(installation.filterPeer(), "report", encodeJsonText(report)).starts_with("ok "));
    const auto health = answered<DaemonHealth>(asApp("health"));
    ASSERT_TRUE(health.filter) << "the filter that root runs is heard";
    EXPECT_EQ(health.filter->report, report);
}

// A user's process connects, hands the socket to a holder, and becomes the application by exec before the
// daemon looks: the check sees the application, but the holder is who speaks. The daemon is stopped until the
// exec is done, so that it looks only then, as the race sometimes has it.
TEST_F(DaemonPeerTest, CarriesOutNothingThatAHolderOfTheCheckedApplicationsSocketSends) {
    const auto root = platform::SystemRoot::at(installation.root());
    ASSERT_TRUE(root);
    const auto socket = platform::socketPath(DaemonIdentity::machServiceName, *root).value();
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, socket.c_str(), sizeof address.sun_path - 1);
    const std::string program = installation.appPeer().string(), rootPath = installation.root().string();
    const std::string flood = "flood", none = "0";
    char* const arguments[] = {const_cast<char*>(program.c_str()), const_cast<char*>(rootPath.c_str()),
                               const_cast<char*>(flood.c_str()),   const_cast<char*>(none.c_str()),
                               const_cast<char*>(none.c_str()),    nullptr};
    int pair[2], output[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
    ASSERT_EQ(::pipe2(output, O_CLOEXEC), 0);

    ASSERT_EQ(::kill(daemon->pid(), SIGSTOP), 0);
    const pid_t checked = ::fork();
    if (checked == 0) {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) ::_exit(1);
        platform::testing::sendDescriptor(pair[1], fd);
        ::dup2(output[1], STDOUT_FILENO);
        // Holds no connection of its own: "flood 0 0" prints its line once it runs, and waits to be killed.
        ::execv(arguments[0], arguments);
        ::_exit(127);
    }
    ::close(pair[1]);
    ::close(output[1]);
    const int held = platform::testing::receiveDescriptor(pair[0]);
    ::close(pair[0]);
    pollfd started{output[0], POLLIN, 0};
    const bool ran = ::poll(&started, 1, 20'000) == 1;
    ::close(output[0]);
    ASSERT_EQ(::kill(daemon->pid(), SIGCONT), 0);
    ASSERT_TRUE(ran) << "the application's program did not start";
    ASSERT_GE(held, 0);

    // The holder asks for a session on the connection the daemon checked as the application's.
    const auto wire = platform::encodeFrame({platform::FrameKind::request, 1,
                                             std::string(MirelundDaemonProtocol::startSession.selector),
                                             startRequest({"example.com"}), std::nullopt});
    ASSERT_TRUE(wire);
    EXPECT_EQ(::send(held, wire->data(), wire->size(), MSG_NOSIGNAL), static_cast<ssize_t>(wire->size()));
    EXPECT_TRUE(
        daemon->awaitLog(fmt::format("bytes came from pid {}, not from pid {} that was checked", ::getpid(), checked)))
        << daemon->log();
    pollfd answer{held, POLLIN, 0};
    ASSERT_EQ(::poll(&answer, 1, 20'000), 1);
    char byte = 0;
    EXPECT_LE(::recv(held, &byte, 1, 0), 0) << "the daemon answered the holder";
    ::close(held);
    ::kill(checked, SIGKILL);
    ::waitpid(checked, nullptr, 0);

    EXPECT_EQ(asApp("session"), "ok none");
    EXPECT_FALSE(installation.hosts().contains("MIRELUND")) << installation.hosts();
}

} // namespace
} // namespace mirelund::daemon::testing
