/*
 * Tests how the block controller adds a block to a hosts file and takes it out again, using a real
 * file in a temporary folder. Each test builds a rig, gets a controller from it, calls apply,
 * removeIfPresent or hasActiveBlock, then compares the file's bytes, the tools run and the log
 * lines. The mutation lock is shared by all controllers, so the tests also check that it is free
 * during the DNS flush and after a refusal. A refused call must leave the file, the tools and the
 * log untouched.
 */
#include "DaemonCore/BlockController.h"

#include "DaemonCore/HostsDocument.h"
#include "Platform/Testing/FileHelpers.h"
#include "DaemonCoreTests/RecordingRunner.h"
#include "MirelundCore/Identities.h"
#include "MirelundCore/Uuid.h"
#include "Platform/Testing/CaptureLogSink.h"
#include "Platform/Testing/FailingSyscall.h"
#include "Platform/Testing/TempRoot.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <optional>
#include <sys/syscall.h>
#include <vector>

namespace mirelund::daemon {
namespace {

using BoundedProcess::Invocation;
using platform::LogLevel;
using platform::LogRecord;
using platform::testing::contentsOf;
using platform::testing::statusOf;
using platform::testing::writeFile;
using platform::testing::writeSparseFile;
using Domains = std::vector<std::string>;

const Uuid kSession = *Uuid::parse("6F0C2D1E-0000-4000-8000-00000000A11C");
const std::string kUser = "127.0.0.1\tlocalhost\n::1\tlocalhost\n";
// Its identifier differs from kSession, so a refusal to apply over this block shows that a block
// of another session counts too.
const std::string kBlock =
    "# BEGIN MIRELUND 0B5E55ED-0000-4000-8000-000000000001\n0.0.0.0\tx.example\n# END MIRELUND\n";
// The tools are compared in this order, by executable alone; their arguments are not looked at
// here.
const std::vector<std::string> kFlushTools = {"/usr/bin/resolvectl", "/usr/sbin/nscd"};

[[nodiscard]] LogRecord line(const char* category, std::string message) {
    return {LogSubsystem::daemon(), category, LogLevel::notice, std::move(message)};
}

// try_lock does not wait, so a lock held elsewhere gives false instead of a hang, and a lock that
// was free is given back at once.
[[nodiscard]] bool mutationLockIsFree() {
    if (!BlockController::mutationLock().try_lock()) return false;
    BlockController::mutationLock().unlock();
    return true;
}

// A hosts file in a temporary folder, a recording tool runner and a log.
struct Rig {
    // A controller on the hosts file, which holds `contents` unless there are none. Its tool runner notes
    // whether the mutation lock was free while the flush ran.
    [[nodiscard]] BlockController controller(std::optional<std::string> contents, bool flushesDNS = true) {
        // Without contents the path is left as it is, so in a new rig the file does not exist.
        // With contents the same path is overwritten, which also changes what earlier controllers
        // of this rig read.
        if (contents) writeFile(hosts, *contents);
        auto recording = tools.runner();
        // The tool runner keeps a pointer to this rig, so the rig must outlive the controller and
        // stay where it is.
        return BlockController{
            .hostsFile = HostsFile(hosts),
            .flushesDNS = flushesDNS,
            .runTool =
                [this, recording](const Invocation& invocation) {
                    // Once false, the flag stays false, so one tool run under the lock is enough
                    // to fail the test. It starts true and remains so when no tool runs.
                    lockFreeDuringFlush = lockFreeDuringFlush && mutationLockIsFree();
                    return recording(invocation);
                },
            .logSink = log,
        };
    }

    [[nodiscard]] std::vector<std::string> toolsRun() const {
        std::vector<std::string> executables;
        for (const auto& invocation : tools.invocations()) executables.push_back(invocation.executable);
        return executables;
    }

