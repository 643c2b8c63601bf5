#include "DaemonService/InstanceLock.h"

#include "Platform/Testing/FileHelpers.h"
#include "Platform/Testing/TempRoot.h"

#include <gtest/gtest.h>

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
    struct stat status {};
    EXPECT_EQ(::lstat(path.c_str(), &status), 0) << path;
    return status.st_mode & 07777;
}

struct InstanceLockTest : testing::Test {
    platform::testing::TempRoot root;
    fs::path folder = root / "Library/Application Support/com.example.mirelund.daemon";
    fs::path lockFile = folder / InstanceLock::fileName;
};

TEST_F(InstanceLockTest, AdmitsOneDaemonAtATimeWithALockFileOnlyItsOwnerCanOpen) {
    auto claimed = InstanceLock::claim(folder);
    ASSERT_TRUE(claimed) << claimed.error().reason;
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

// What someone else could have put in the lock's way; none of it may be trusted, followed or waited on.
TEST_F(InstanceLockTest, RefusesAFolderOrLockFileThatIsNotItsOwnAlone) {
    const struct {
        const char* name;
        std::function<void(InstanceLockTest&)> prepare;
        std::string reason;
    } cases[] = {
        {"a folder others may write",
         [](InstanceLockTest& t) { fs::permissions(t.folder, fs::perms::owner_all | fs::perms::others_all); },
         "{folder} is not the daemon's alone"},
        {"a link in the lock file's place",
         [](InstanceLockTest& t) { fs::create_symlink(t.root / "elsewhere", t.lockFile); },
         "open {lock}: Too many levels of symbolic links"},
        {"a FIFO in the lock file's place",
         [](InstanceLockTest& t) { ASSERT_EQ(::mkfifo(t.lockFile.c_str(), 0600), 0); },
         "{lock} is not the daemon's own lock file"},
        {"a second link to the lock file",
         [](InstanceLockTest& t) {
             platform::testing::writeFile(t.lockFile, "", 0600);
             fs::create_hard_link(t.lockFile, t.folder / "another name");
         },
         "{lock} is not the daemon's own lock file"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(folder);
        fs::create_directories(folder);
        fs::permissions(folder, fs::perms::owner_all);
        c.prepare(*this);
        const auto claimed = InstanceLock::claim(folder);
        ASSERT_FALSE(claimed);
        std::string reason = c.reason;
        for (const auto& [mark, value] : {std::pair{std::string("{folder}"), folder.string()},
                                          std::pair{std::string("{lock}"), lockFile.string()}}) {
            if (const auto at = reason.find(mark); at != std::string::npos) reason.replace(at, mark.size(), value);
        }
        EXPECT_EQ(claimed.error(), (InstanceLockError{Kind::unusable, reason}));
    }
}

TEST_F(InstanceLockTest, RefusesALockFileOfAnotherUser) {
    if (::geteuid() != 0) GTEST_SKIP() << "only root can hand a file to another user";
    fs::create_directories(folder);
    fs::permissions(folder, fs::perms::owner_all);
    platform::testing::writeFile(lockFile, "", 0600);
    ASSERT_EQ(::chown(lockFile.c_str(), 65534, 65534), 0);
    const auto claimed = InstanceLock::claim(folder);
    ASSERT_FALSE(claimed);
    EXPECT_EQ(claimed.error().reason, lockFile.string() + " is not the daemon's own lock file");
}

} // namespace
} // namespace mirelund::daemon
