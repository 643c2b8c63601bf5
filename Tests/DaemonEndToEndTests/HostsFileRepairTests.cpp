// The running daemon keeps its block in the file the resolver reads while the hosts file is swapped for a
// link, deleted or edited around the block under it. Each change is heard by the hosts-file watcher and repaired once its debounce has
// passed; the wait for the repair's log line is bounded only to fail a daemon that never repairs.

#include "DaemonEndToEndTests/RunningDaemon.h"
#include "MirelundCore/Coding/Json.h"
#include "MirelundCore/DaemonRequests.h"
#include "MirelundCore/SessionState.h"
#include "Platform/Testing/FileHelpers.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <functional>

namespace mirelund::daemon::testing {
namespace {

namespace fs = std::filesystem;
using platform::testing::contentsOf;
using platform::testing::statusOf;
using platform::testing::writeFile;

constexpr uid_t kNobody = 65534;
constexpr std::string_view kRepaired = "watcher: repaired the block";

class HostsFileRepairTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (const auto why = installation.whyNotRunnable()) GTEST_SKIP() << *why;
        daemon.emplace(installation);
        const auto line = daemon->ask(installation.appPeer(), "start",
                                      encodeJsonText(StartSessionRequest{.domains = {"example.com"}, .duration = 600}));
        ASSERT_TRUE(line.starts_with("ok ")) << line;
        const auto session = decodeJsonText<SessionState>(line.substr(3));
        ASSERT_TRUE(session) << session.error().describe();
        begin = "# BEGIN MIRELUND " + session->id.text() + "\n";
        ASSERT_TRUE(installation.hosts().contains(begin));
    }

    // Puts `replacement` at the hosts file's place in one rename, as an editor or a package would.
    void swapIn(const std::function<void(const fs::path&)>& replacement) {
        const auto staged = installation.root() / "etc/hosts.staged";
        replacement(staged);
        fs::rename(staged, installation.hostsFile());
    }

    Installation installation;
    std::optional<RunningDaemon> daemon;
    std::string begin;
};

TEST_F(HostsFileRepairTest, ALinkSwappedInIsWrittenThroughToItsTarget) {
    const auto target = installation.root() / "etc/hosts.real";
    writeFile(target, "127.0.0.1\tlocalhost\n10.0.0.1\tprinter\n");
    swapIn([&](const fs::path& at) { fs::create_symlink(target, at); });

    ASSERT_TRUE(daemon->awaitLog(kRepaired)) << daemon->log();
    EXPECT_TRUE(fs::is_symlink(installation.hostsFile())) << "the link stays a link";
    EXPECT_EQ(contentsOf(target).find("127.0.0.1\tlocalhost\n10.0.0.1\tprinter\n" + begin), 0u) << contentsOf(target);
    EXPECT_TRUE(contentsOf(target).contains("127.0.0.1\twww.example.com\n"));

    // The watcher stays on the path: the link swapped for a plain file without the block is heard too.
    swapIn([&](const fs::path& at) { writeFile(at, "127.0.0.1\tlocalhost\n"); });
    ASSERT_TRUE(daemon->awaitLog(kRepaired, 2)) << daemon->log();
    EXPECT_FALSE(fs::is_symlink(installation.hostsFile()));
    EXPECT_TRUE(installation.hosts().contains(begin)) << installation.hosts();
}

// A link to a file another user owns would let that user change what the resolver reads and steer the
// daemon's writes: the link gives way to a file of root's own with the lines last read and the block.
TEST_F(HostsFileRepairTest, ALinkToAnotherUsersFileIsReplacedNotFollowed) {
    if (::geteuid() != 0) GTEST_SKIP() << "giving a file to another user needs root";
    const auto before = installation.hosts();
    const auto theirs = installation.root() / "home";
    fs::create_directory(theirs);
    writeFile(theirs / "hosts", "127.0.0.1\tlocalhost\n");
    ASSERT_EQ(::chown(theirs.c_str(), kNobody, kNobody), 0);
    ASSERT_EQ(::chown((theirs / "hosts").c_str(), kNobody, kNobody), 0);
    swapIn([&](const fs::path& at) { fs::create_symlink(theirs / "hosts", at); });

    ASSERT_TRUE(daemon->awaitLog(kRepaired)) << daemon->log();
    EXPECT_FALSE(fs::is_symlink(installation.hostsFile()));
    EXPECT_EQ(statusOf(installation.hostsFile()).st_uid, 0u);
    EXPECT_EQ(installation.hosts(), before);
    EXPECT_EQ(contentsOf(theirs / "hosts"), "127.0.0.1\tlocalhost\n") << "their file is not written";
}

TEST_F(HostsFileRepairTest, ADeletedHostsFileIsWrittenAnewWithItsLinesAndTheBlock) {
    const auto before = installation.hosts();
    fs::remove(installation.hostsFile());

    ASSERT_TRUE(daemon->awaitLog(kRepaired)) << daemon->log();
    EXPECT_EQ(installation.hosts(), before) << "localhost and the user's lines come back with the block";
    EXPECT_EQ(statusOf(installation.hostsFile()).st_mode & 07777, 0644u);

    // Watched again once it is back: a later edit is put right as well.
    writeFile(installation.hostsFile(), "127.0.0.1\tlocalhost\n");
    ASSERT_TRUE(daemon->awaitLog(kRepaired, 2)) << daemon->log();
    EXPECT_TRUE(installation.hosts().contains(begin)) << installation.hosts();
}