    // The folder comes before the path because the path is built from it.
    platform::testing::TempRoot folder;
    std::filesystem::path hosts = folder / "hosts";
    testing::RecordingRunner tools;
    std::shared_ptr<platform::testing::CaptureLogSink> log = std::make_shared<platform::testing::CaptureLogSink>();
    bool lockFreeDuringFlush = true;
};

TEST(BlockController, ApplyWritesTheValidatedDomainsThenFlushesAndLogs) {
    struct Case {
        const char* name;
        bool flushesDNS;
        double duration;
        std::vector<std::string> tools;
    };
    // 60 and 86,400 seconds are the two ends of the accepted range, both included; the refusals
    // below use 59 and 86,401.
    const Case cases[] = {
        {"flushing, shortest session", true, 60, kFlushTools},
        {"not flushing, longest session", false, 86'400, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig;
        const auto blocks = rig.controller(kUser, c.flushesDNS);

        ASSERT_EQ(blocks.apply(Domains{"News.Example", "news.example", "www.a.example"}, c.duration, kSession),
                  (std::expected<void, BlockError>{}));

        // The expected text comes from HostsDocument itself, so this checks that the controller
        // passes on the cleaned domains, the session and the old contents, not how a block is laid
        // out.
        EXPECT_EQ(contentsOf(rig.hosts),
                  HostsDocument::applying(Domains{"news.example", "www.a.example"}, kSession, kUser));
        EXPECT_EQ(rig.toolsRun(), c.tools);
        EXPECT_TRUE(rig.lockFreeDuringFlush);
        // The flush is logged before the block, so its line goes in front; without a flush the
        // block's line stands alone.
        auto lines = std::vector<LogRecord>{line("block", "blocked 2 domains, session " + kSession.text())};
        if (c.flushesDNS) lines.insert(lines.begin(), line("dns", "flushed DNS cache"));
        EXPECT_EQ(rig.log->records(), lines);
    }
}

TEST(BlockController, ApplyRefusesWithoutWritingFlushingOrKeepingTheLock) {
    struct Case {
        const char* name;
        double duration;
        Domains domains;
        std::optional<std::string> contents;
        BlockError error;
    };
    const Domains valid{"example.com"};
    // Where there are no contents the file is missing, and the refusal comes from the arguments
    // alone. The last case has valid arguments and is refused for what the file holds.
    const Case cases[] = {
        {"too short, checked before the file is read", 59, valid, std::nullopt, DaemonError::durationOutOfRange},
        {"too long", 86'401, valid, std::nullopt, DaemonError::durationOutOfRange},
        {"invalid domain, checked before the file is read",
         3600,
         {"example.com/news"},
         std::nullopt,
         DaemonError::invalidDomain},
        {"a block is already there", 3600, valid, kUser + kBlock, DaemonError::sessionAlreadyActive},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig;
        const auto blocks = rig.controller(c.contents);

        EXPECT_EQ(blocks.apply(c.domains, c.duration, kSession), std::unexpected(c.error));

        if (c.contents) { EXPECT_EQ(contentsOf(rig.hosts), *c.contents); }
        EXPECT_TRUE(rig.toolsRun().empty());
        EXPECT_TRUE(rig.log->records().empty());
        // An early return must release the lock as well, or the next change to the hosts file
        // would wait for good.
        EXPECT_TRUE(mutationLockIsFree());
    }
}

TEST(BlockController, ApplyValidatesBeforeTakingTheLock) {
    Rig rig;
    const auto blocks = rig.controller(kUser);
    // The test's thread holds the lock while apply runs on another thread, so an answer can arrive
    // only if the domains are checked first.
    const std::scoped_lock held(BlockController::mutationLock());
    auto refused = std::async(std::launch::async, [&] { return blocks.apply(Domains{"bad domain"}, 3600, kSession); });
    // Ready at once when apply never waits for the lock; a bound, not a pause.
    ASSERT_EQ(refused.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_EQ(refused.get(), std::unexpected(BlockError(DaemonError::invalidDomain)));
}

TEST(BlockController, RemoveIfPresentRemovesEveryRegionAndChecksTheResult) {
    // Markers left outside the inner region go with it: kept, they would close a region around the printer.
    const std::string printer = "10.0.0.1\tprinter\n";
    const std::string nested = "# BEGIN MIRELUND\n" + kBlock + printer + "# END MIRELUND\n";
    struct Case {
        const char* name;
        std::string before;
        std::string after;
        std::expected<void, BlockError> result;
        std::vector<LogRecord> lines;
    };
    const std::vector<LogRecord> removed{line("dns", "flushed DNS cache"), line("block", "removed block")};
    // Text between and around the blocks survives byte for byte, including the blank line that
    // separates the user's lines from the second block.
    const Case cases[] = {
        {"two blocks among user lines", kBlock + kUser + "\n" + kBlock, kUser + "\n", {}, removed},
        {"nested markers around a user line", kUser + nested, kUser + printer, {}, removed},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig;
        const auto blocks = rig.controller(c.before);

        EXPECT_EQ(blocks.removeIfPresent(), c.result);

        EXPECT_EQ(contentsOf(rig.hosts), c.after);
        // The flush belongs to a successful removal; a failed one would be expected to run no
        // tools.
        EXPECT_EQ(rig.toolsRun(), c.result ? kFlushTools : std::vector<std::string>{});
        EXPECT_TRUE(rig.lockFreeDuringFlush);
        EXPECT_EQ(rig.log->records(), c.lines);
        EXPECT_TRUE(mutationLockIsFree());
    }
}

// A disk that reports the replacement done without making it: only the read-back can tell.
TEST(BlockController, ARemovalThatDidNotTakeIsUnverified) {
    Rig rig;
    const auto blocks = rig.controller(kUser + kBlock);
    // With 0 as its error, rename reports success and moves nothing. The comparison sits inside
    // the callback because the call has to run while rename is being intercepted.
    EXPECT_TRUE(platform::testing::holdsWhileFailing(SYS_rename, 0, [&] {
        return blocks.removeIfPresent() == std::unexpected(BlockError(DaemonError::removalUnverified));
    }));
    EXPECT_EQ(contentsOf(rig.hosts), kUser + kBlock) << "the rename did nothing";
}

TEST(BlockController, RemoveIfPresentLeavesAFileWithoutABlockAlone) {
    // A begin marker with no end marker does not make a region. Removal succeeds with nothing
    // done, since cutting from the marker to the end of the file could take the user's own lines
    // along.
    const auto unterminated = kUser + "# BEGIN MIRELUND\n0.0.0.0\tx.example\n";
    Rig rig;
    const auto blocks = rig.controller(unterminated);
    // Replacing a file by rename gives it a new inode even when the bytes are equal, so this
    // catches a needless rewrite that comparing contents would miss.
    const auto inode = statusOf(rig.hosts).st_ino;

    EXPECT_EQ(blocks.removeIfPresent(), (std::expected<void, BlockError>{}));

    EXPECT_EQ(statusOf(rig.hosts).st_ino, inode) << "the file was replaced";
    EXPECT_EQ(contentsOf(rig.hosts), unterminated);
    EXPECT_TRUE(rig.toolsRun().empty());
    EXPECT_TRUE(rig.log->records().empty());
    EXPECT_TRUE(mutationLockIsFree());
}

TEST(BlockController, ReadsTheHostsFileAndPassesItsReadFailuresOn) {
    Rig rig;
    const auto blocks = rig.controller(std::nullopt);
    // One byte over the read limit is enough for EFBIG, and a sparse file reaches that size
    // without filling the disk. All three calls must pass on the same error with its step and
    // path.
    writeSparseFile(rig.hosts, defaultReadLimit + 1);
    const auto unreadable = FileError{"read", rig.hosts.string(), EFBIG};
    EXPECT_EQ(blocks.hasActiveBlock(), std::unexpected(unreadable));
    EXPECT_EQ(blocks.apply(Domains{"example.com"}, 3600, kSession), std::unexpected(BlockError(unreadable)));
    EXPECT_EQ(blocks.removeIfPresent(), std::unexpected(BlockError(unreadable)));
    EXPECT_TRUE(mutationLockIsFree());

    // Missing is not the same as unreadable: no file means no block, and apply starts from nothing
    // and creates it.
    std::filesystem::remove(rig.hosts);
    EXPECT_EQ(blocks.hasActiveBlock(), false) << "a missing hosts file holds no block";
    EXPECT_EQ(blocks.apply(Domains{"example.com"}, 3600, kSession), (std::expected<void, BlockError>{}));
    EXPECT_EQ(blocks.hasActiveBlock(), true) << "and is written anew";

    // Both controllers use the rig's one path, each writing its contents over what the last apply
    // left.
    EXPECT_EQ(rig.controller(kUser).hasActiveBlock(), false);
    EXPECT_EQ(rig.controller(kUser + kBlock).hasActiveBlock(), true);
}

} // namespace
} // namespace mirelund::daemon
