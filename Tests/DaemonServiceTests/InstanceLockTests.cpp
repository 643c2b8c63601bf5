/*
 * Claims a daemon's instance lock against prepared disk states, then checks the answer and what
 * the claim leaves on disk. Each test gets its own temp root with no daemon folder in it and
 * builds the state it needs before calling InstanceLock::claim. Loose modes and foreign entries
 * inside the folder must be put right and the claim succeed, while another daemon's claim or a
 * symlink in place of the folder itself must make it fail.
 */
#include "DaemonService/InstanceLock.h"

#include "Platform/Runtime/UniqueFd.h"
#include "Platform/Testing/FileHelpers.h"
#include "Platform/Testing/TempRoot.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <optional>

namespace mirelund::daemon {
namespace {

namespace fs = std::filesystem;
using Kind = InstanceLockError::Kind;

[[nodiscard]] mode_t modeOf(const fs::path& path) {
    // lstat reports a symlink itself, not its target, and 07777 keeps the setuid, setgid and
    // sticky bits, so a stray one fails the comparison too.
    struct stat status {};
    EXPECT_EQ(::lstat(path.c_str(), &status), 0) << path;
    return status.st_mode & 07777;
}

struct InstanceLockTest : ::testing::Test {
    // Declared first because the paths below are built from it; members are destroyed in reverse,
    // so othersLock closes before the root goes.
    platform::testing::TempRoot root;
    fs::path folder = root / "Library/Application Support/com.example.mirelund.daemon";
    fs::path lockFile = folder / InstanceLock::fileName;
    platform::UniqueFd othersLock; // a lock someone else holds
};

TEST_F(InstanceLockTest, AdmitsOneDaemonAtATimeWithALockFileOnlyItsOwnerCanOpen) {
    auto claimed = InstanceLock::claim(folder);
    ASSERT_TRUE(claimed) << claimed.error().reason;
    // Held in an optional so that the test can end the claim midway. The moved-from claimed lives
    // on to the end of the test, so the last claim succeeds only if it no longer holds the lock.
    std::optional<InstanceLock> first(std::move(*claimed));
    EXPECT_EQ(modeOf(folder), 0700u);
    EXPECT_EQ(modeOf(lockFile), 0600u);

    const auto second = InstanceLock::claim(folder);
    ASSERT_FALSE(second);
    EXPECT_EQ(second.error(), (InstanceLockError{Kind::heldByAnother, "another daemon holds " + lockFile.string()}));

    first.reset(); // the first daemon ends
    EXPECT_TRUE(InstanceLock::claim(folder)) << "the lock goes with its holder";
}

TEST_F(InstanceLockTest, TightensALockFileLeftOpenToOthers) {
    fs::create_directories(folder);
    fs::permissions(folder, fs::perms::owner_all);
    platform::testing::writeFile(lockFile, "", 0644);
    ASSERT_TRUE(InstanceLock::claim(folder));
    EXPECT_EQ(modeOf(lockFile), 0600u);
}

// What someone else could have put in the lock's way while careless root left the folder open; none of it may
// be trusted, followed or waited on, and none of it may keep the daemon from running.
TEST_F(InstanceLockTest, TakesBackWhatOthersCouldHaveTouched) {
    const bool asRoot = ::geteuid() == 0;
    const struct {
        const char* name;
        bool needsRoot;
        std::function<void(InstanceLockTest&)> prepare;
    } cases[] = {
        {"a folder others may write", false,
         [](InstanceLockTest& t) { fs::permissions(t.folder, fs::perms::owner_all | fs::perms::others_all); }},
        {"a link in the lock file's place", false,
         [](InstanceLockTest& t) { fs::create_symlink(t.root / "elsewhere", t.lockFile); }},
        {"a FIFO in the lock file's place", false,
         [](InstanceLockTest& t) { ASSERT_EQ(::mkfifo(t.lockFile.c_str(), 0600), 0); }},
        {"a second link to the lock file", false,
         [](InstanceLockTest& t) {
             platform::testing::writeFile(t.lockFile, "", 0600);
             fs::create_hard_link(t.lockFile, t.folder / "another name");
         }},
        {"a lock file another user made and holds", true,
         [](InstanceLockTest& t) {
             platform::testing::writeFile(t.lockFile, "", 0666);
             ASSERT_EQ(::chown(t.lockFile.c_str(), 65534, 65534), 0);
             ASSERT_EQ(::chown(t.folder.c_str(), 65534, 65534), 0);
             // A flock belongs to the open file description, so this separate open conflicts with
             // another flock on the same inode even within one process, for as long as the
             // descriptor stays open.
             t.othersLock.reset(::open(t.lockFile.c_str(), O_RDONLY | O_CLOEXEC));
             ASSERT_EQ(::flock(t.othersLock.get(), LOCK_EX | LOCK_NB), 0);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.needsRoot && !asRoot) continue;
        fs::remove_all(folder);
        fs::create_directories(folder);
        fs::permissions(folder, fs::perms::owner_all);
        c.prepare(*this);
        const auto claimed = InstanceLock::claim(folder);
        ASSERT_TRUE(claimed) << claimed.error().reason;
        struct stat status {};
        ASSERT_EQ(::lstat(lockFile.c_str(), &status), 0);
        EXPECT_TRUE(S_ISREG(status.st_mode));
        EXPECT_EQ(status.st_uid, ::geteuid());
        EXPECT_EQ(status.st_nlink, 1u);
        EXPECT_EQ(modeOf(lockFile), 0600u);
        EXPECT_EQ(modeOf(folder), 0700u);
        // The link's target never existed, so a file here would mean that the claim created one
        // through the link.
        EXPECT_FALSE(fs::exists(root / "elsewhere"));
        othersLock.reset();
    }
}

TEST_F(InstanceLockTest, RefusesALinkInPlaceOfTheFolder) {
    fs::create_directories(root / "elsewhere");
    // Only the parent is made, which leaves the folder's own name free for the link.
    fs::create_directories(folder.parent_path());
    fs::create_directory_symlink(root / "elsewhere", folder);
    const auto claimed = InstanceLock::claim(folder);
    ASSERT_FALSE(claimed);
    EXPECT_EQ(claimed.error().kind, Kind::unusable);
    EXPECT_TRUE(fs::is_empty(root / "elsewhere"));
}

} // namespace
} // namespace mirelund::daemon
