/*
 * Exercises reading, writing and setting aside a file that belongs to a person and may be reached
 * through a symbolic link. Real files, links, pipes and owners are set up in a temporary root, and
 * the tests check both the result and what is left on disk. Reading must tell apart a missing
 * file, a damaged one and one that could not be read. Writing and setting aside must leave a link
 * in place.
 */
#include "MirelundCore/Files/PersonalFile.h"

#include "Platform/Testing/FailingSyscall.h"
#include "Platform/Testing/FileHelpers.h"
#include "Platform/Testing/TempRoot.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <set>
#include <string>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace mirelund {
namespace {

namespace fs = std::filesystem;
using platform::testing::contentsOf;
using platform::testing::TempRoot;
using platform::testing::writeFile;

// Someone other than the person the tests run as.
constexpr uid_t kOtherUser = 65534;

using State = PersonalFileRead::State;

TEST(PersonalFile, OnlyAMissingFileIsNoFileAndOnlyWhatNoOneCouldReadIsDamaged) {
    // Root can read a file whatever its owner or mode, so the refusals in the table come from the
    // function's own checks on links and not from the kernel's permission check.
    if (::geteuid() != 0) GTEST_SKIP() << "only root can give a file away";
    TempRoot root;
    writeFile(root / "mine", "bytes");
    writeFile(root / "theirs", "secret");
    ASSERT_EQ(::chown((root / "theirs").c_str(), kOtherUser, kOtherUser), 0);
    // One byte more than the limit of 64 passed in the loop below.
    writeFile(root / "large", std::string(65, 'x'));
    // Opening a pipe for reading normally blocks until a writer appears, so a plain open would
    // hang the test here.
    ASSERT_EQ(::mkfifo((root / "pipe").c_str(), 0600), 0);
    fs::create_directories(root / "folder");
    fs::create_symlink(root / "mine", root / "link to mine");
    fs::create_symlink(root / "theirs", root / "link to theirs");
    fs::create_symlink(root / "folder", root / "link to a folder");
    fs::create_symlink(root / "nowhere", root / "dangling link");

    struct Case {
        const char* name;
        State state;
        const char* bytes;
        int error;
    };
    // The state and bytes of a row with an error code are not compared. A folder named directly is
    // damaged, but a link to one is an error, as is a dangling link: it must not pass for a
    // missing file.
    const Case cases[] = {
        {"missing", State::missing, "", 0},
        {"mine", State::read, "bytes", 0},
        {"link to mine", State::read, "bytes", 0},
        {"large", State::damaged, "", 0},
        {"pipe", State::damaged, "", 0},
        {"folder", State::damaged, "", 0},
        {"link to theirs", State::read, "", EPERM},
        {"link to a folder", State::read, "", EPERM},
        {"dangling link", State::read, "", ENOENT},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto read = readPersonalFile(root / c.name, 64);
        if (c.error != 0) {
            ASSERT_FALSE(read);
            // The error carries the path of the link that was asked for, not that of its target.
            EXPECT_EQ(read.error(), (FileError{"follow", (root / c.name).string(), c.error}));
            continue;
        }
        ASSERT_TRUE(read) << read.error().describe();
        EXPECT_EQ(read->state, c.state);
        EXPECT_EQ(read->bytes, c.bytes);
        // The damage is filled in for the damaged state and for no other.
        EXPECT_EQ(read->damage.has_value(), c.state == State::damaged);
    }
    // A disk that fails a read is no first run.
    EXPECT_TRUE(platform::testing::holdsWhileFailing(SYS_pread64, EIO, [&] {
        auto read = readPersonalFile(root / "mine");
        return !read && read.error().code == EIO;
    }));
    // Nor is a file of the person's own that they made write-only, read as they read it.
    writeFile(root / "write-only", "kept", 0200);
    // The child below takes on this user, so it owns the file and is still kept from reading it by
    // mode 0200.
    ASSERT_EQ(::chown((root / "write-only").c_str(), kOtherUser, kOtherUser), 0);
    // Lets the other user pass through the directory to a file whose name it knows, without being
    // able to list it.
    ASSERT_EQ(::chmod(root.path().c_str(), 0711), 0);
    // The check needs a process without root's rights, since root would read the file in spite of
    // its mode. Giving up root cannot be undone, so it happens in a child.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The group has to change first, because after setuid the process may no longer change it.
        // Exit code 2 marks a failed setup, 1 a wrong result. _exit runs no destructors, so the
        // child does not clean up the parent's temporary root.
        if (::setgid(kOtherUser) != 0 || ::setuid(kOtherUser) != 0) ::_exit(2);
        auto read = readPersonalFile(root / "write-only");
        ::_exit(!read && read.error().code == EACCES ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

TEST(PersonalFile, WritesLandAtTheLinksEndAndTheLinkStays) {
    if (::geteuid() != 0) GTEST_SKIP() << "only root can give a file away";
    TempRoot root;
    fs::create_directories(root / "dotfiles");
    writeFile(root / "dotfiles/settings.json", "old");
    // The target is relative, so it is resolved from the folder that holds the link, not from the
    // working directory.
    fs::create_symlink("dotfiles/settings.json", root / "settings.json");
    ASSERT_TRUE(writePersonalFile(root / "settings.json", "new"));
    EXPECT_TRUE(fs::is_symlink(root / "settings.json"));
    EXPECT_EQ(contentsOf(root / "dotfiles/settings.json"), "new");
    // The exact set of names also shows that the write left no temporary file beside the link.
    EXPECT_EQ(root.names(), (std::set<std::string>{"dotfiles", "settings.json"}));

    // Once the target belongs to someone else, a write through the link is refused and the old
    // bytes stay, although root could have written them.
    ASSERT_EQ(::chown((root / "dotfiles/settings.json").c_str(), kOtherUser, kOtherUser), 0);
    EXPECT_EQ(writePersonalFile(root / "settings.json", "newer"),
              std::unexpected(FileError{"follow", (root / "settings.json").string(), EPERM}));
    EXPECT_EQ(contentsOf(root / "dotfiles/settings.json"), "new");

    ASSERT_TRUE(writePersonalFile(root / "fresh.json", "first"));
    EXPECT_EQ(contentsOf(root / "fresh.json"), "first");
}

TEST(PersonalFile, DamagedFilesAreSetAsideNeverOverAnEarlierCopyAndNoMoreThanTheBound) {
    TempRoot root;
    const auto file = root / "lists.json";
    std::set<std::string> names;
    // Uses up all the names there are for copies. The first has no number and the second ends in
    // .2, so there is no .broken.1.
    for (int number = 1; number <= maxSetAsideCopies; ++number) {
        const auto bytes = "damaged " + std::to_string(number);
        writeFile(file, bytes);
        auto moved = setAsideDamaged(file, std::nullopt);
        ASSERT_TRUE(moved) << moved.error().describe();
        EXPECT_EQ(moved->filename(), number == 1 ? "lists.json.broken" : "lists.json.broken." + std::to_string(number));
        EXPECT_EQ(contentsOf(*moved), bytes);
        names.insert(moved->filename().string());
    }
    writeFile(file, "one too many");
    // With all names taken the call fails with EEXIST, and the damaged file stays where it is. The
    // oldest copy is not given up to make room.
    EXPECT_EQ(setAsideDamaged(file, "one too many"), std::unexpected(FileError{"set aside", file.string(), EEXIST}));
    EXPECT_EQ(contentsOf(file), "one too many");
    EXPECT_EQ(contentsOf(root / "lists.json.broken"), "damaged 1");
    names.insert("lists.json");
    EXPECT_EQ(root.names(), names);
}

TEST(PersonalFile, ADamagedFileBehindALinkIsCopiedAsideAndTheLinkStays) {
    TempRoot root;
    writeFile(root / "kept.json", "{ trunc");
    fs::create_symlink(root / "kept.json", root / "prefs.json");
    // Takes the first name, so the new copy has to go to .broken.2.
    writeFile(root / "prefs.json.broken", "an earlier copy");
    auto moved = setAsideDamaged(root / "prefs.json", "{ trunc");
    ASSERT_TRUE(moved) << moved.error().describe();
    EXPECT_EQ(*moved, root / "prefs.json.broken.2");
    EXPECT_EQ(contentsOf(*moved), "{ trunc");
    EXPECT_EQ(contentsOf(root / "prefs.json.broken"), "an earlier copy");
    EXPECT_TRUE(fs::is_symlink(root / "prefs.json"));
    // kept.json is still listed: behind a link the bytes are copied, and the file itself does not
    // move.
    EXPECT_EQ(root.names(),
              (std::set<std::string>{"kept.json", "prefs.json", "prefs.json.broken", "prefs.json.broken.2"}));
}

} // namespace
} // namespace mirelund
