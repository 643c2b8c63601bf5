/*
 * Exercises reading and replacing the hosts file on a real file system, inside temporary folders.
 * A write must end with the new contents in place, suitable ownership and mode, and no temporary
 * file left over. A link is resolved anew on each access and followed or replaced depending on who
 * could change its target. The object also remembers the file it last read or wrote, and when that
 * file disappears, a read answers with its lines outside the managed block. Cases that need files
 * of other owners run just as root.
 */
#include "DaemonCore/HostsFile.h"

#include "DaemonCore/HostsDocument.h"
#include "MirelundCore/Uuid.h"
#include "Platform/Testing/FileHelpers.h"
#include "Platform/Testing/TempRoot.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <functional>
#include <set>
#include <string>
#include <vector>
#include <sys/stat.h>
#include <unistd.h>

namespace mirelund::daemon {
namespace {

using platform::testing::contentsOf;
using platform::testing::modeOf;
using platform::testing::statusOf;
using platform::testing::TempRoot;
using platform::testing::writeFile;
using platform::testing::writeSparseFile;

const std::string kOld = "127.0.0.1\tlocalhost\n";
// An empty block whose begin line carries no identifier is enough to count as a managed region.
const std::string kNew = "127.0.0.1\tlocalhost\n# BEGIN MIRELUND\n# END MIRELUND\n";

TEST(HostsFile, ReplacementKeepsModeOwnerAndGroupOfRootsFileOnly) {
    if (::geteuid() != 0) GTEST_SKIP() << "giving files to other owners needs root";
    struct Case {
        const char* name;
        mode_t mode;
        uid_t owner;
        gid_t group;
        mode_t wantMode;
        uid_t wantOwner;
        gid_t wantGroup;
    };
    // Root's file passes on its mode, owner and group. A file owned by another user passes on
    // nothing: 0600 with 1234 and 5678 becomes 0644 with 0 and 0.
    const Case cases[] = {
        {"the usual hosts file", 0644, 0, 0, 0644, 0, 0},
        {"another group, narrow mode", 0600, 0, 5678, 0600, 0, 5678},
        {"set-id bits survive the change of owner", 04755, 0, 5678, 04755, 0, 5678},
        {"a user's file root linked there is replaced by root's", 0600, 1234, 5678, 0644, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempRoot folder;
        const auto hosts = folder / "hosts";
        writeFile(hosts, kOld);
        ASSERT_EQ(::chown(hosts.c_str(), c.owner, c.group), 0);
        // The mode is set after the owner because chown may clear the set-id bits, and the 04755
        // case would then start out as 0755.
        ASSERT_EQ(::chmod(hosts.c_str(), c.mode), 0);

        ASSERT_TRUE(HostsFile(hosts).writeData(kNew));

        EXPECT_EQ(contentsOf(hosts), kNew);
        EXPECT_EQ(modeOf(hosts), c.wantMode);
        EXPECT_EQ(statusOf(hosts).st_uid, c.wantOwner);
        EXPECT_EQ(statusOf(hosts).st_gid, c.wantGroup);
        // The temporary file used for the replacement must be gone once the write has succeeded.
        EXPECT_EQ(folder.names(), std::set<std::string>{"hosts"});
    }
}

TEST(HostsFile, AFileThatCannotBeInspectedIsWrittenWithMode0644) {
    TempRoot folder;
    const auto hosts = folder / "hosts";
    ::umask(077);
    // The file does not exist, so there is no mode to copy. Under a umask of 077, creating it with
    // 0644 would yield 0600, so the write has to set the mode regardless of the umask. The umask
    // belongs to the whole process and is changed back before the first assertion that could leave
    // the test early.
    const auto written = HostsFile(hosts).writeData(kNew);
    ::umask(022);
    ASSERT_TRUE(written);
    EXPECT_EQ(contentsOf(hosts), kNew);
    EXPECT_EQ(modeOf(hosts), 0644);
    if (::geteuid() == 0) {
        EXPECT_EQ(statusOf(hosts).st_uid, 0u);
        EXPECT_EQ(statusOf(hosts).st_gid, 0u);
    }
}

// A link at the location, there at start or swapped in later, is resolved at each read and write: followed to
// a target only root can change, replaced by a regular file of our own wherever another user could steer it.
TEST(HostsFile, FollowsALinkOnlyToATargetNoOtherUserCanChange) {
    namespace fs = std::filesystem;
    const bool root = ::geteuid() == 0;
    constexpr uid_t kNobody = 65534;
    struct Case {
        const char* name;
        bool needsRoot;
        // Makes what the link at etc/hosts leads to, from the temp folder, and gives the link's target.
        std::function<fs::path(const fs::path&)> make;
        // True when reads and writes go through to the target and the link stays; false when the
        // link is to be replaced by a regular file.
        bool followed;
    };
    const auto file = [](const fs::path& path, mode_t mode = 0644) {
        writeFile(path, kOld, mode);
        return path;
    };
    const Case cases[] = {
        {"a file beside it", false, [&](const fs::path& at) { return file(at / "etc/hosts.real"); }, true},
        {"a file not there yet", false, [](const fs::path& at) { return at / "etc/hosts.new"; }, true},
        {"a chain of links", false,
         [&](const fs::path& at) {
             // A relative target is resolved from the folder of the link that holds it, so this
             // one leads to etc/hosts.real.
             fs::create_symlink("hosts.real", at / "etc/hosts.link");
             file(at / "etc/hosts.real");
             return at / "etc/hosts.link";
         },
         true},
        {"a folder", false,
         [](const fs::path& at) {
             fs::create_directory(at / "etc/hosts.d");
             return at / "etc/hosts.d";
         },
         false},
        {"a pipe, which must not stall the read", false,
         [](const fs::path& at) {
             // Opening a pipe for reading normally waits for a writer, and none ever comes here.
             EXPECT_EQ(::mkfifo((at / "etc/hosts.pipe").c_str(), 0644), 0);
             return at / "etc/hosts.pipe";
         },
         false},
        {"a file others can write", false, [&](const fs::path& at) { return file(at / "etc/hosts.open", 0666); },
         false},
        {"a file in a folder others can write", false,
         [&](const fs::path& at) {
             fs::create_directory(at / "shared");
             // The file keeps mode 0644, but whoever can write to its folder can rename another
             // file over it, so the folder's mode counts as well.
             fs::permissions(at / "shared", fs::perms::all);
             return file(at / "shared/hosts");
         },
         false},
        {"another user's file", true,
         [&](const fs::path& at) {
             const auto target = file(at / "etc/hosts.theirs");
             EXPECT_EQ(::chown(target.c_str(), kNobody, kNobody), 0);
             return target;
         },
         false},
        {"another user's link in a sticky folder", true,
         [&](const fs::path& at) {
             fs::create_directory(at / "sticky");
             fs::permissions(at / "sticky", fs::perms::all | fs::perms::sticky_bit);
             file(at / "etc/hosts.real");
             fs::create_symlink(at / "etc/hosts.real", at / "sticky/hosts");
             // The final target is root's own, yet the link in between belongs to another user,
             // who may swap it despite the sticky bit. Each link on the way has to be judged, not
             // just where the chain ends.
             EXPECT_EQ(::lchown((at / "sticky/hosts").c_str(), kNobody, kNobody), 0);
             return at / "sticky/hosts";
         },
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Passes over this case alone; a skip would end the test and drop the cases after it.
        if (c.needsRoot && !root) continue;
        TempRoot folder;
        fs::create_directory(folder / "etc");
        const auto location = folder / "etc/hosts";
        const auto target = c.make(folder.path());
        fs::create_symlink(target, location);
        std::error_code unreadable;
        // Contents are taken from a regular file alone, since opening the pipe case here would
        // hang the test. The target may also not exist yet, in which case the expected text is
        // empty.
        const bool isFile = fs::is_regular_file(target, unreadable);
        const auto before = isFile ? contentsOf(target) : std::string();
        const HostsFile hosts(location);

        EXPECT_EQ(hosts.readData(), c.followed ? before : std::string()) << "nothing is read through the link";
        // The write has to succeed in both kinds of case; they differ in where the new contents
        // land.
        ASSERT_TRUE(hosts.writeData(kNew));
        EXPECT_EQ(hosts.readData(), kNew);
        EXPECT_EQ(contentsOf(location), kNew);
        if (c.followed) {
            EXPECT_TRUE(fs::is_symlink(location));
            EXPECT_EQ(contentsOf(target), kNew);
            continue;
        }
        EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(location)));
        EXPECT_EQ(modeOf(location), 0644);
        if (root) { EXPECT_EQ(statusOf(location).st_uid, 0u); }
        if (isFile) { EXPECT_EQ(contentsOf(target), before) << "their file is left alone"; }
    }
}

// The check after a removal reads the file a piece at a time, and must see what readData sees: a block past the
// first piece, none through a link that is not followed, none in what reads as the lines last read.
TEST(HostsFile, HoldsARegionExactlyWhenWhatReadDataGivesDoes) {
    namespace fs = std::filesystem;
    // More than 200,000 bytes of plain lines push the block far beyond the first piece, so a check
    // that stopped early would miss it.
    std::string many;
    for (int line = 0; many.size() < 200'000; ++line) many += "0.0.0.0\thost-" + std::to_string(line) + ".example\n";
    struct Case {
        const char* name;
        // Puts what the case needs at `hosts`.
        std::function<void(const fs::path&)> make;
        bool holds;
    };
    // The bytes are captured by value because the returned closure outlives the call that built
    // it.
    const auto at = [](std::string bytes) { return [bytes](const fs::path& hosts) { writeFile(hosts, bytes); }; };
    const auto linkedTo = [](mode_t mode) {
        return [mode](const fs::path& hosts) {
            writeFile(hosts.parent_path() / "hosts.real", kNew, mode);
            fs::create_symlink("hosts.real", hosts);
        };
    };
    // An open block is not a region, however far into the file it starts. For a folder or an
    // untrusted link the answer is false because readData gives no lines there, not because the
    // read fails.
    const Case cases[] = {
        {"no file", [](const fs::path&) {}, false},
        {"no block", at(kOld), false},
        {"a block", at(kNew), true},
        {"a block after many pieces", at(many + kNew), true},
        {"a block left open after many pieces", at(many + "# BEGIN MIRELUND\n"), false},
        {"a block through a link", linkedTo(0644), true},
        {"a block through a link to a file others can write", linkedTo(0666), false},
        {"a folder", [](const fs::path& hosts) { fs::create_directory(hosts); }, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempRoot folder;
        const auto hosts = folder / "hosts";
        c.make(hosts);
        const HostsFile file(hosts);
        const auto read = file.readData();
        ASSERT_TRUE(read);
        EXPECT_EQ(HostsDocument::containsManagedRegion(*read), c.holds) << "what readData gives";
        EXPECT_EQ(file.holdsRegion(), c.holds);
    }
    TempRoot folder;
    const auto tooLong = folder / "hosts";
    // One byte over the limit is enough for EFBIG, and a sparse file reaches that length without
    // its bytes being stored.
    writeSparseFile(tooLong, defaultReadLimit + 1);
    EXPECT_EQ(HostsFile(tooLong).holdsRegion(), std::unexpected(FileError{"read", tooLong.string(), EFBIG}))
        << "bounded as readData is";
}

// A file of megabytes kept open after it was replaced would be freed by whichever step reads next, not by the
// write that replaced it; and the file kept must be the one written, whose lines stand in for a deleted file.
TEST(HostsFile, AWriteKeepsTheFileItWroteAndLetsGoOfTheOneItReplaced) {
    TempRoot folder;
    const auto hosts = folder / "hosts";
    writeFile(hosts, kOld);
    const HostsFile file(hosts);
    // This read makes the object hold on to the original file, which the write then has to
    // release.
    ASSERT_EQ(file.readData(), kOld);
    ASSERT_TRUE(file.writeData(kNew));

    std::vector<std::string> deletedOpen;
    // On Linux each open descriptor appears here as a link to its file, and " (deleted)" is added
    // to the path once that file has been unlinked or replaced by a rename. A match inside the
    // temp folder means the old file is still open.
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        // An entry may vanish between being listed and being read; the error code turns that into
        // an empty path instead of an exception.
        std::error_code gone;
        const auto target = std::filesystem::read_symlink(entry.path(), gone).string();
        if (target.starts_with(folder.path().string()) && target.ends_with(" (deleted)")) deletedOpen.push_back(target);
    }
    EXPECT_EQ(deletedOpen, std::vector<std::string>{});

    std::filesystem::remove(hosts);
    EXPECT_EQ(file.readData(), "127.0.0.1\tlocalhost\n") << "the lines of the file written";
}

TEST(HostsFile, FailuresLeaveTheFileAndNoTemporaryFileBehind) {
    TempRoot folder;
    const auto missingFolder = folder / "missing";
    // The parent folder does not exist, so the write already fails at creating its temporary file
    // there.
    const auto created = HostsFile(missingFolder / "hosts").writeData(kNew);
    ASSERT_FALSE(created);
    const auto* error = std::get_if<HostsFileError>(&created.error());
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(error->kind, HostsFileError::Case::cannotOpenTemporaryFile);
    const auto name = std::filesystem::path(error->temporaryPath).filename().string();
    EXPECT_EQ(std::filesystem::path(error->temporaryPath).parent_path(), missingFolder);
    ASSERT_EQ(name.size(), std::string(".mirelund-.tmp").size() + 36) << name;
    EXPECT_TRUE(name.starts_with(".mirelund-") && name.ends_with(".tmp")) << name;
    // The prefix ".mirelund-" has 10 characters and the text of a UUID has 36. Parsing it and
    // writing it out again gives upper case, so a lower-case name would fail the comparison, as
    // would one that does not parse.
    const auto uuid = name.substr(10, 36);
    EXPECT_EQ(Uuid::parse(uuid).value_or(Uuid{}).text(), uuid) << "an upper-case identifier";
}

// What careless root leaves in the file's place reads as the lines outside the block of the file last read,
// and the next write puts them back with the block; a folder goes aside with what it holds.
TEST(HostsFile, AFileGoneOrNoFileAtAllReadsAsTheLinesLastRead) {
    TempRoot folder;
    const auto hosts = folder / "hosts";
    EXPECT_EQ(HostsFile(hosts).readData(), "") << "nothing read yet";

    const std::string lines = "127.0.0.1\tlocalhost\n10.0.0.1\tprinter\n";
    const std::vector<std::string> domains{"example.com"};
    // The block is there so that the remembered lines can be told from the file's full contents.
    const auto blocked = HostsDocument::applying(domains, Uuid::random(), lines);
    struct Case {
        const char* name;
        std::function<void(const std::filesystem::path&)> replace;
    };
    const Case cases[] = {
        {"deleted", [](const std::filesystem::path& at) { std::filesystem::remove(at); }},
        {"a pipe",
         [](const std::filesystem::path& at) {
             std::filesystem::remove(at);
             ASSERT_EQ(::mkfifo(at.c_str(), 0644), 0);
         }},
        {"a folder",
         [](const std::filesystem::path& at) {
             std::filesystem::remove(at);
             std::filesystem::create_directory(at);
             writeFile(at / "kept", "what root put there\n");
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        writeFile(hosts, blocked);
        // A new object for each case, so what it remembers comes from the read just below and not
        // from an earlier case.
        const HostsFile file(hosts);
        ASSERT_EQ(file.readData(), blocked);
        c.replace(hosts);
        EXPECT_EQ(file.readData(), lines);
        // The copy is made after the read and has read nothing itself.
        EXPECT_EQ(HostsFile(file).readData(), lines) << "copies share what was read";
        // A rename cannot put a regular file over a folder, so in the last case the write has to
        // move the folder out of the way first.
        ASSERT_TRUE(file.writeData(blocked));
        EXPECT_EQ(contentsOf(hosts), blocked);
        EXPECT_EQ(modeOf(hosts), 0644);
    }
    const auto names = folder.names();
    // The middle of the name is not fixed, so the entry is found by its prefix and suffix.
    const auto aside = std::find_if(names.begin(), names.end(), [](const std::string& name) {
        return name.starts_with(".hosts-") && name.ends_with(".moved");
    });
    ASSERT_NE(aside, names.end()) << "the folder is kept beside the file";
    EXPECT_EQ(contentsOf(folder / *aside / "kept"), "what root put there\n");
}

} // namespace
} // namespace mirelund::daemon
