// MirelundDaemon as the system runs it, through what may happen around it while a session runs: its executable
// touched or replaced by another build, a second daemon started on its root, its
// sockets folder removed. The daemon looks at these at its ticks, the first 15 s after it starts.

#include "DaemonEndToEndTests/RunningDaemon.h"
#include "DaemonEndToEndTests/UserLocks.h"
#include "DaemonCore/SessionStore.h"
#include "MirelundCore/Coding/Json.h"
#include "MirelundCore/DaemonRequests.h"
#include "MirelundCore/Identities.h"
#include "MirelundCore/SessionState.h"
#include "Platform/Paths/SystemPaths.h"
#include "Platform/Testing/FileHelpers.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <sys/file.h>
#include <sys/stat.h>

#include <functional>

namespace mirelund::daemon::testing {
namespace {

namespace fs = std::filesystem;

// The last line of a daemon's start-up.
constexpr std::string_view kListening = "listening on A1B2C3D4E5.com.example.mirelund.rules";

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

// The successor writes into the same output the test reads; the daemon that started it ends once it serves.
TEST_F(DaemonProgramLifecycleTest, HandsOverToAnotherBuildAndTheSessionGoesOn) {
    installation.installAnotherBuild();
    ASSERT_TRUE(daemon->awaitLog(kListening, 2)) << daemon->log();
    EXPECT_TRUE(daemon->log().contains("another daemon is at our path — handing over mid-session")) << daemon->log();
    EXPECT_TRUE(daemon->log().contains(fmt::format("launch: session {} resumed", session.id.text())));
    ASSERT_TRUE(daemon->await([&] { return daemon->ended(); })) << daemon->log();
    EXPECT_EQ(daemon->ended(), true);
    expectSessionGoesOn();
}

// A file with the daemon's identity that ends at once: the daemon never lets go, and serves its session on.
TEST_F(DaemonProgramLifecycleTest, KeepsServingWhenItsSuccessorEndsBeforeServing) {
    const auto incoming = installation.daemon().parent_path() / "incoming";
    fs::copy_file(MIRELUND_PROBE_DAEMON, incoming, fs::copy_options::overwrite_existing);
    fs::rename(incoming, installation.daemon());
    ASSERT_TRUE(daemon->awaitLog("— staying: the successor ended before it served")) << daemon->log();
    EXPECT_FALSE(daemon->ended());
    EXPECT_FALSE(daemon->log().contains("could not take the single-instance locks back")) << daemon->log();
    expectSessionGoesOn();
}

// Also once careless root has removed what it could: a file in the state folder at once, the folder itself until
// the daemon's next tick makes it again.
TEST_F(DaemonProgramLifecycleTest, ASecondDaemonOnItsRootLeavesAtOnceAndTouchesNothing) {
    const struct {
        const char* name;
        std::function<void()> carelessRoot;
    } cases[] = {
        {"as it is", [] {}},
        {"after the lock file is deleted", [&] { fs::remove(sessionFile().parent_path() / "daemon.lock"); }},
        {"after the state folder is removed",
         [&] {
             // The daemon may write into the folder while it is being emptied: remove it again until it is gone.
             std::error_code error;
             for (int tries = 0; tries < 50 && (fs::remove_all(sessionFile().parent_path(), error), error); ++tries) {}
             ASSERT_FALSE(error) << error.message();
             ASSERT_TRUE(daemon->awaitLog("took the state folder back: ")) << daemon->log();
             // The same tick, the first, then writes the session again; the file the daemon's watcher put back
             // meanwhile has it as it was started.
             ASSERT_TRUE(daemon->await([&] {
                 const auto stored = decodeJsonText<SessionState>(platform::testing::contentsOf(sessionFile()));
                 return stored && stored->consumed > 0;
             }));
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        c.carelessRoot();
        if (HasFatalFailure()) return;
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
}

// Careless root removes the state folder during a session and a second daemon starts before the first has made
// it again: the second finds the first's lock where no removal of state reaches, and the first serves alone.
TEST_F(DaemonProgramLifecycleTest, ASecondDaemonStartedWhileTheStateFolderIsGoneLeavesAtOnce) {
    std::error_code error;
    for (int tries = 0; tries < 50 && (fs::remove_all(sessionFile().parent_path(), error), error); ++tries) {}
    ASSERT_FALSE(error) << error.message();
    const auto second = runUntilItEnds(installation);
    ASSERT_TRUE(second.termination) << "still running at the bound:\n" << second.log;
    EXPECT_EQ(*second.termination, (platform::Termination{platform::TerminationReason::exit, 75})) << second.log;
    EXPECT_TRUE(second.log.contains("not starting, and leaving everything as it is: another daemon holds "))
        << second.log;
    ASSERT_TRUE(daemon->awaitLog("took the state folder back: ")) << daemon->log();
    EXPECT_FALSE(daemon->log().contains("to another daemon")) << daemon->log();
    expectSessionGoesOn();
}

// Whoever opened the state folder while careless root left it open may hold its lock; the daemon runs all the
// same, with its session, and still alone.
TEST_F(DaemonProgramLifecycleTest, StartsThoughAUserHoldsItsStateFolder) {
    daemon->kill();
    const auto folder = sessionFile().parent_path();
    for (auto open = folder; open != installation.root().parent_path(); open = open.parent_path()) {
        fs::permissions(open, fs::perms::others_read | fs::perms::others_exec, fs::perm_options::add);
    }
    const UserLocks locks({{folder, LOCK_EX}});
    fs::permissions(folder, fs::perms::owner_all); // tidied up again, too late
    const auto held = stamp(folder).first;

    daemon.emplace(installation);
    EXPECT_NE(stamp(folder).first, held) << "the folder the user holds was replaced";
    EXPECT_TRUE(daemon->log().contains(fmt::format("launch: session {} resumed", session.id.text()))) << daemon->log();
    expectSessionGoesOn();
    const auto second = runUntilItEnds(installation);
    ASSERT_TRUE(second.termination) << "still running at the bound:\n" << second.log;
    EXPECT_EQ(second.termination->status, 75) << second.log;
}

TEST_F(DaemonProgramLifecycleTest, ListensAgainAtTheNextTickAfterItsSocketsFolderIsRemoved) {
    fs::remove_all(controlSocket().parent_path());
    // The tick binds the filter's socket again before the application's, so the application's line comes last.
    ASSERT_TRUE(daemon->awaitLog("listening on com.example.mirelund.daemon", 2)) << daemon->log();
    expectSessionGoesOn();
}

} // namespace
} // namespace mirelund::daemon::testing