// What careless root leaves in the hosts file's place that is no file at all gives way to one with the lines
// and the block; a folder is moved aside with what it holds, never removed.
TEST_F(HostsFileRepairTest, WhatIsNotARegularFileGivesWayToTheLinesAndTheBlock) {
    const auto before = installation.hosts();
    const auto etc = installation.hostsFile().parent_path();
    struct Case {
        const char* name;
        std::function<void(const fs::path&)> make;
    };
    const Case cases[] = {
        {"a pipe", [](const fs::path& at) { ASSERT_EQ(::mkfifo(at.c_str(), 0644), 0); }},
        {"an empty folder", [](const fs::path& at) { fs::create_directory(at); }},
        {"a folder with a file",
         [](const fs::path& at) {
             fs::create_directory(at);
             writeFile(at / "kept", "what root put there\n");
         }},
    };
    int repairs = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto staged = etc / "hosts.staged";
        c.make(staged);
        fs::remove(installation.hostsFile());
        fs::rename(staged, installation.hostsFile());

        ASSERT_TRUE(daemon->awaitLog(kRepaired, ++repairs)) << daemon->log();
        ASSERT_TRUE(daemon->await([&] { return fs::is_regular_file(installation.hostsFile()); }));
        EXPECT_EQ(installation.hosts(), before);
    }
    bool keptAside = false;
    for (const auto& entry : fs::directory_iterator(etc))
        keptAside = keptAside || (entry.is_directory() && fs::exists(entry.path() / "kept"));
    EXPECT_TRUE(keptAside) << "the folder and what it held are kept beside the hosts file";
}

// The session file made a folder is written again from memory, and the session goes on.
TEST_F(HostsFileRepairTest, ASessionFileMadeAFolderIsWrittenAgain) {
    const auto sessionFile = installation.root() / "var/lib/com.example.mirelund.daemon/session.json";
    ASSERT_TRUE(fs::is_regular_file(sessionFile));
    fs::remove(sessionFile);
    fs::create_directory(sessionFile);

    ASSERT_TRUE(daemon->awaitLog("watcher: rewrote the session file")) << daemon->log();
    EXPECT_TRUE(fs::is_regular_file(sessionFile));
    const auto line = daemon->ask(installation.appPeer(), "session");
    EXPECT_TRUE(line.starts_with("ok {")) << line;
}

// What a daemon killed in the middle of its writes left beside the hosts file and in its state folder goes at
// the next start, and nothing else does.
TEST(DaemonLeftovers, TemporaryFilesOfWritesCutShortGoAtStart) {
    Installation installation;
    if (const auto why = installation.whyNotRunnable()) GTEST_SKIP() << *why;
    const auto state = installation.root() / "var/lib/com.example.mirelund.daemon";
    fs::create_directories(state);
    ::chmod(state.c_str(), 0700);
    const std::string id = "0B5E55ED-0000-4000-8000-000000000001";
    const fs::path leftovers[] = {state / (".session.json-" + id + ".tmp"), state / (".schedules.json-" + id + ".tmp"),
                                  installation.root() / "etc" / (".mirelund-" + id + ".tmp")};
    for (const auto& leftover : leftovers) writeFile(leftover, "half", 0600);
    const auto kept = installation.root() / "etc" / ".mirelund-notes.tmp";
    writeFile(kept, "the user's");

    RunningDaemon daemon(installation);
    for (const auto& leftover : leftovers) {
        SCOPED_TRACE(leftover.string());
        EXPECT_FALSE(fs::exists(leftover));
    }
    EXPECT_TRUE(fs::exists(kept));
    EXPECT_TRUE(daemon.log().contains("that a write cut short left in")) << daemon.log();
}

// An edit that leaves a stale begin line before the block and a second end line after it: the lines between
// them lie outside every region and stay, whatever the repair and the repairs of its own writes do.
TEST_F(HostsFileRepairTest, MarkersLeftAroundTheBlockNeverTakeTheLinesBetweenThem) {
    const auto hosts = installation.hosts();
    const auto blockAt = hosts.find(begin);
    const auto base = hosts.substr(0, blockAt);
    const auto block = hosts.substr(blockAt);
    const std::string printer = "10.0.0.1\tprinter\n";
    const std::string nas = "10.0.0.2\tnas\n";
    // Whole edits, in one rename each: a truncate-then-write could be read half done.
    swapIn([&](const fs::path& at) {
        writeFile(at, base + "# BEGIN MIRELUND 0B5E55ED-0000-4000-8000-000000000001\n" + printer + block + nas +
                          "# END MIRELUND\n");
    });

    ASSERT_TRUE(daemon->awaitLog(kRepaired)) << daemon->log();
    EXPECT_EQ(installation.hosts(), base + printer + nas + block);

    // Another edit, so that any repair of the daemon's own write has come before the next one.
    const std::string scanner = "10.0.0.3\tscanner\n";
    swapIn([&](const fs::path& at) { writeFile(at, installation.hosts() + scanner); });
    ASSERT_TRUE(daemon->awaitLog(kRepaired, 2)) << daemon->log();
    EXPECT_EQ(installation.hosts(), base + printer + nas + scanner + block);
}

} // namespace
} // namespace mirelund::daemon::testing
