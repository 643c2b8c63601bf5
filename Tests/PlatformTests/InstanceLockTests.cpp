/*
 * Checks that one instance at a time can claim a state folder and that the claim lasts when the
 * folder is removed or replaced. claim makes the folder or puts it right and returns a lock that
 * lives as long as the object; keep looks again later and takes the folder back if it changed. A
 * second claim within the same process plays the other instance, so the lock has to conflict
 * between two holders in one process, which a per-process record lock would not do.
 */
#include "Platform/Runtime/InstanceLock.h"

#include "Platform/Testing/FileHelpers.h"
#include "Platform/Testing/TempRoot.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <string>

namespace mirelund::platform {
namespace {

namespace fs = std::filesystem;
using LockKind = InstanceLockError::Kind;
using Kept = InstanceLock::Kept;

// lstat describes a symbolic link itself, so a link in the folder's place can't pass for the
// directory it points at.
[[nodiscard]] struct stat statusOf(const fs::path& path) {
    struct stat status {};
    EXPECT_EQ(::lstat(path.c_str(), &status), 0) << path;
    return status;
}

struct InstanceLockTest : ::testing::Test {
    [[nodiscard]] std::expected<InstanceLock, InstanceLockError> claim() const {
        return InstanceLock::claim(folder, "daemon");
    }
    void expectHeldByAnother() const {
        const auto second = claim();
        ASSERT_FALSE(second);
        EXPECT_EQ(second.error(),
                  (InstanceLockError{LockKind::heldByAnother, "another daemon holds " + folder.string()}));
    }
    void expectOwnFolder() const {
        const auto status = statusOf(folder);
        EXPECT_TRUE(S_ISDIR(status.st_mode));
        EXPECT_EQ(status.st_uid, ::geteuid());
        // The mask keeps the set-id and sticky bits too, so the mode must be exactly 0700 with
        // nothing added.
        EXPECT_EQ(status.st_mode & 07777, 0700u);
    }

    testing::TempRoot root;
    // Only the temporary root exists at first, so a first claim has to make the parents as well.
    // The member above must be declared before this one, which is built from it.
    fs::path folder = root / "var/lib/com.example.mirelund.daemon";
};

TEST_F(InstanceLockTest, AdmitsOneInstanceAtATimeWhateverIsRemovedFromItsFolder) {
    auto claimed = claim();
    ASSERT_TRUE(claimed) << claimed.error().reason;
    // Held in an optional so that the test can end this instance at a chosen point by resetting
    // it.
    std::optional<InstanceLock> first(std::move(*claimed));
    expectOwnFolder();
    EXPECT_EQ(root.names(folder.parent_path()), std::set<std::string>{folder.filename().string()})
        << "the folder is made under a hidden name, which is gone once it is in place";

    expectHeldByAnother();
    // What a careless hand removes from the folder takes no lock with it.
    testing::writeFile(folder / "daemon.lock", "", 0600);
    fs::remove(folder / "daemon.lock");
    expectHeldByAnother();
    EXPECT_EQ(first->keep(), Kept::unchanged);

    first.reset(); // the first instance ends
    EXPECT_TRUE(claim()) << "the lock goes with its holder";
}

// Removed or replaced while it is held, the folder is locked again at the next look, and a second instance is
// refused from then on.
TEST_F(InstanceLockTest, KeepsTheFolderLockedWhenItIsRemovedOrReplaced) {
    // A missing folder is made again and starts empty. A different folder found at the path is
    // locked as it is and keeps its contents, but still gets the owner and mode that a claim
    // demands.
    const struct {
        const char* name;
        std::function<void(const fs::path&)> change;
        Kept kept;
    } cases[] = {
        {"removed", [](const fs::path& f) { fs::remove_all(f); }, Kept::madeAgain},
        {"removed with its parent", [](const fs::path& f) { fs::remove_all(f.parent_path()); }, Kept::madeAgain},
        {"made again by a writer",
         [](const fs::path& f) {
             fs::remove_all(f);
             fs::create_directory(f);
             testing::writeFile(f / "session.json", "{}", 0600);
         },
         Kept::takenAgain},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto claimed = claim();
        ASSERT_TRUE(claimed) << claimed.error().reason;
        c.change(folder);
        EXPECT_EQ(claimed->keep(), c.kept);
        expectOwnFolder();
        expectHeldByAnother();
        EXPECT_EQ(claimed->keep(), Kept::unchanged);
        EXPECT_EQ(root.names(folder.parent_path()), std::set<std::string>{folder.filename().string()});
        if (c.kept == Kept::madeAgain) EXPECT_TRUE(fs::is_empty(folder));
        else EXPECT_EQ(testing::contentsOf(folder / "session.json"), "{}");
    }
}

TEST_F(InstanceLockTest, SaysSoWhenAnotherInstanceTookTheFolderWhileItWasGone) {
    auto first = claim();
    ASSERT_TRUE(first);
    fs::remove_all(folder);
    // This claim succeeds because the first lock sits on the directory that was removed, and not
    // on the new one now at the path. The first instance learns of it only when it calls keep.
    auto second = claim();
    ASSERT_TRUE(second) << second.error().reason;
    const auto kept = first->keep();
    ASSERT_FALSE(kept);
    EXPECT_EQ(kept.error().kind, LockKind::heldByAnother);
    EXPECT_EQ(second->keep(), Kept::unchanged);
}

TEST_F(InstanceLockTest, TakesBackAFolderLeftOpenAndRefusesALinkInItsPlace) {
    fs::create_directories(folder);
    fs::permissions(folder, fs::perms::all);
    // Only root may give a folder away, so the change of owner and group is tried and checked only
    // then.
    if (::geteuid() == 0) { ASSERT_EQ(::chown(folder.c_str(), 65534, 65534), 0); }
    ASSERT_TRUE(claim());
    expectOwnFolder();
    if (::geteuid() == 0) { EXPECT_EQ(statusOf(folder).st_gid, 0u); }

    fs::remove_all(folder);
    fs::create_directories(root / "elsewhere");
    // Set explicitly so that the umask has no say. Had the claim followed the link, this mode
    // would have become 0700.
    fs::permissions(root / "elsewhere", fs::perms(0755));
    fs::create_directory_symlink(root / "elsewhere", folder);
    const auto linked = claim();
    ASSERT_FALSE(linked);
    EXPECT_EQ(linked.error().kind, LockKind::unusable);
    EXPECT_TRUE(fs::is_symlink(folder));
    EXPECT_EQ(statusOf(root / "elsewhere").st_mode & 07777, 0755u) << "what the link points at is left as it was";
}

} // namespace
} // namespace mirelund::platform
