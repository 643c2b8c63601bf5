// MirelundDaemon as the system runs it, through what may happen around it while a session runs: its executable
// touched or replaced by another build, a second daemon started on its root, its
// sockets folder removed. The daemon looks at these at its ticks, the first 15 s after it starts.

#include "DaemonEndToEndTests/RunningDaemon.h"
#include "DaemonCore/SessionStore.h"
#include "MirelundCore/Coding/Json.h"
#include "MirelundCore/DaemonRequests.h"
#include "MirelundCore/Identities.h"
#include "MirelundCore/SessionState.h"
#include "Platform/Paths/SystemPaths.h"
#include "Platform/Testing/FileHelpers.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <sys/stat.h>

namespace mirelund::daemon::testing {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kListening = "listening on com.example.mirelund.daemon";

[[nodiscard]] SessionState answeredSession(const std::string& line) {
    EXPECT_TRUE(line.starts_with("ok ")) << line;
    return decodeJsonText<SessionState>(line.substr(std::min<std::size_t>(3, line.size()))).value_or(SessionState{});
}

// The file's inode and modification time, which any rewrite or replacement changes.
[[nodiscard]] std::pair<ino_t, std::int64_t> stamp(const fs::path& path) {
    struct stat status {};
    EXPECT_EQ(::lstat(path.c_str(), &status), 0) << path;
    return {status.st_ino, status.st_mtim.tv_sec * 1'000'000'000 + status.st_mtim.tv_nsec};
}

class DaemonProgramLifecycleTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (const auto why = installation.whyNotRunnable()) GTEST_SKIP() << *why;
        daemon.emplace(installation);
        const auto start = encodeJsonText(StartSessionRequest{.domains = {"example.com"}, .duration = 600});
        session = answeredSession(daemon->ask(installation.appPeer(), "start", start));
    }

    [[nodiscard]] platform::SystemRoot root() const { return platform::SystemRoot::at(installation.root()).value(); }
    [[nodiscard]] fs::path controlSocket() const {
        return platform::socketPath(DaemonIdentity::machServiceName, root()).value();
    }
    [[nodiscard]] fs::path sessionFile() const {
        return platform::linuxPath("/Library/Application Support/com.example.mirelund.daemon", root()).value() /
               SessionStore::fileName;
    }
    // The session is still the one started, served and blocked.
    void expectSessionGoesOn() {
        EXPECT_EQ(answeredSession(daemon->ask(installation.appPeer(), "session")).id, session.id);
        EXPECT_TRUE(installation.hosts().contains("# BEGIN MIRELUND " + session.id.text())) << installation.hosts();
    }

    Installation installation;
    std::optional<RunningDaemon> daemon;
    SessionState session;
};

TEST_F(DaemonProgramLifecycleTest, StaysWhenItsExecutableIsTouched) {
    fs::last_write_time(installation.daemon(), fs::file_time_type::clock::now());
    ASSERT_TRUE(daemon->awaitLog("changed on disk but holds this daemon's own program — staying")) << daemon->log();
    expectSessionGoesOn();
    EXPECT_FALSE(daemon->log().contains("handing over")) << daemon->log();
}

// The successor writes into the very output the test reads, which only this process, kept by its new image,
// can do.
TEST_F(DaemonProgramLifecycleTest, HandsOverToAnotherBuildInItsOwnProcessAndTheSessionGoesOn) {
    installation.installAnotherBuild();
    ASSERT_TRUE(daemon->awaitLog(kListening, 2)) << daemon->log();
    EXPECT_TRUE(daemon->log().contains("another daemon is at our path — handing over mid-session")) << daemon->log();
    EXPECT_TRUE(daemon->log().contains(fmt::format("launch: session {} resumed", session.id.text())));
    expectSessionGoesOn();
}

TEST_F(DaemonProgramLifecycleTest, ASecondDaemonOnItsRootLeavesAtOnceAndTouchesNothing) {
    const auto sessionBytes = platform::testing::contentsOf(sessionFile());
    const auto sessionStamp = stamp(sessionFile());
    const auto socketStamp = stamp(controlSocket());

    const auto second = runUntilItEnds(installation);
    ASSERT_TRUE(second.termination) << "still running at the bound:\n" << second.log;
    EXPECT_EQ(*second.termination, (platform::Termination{platform::TerminationReason::exit, 75})) << second.log;
    EXPECT_TRUE(second.log.contains("not starting, and leaving everything as it is: another daemon holds "))
        << second.log;
    EXPECT_EQ(platform::testing::contentsOf(sessionFile()), sessionBytes);
    EXPECT_EQ(stamp(sessionFile()), sessionStamp);
    EXPECT_EQ(stamp(controlSocket()), socketStamp) << "the first daemon's socket is left where it is";
    expectSessionGoesOn();
}

TEST_F(DaemonProgramLifecycleTest, ListensAgainAtTheNextTickAfterItsSocketsFolderIsRemoved) {
    fs::remove_all(controlSocket().parent_path());
    ASSERT_TRUE(daemon->awaitLog(kListening, 2)) << daemon->log();
    expectSessionGoesOn();
}

} // namespace
} // namespace mirelund::daemon::testing
