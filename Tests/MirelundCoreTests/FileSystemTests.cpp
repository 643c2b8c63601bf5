/*
 * Exercises the file functions against a real temporary folder: atomic replacement, bounded and
 * owner-checked reads, exact modes, exclusive creation and folder flushes. Failures are provoked
 * by real conditions, such as a folder in the way or a file size limit, and by making chosen
 * system calls fail. The tests compare the failing call and errno as well as what is left on disk,
 * because callers rely on old content surviving and on no temporary file staying behind. Both
 * readers, whole and in pieces, are held to the same answers.
 */
#include "MirelundCore/Files/FileSystem.h"

#include "Platform/Testing/FailingSyscall.h"
#include "Platform/Testing/FileHelpers.h"
#include "Platform/Testing/FileSizeLimit.h"
#include "Platform/Testing/TempRoot.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <functional>
#include <limits>
#include <optional>
#include <regex>
#include <set>
#include <string>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace mirelund {
namespace {

using platform::testing::FileSizeLimit;
using platform::testing::modeOf;
using platform::testing::TempRoot;
using platform::testing::writeFile;

// The file read in pieces and put back together, or the reader's failure.
std::expected<std::string, FileError> readInPieces(const std::filesystem::path& path,
                                                   std::size_t maxBytes = defaultReadLimit) {
    std::string content;
    // The callback gets the content piece by piece, before the reader knows whether the whole file
    // will pass. What has been gathered by then is dropped if the read fails.
    const auto file = readAndKeepFileInPieces(
        path, [&](std::string_view piece) { content += piece; }, maxBytes);
    if (!file) return std::unexpected(file.error());
    return content;
}

TEST(FileSystem, AtomicWriteReplacesTheFileAndLeavesNothingElse) {
    TempRoot folder;
    const auto file = folder / "session.json";
    writeFile(file, "a longer earlier content");
    ASSERT_TRUE(writeAtomically(file, "new"));
    EXPECT_EQ(readWholeFile(file), "new");
    EXPECT_EQ(folder.names(), std::set<std::string>{"session.json"});

    // The temporary name is in the target's own folder, as rename cannot move a file across file
    // systems. The UUID in it makes each call give a new name, so two writers of one file do not
    // share a temporary.
    const auto temporary = temporaryPathBeside(file);
    EXPECT_EQ(temporary.parent_path(), folder.path());
    EXPECT_TRUE(std::regex_match(temporary.filename().string(),
                                 std::regex(R"(\.session\.json-[0-9A-F]{8}(-[0-9A-F]{4}){3}-[0-9A-F]{12}\.tmp)")));
    EXPECT_NE(temporaryPathBeside(file), temporary);
}

TEST(FileSystem, FailedAtomicWriteKeepsTheEarlierFileAndRemovesTheTemporary) {
    struct Case {
        const char* name;
        std::function<void(const TempRoot&)> prepare;
        const char* target;
        const char* call;
        int code;
        std::set<std::string> namesAfter;
    };
    // The two cases fail at opposite ends of the write. A missing folder stops it at open, before
    // anything exists. A folder at the target is met only at rename, when the temporary has
    // already been made, so finding f.json alone afterwards proves the clean-up.
    const Case cases[] = {
        {"missing folder", [](const TempRoot&) {}, "absent/f.json", "open", ENOENT, {}},
        {"folder in the way",
         [](const TempRoot& folder) {
             std::filesystem::create_directory(folder / "f.json");
             writeFile(folder / "f.json" / "inside", "x");
         },
         "f.json",
         "rename",
         EISDIR,
         {"f.json"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempRoot folder;
        c.prepare(folder);
        auto written = writeAtomically(folder / c.target, "content");
        ASSERT_FALSE(written);
        EXPECT_EQ(written.error().call, c.call);
        EXPECT_EQ(written.error().code, c.code);
        EXPECT_EQ(folder.names(), c.namesAfter);
    }
}

TEST(FileSystem, FailedFileWriteKeepsTheEarlierContent) {
    TempRoot folder;
    const auto file = folder / "f.json";
    writeFile(file, "old");
    std::expected<void, FileError> written;
    {
        // 100 bytes cannot fit under a limit of 8, so the write fails part way with EFBIG. The
        // inner block ends the limit before the checks below run.
        FileSizeLimit limit(8);
        written = writeAtomically(file, std::string(100, 'x'));
    }
    ASSERT_FALSE(written);
    EXPECT_EQ(written.error().call, "write");
    EXPECT_EQ(written.error().code, EFBIG);
    EXPECT_EQ(readWholeFile(file), "old");
    EXPECT_EQ(folder.names(), std::set<std::string>{"f.json"});
}

TEST(FileSystem, ReadingRefusesWhatIsNotARegularFileWithoutBlocking) {
    TempRoot folder;
    // Nothing ever opens this pipe for writing, so a reader that used a plain blocking open would
    // hang here instead of failing.
    ASSERT_EQ(::mkfifo((folder / "pipe").c_str(), 0600), 0);
    std::filesystem::create_directory(folder / "folder");
    writeFile(folder / "empty", "");
    std::filesystem::create_symlink(folder / "empty", folder / "link");
    struct Case {
        const char* name;
        int code;
    };
    // Each name is also the name of the entry read. The link points to a regular file that reads
    // well by its own name, so ELOOP shows that links are refused and not followed.
    const Case cases[] = {{"pipe", EINVAL}, {"folder", EISDIR}, {"absent", ENOENT}, {"link", ELOOP}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto read = readWholeFile(folder / c.name);
        ASSERT_FALSE(read);
        EXPECT_EQ(read.error().code, c.code);
        // Compares the whole error, call and path included, so both readers must report a failure
        // alike.
        EXPECT_EQ(readInPieces(folder / c.name), read);
    }
    EXPECT_EQ(readWholeFile(folder / "empty"), "");
    EXPECT_EQ(readInPieces(folder / "empty"), "");
}

// Whoever can write the file must not be able to make its reader take in more than it asked for.
TEST(FileSystem, ReadingStopsPastTheStatedBound) {
    TempRoot folder;
    writeFile(folder / "ten", "0123456789");
    // Longer than a reader in pieces takes at once.
    std::string many;
    for (int line = 0; many.size() < 300'000; ++line) many += "0.0.0.0 host-" + std::to_string(line) + ".example\n";
    writeFile(folder / "many", many);
    struct Case {
        const char* name;
        std::filesystem::path path;
        std::size_t bound;
        std::optional<std::string> read;
    };
    // A bound equal to the size succeeds, and one byte less is an error rather than a shortened
    // result. The case without a bound uses the largest size_t, where a reader that asked for
    // bound + 1 bytes would wrap to 0.
    const Case cases[] = {
        {"exactly the bound", folder / "ten", 10, "0123456789"},
        {"many pieces, exactly the bound", folder / "many", many.size(), many},
        {"many pieces, one byte over", folder / "many", many.size() - 1, std::nullopt},
        {"one byte over", folder / "ten", 9, std::nullopt},
        {"nothing allowed", folder / "ten", 0, std::nullopt},
        {"no bound", folder / "ten", std::numeric_limits<std::size_t>::max(), "0123456789"},
        // Claims a size of 0, yet holds far more than 8 bytes.
        {"a size that lies", "/proc/self/status", 8, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto read = readWholeFile(c.path, c.bound);
        if (c.read) {
            EXPECT_EQ(read, *c.read);
        } else {
            // Too much content is reported as EFBIG from read, although no system call returned
            // that code.
            EXPECT_EQ(read, std::unexpected(FileError{"read", c.path.string(), EFBIG}));
        }
        EXPECT_EQ(readInPieces(c.path, c.bound), read) << "read in pieces";
    }
}

TEST(FileSystem, AnOwnedReadRefusesAFileOfAnotherOwnerOrThatOthersMayWrite) {
    TempRoot folder;
    writeFile(folder / "mine", "x", 0644);
    writeFile(folder / "shared", "x", 0644);
    // chmod is not subject to the umask, so the group write bit is certain to be set whatever
    // umask the tests run under.
    ASSERT_EQ(::chmod((folder / "shared").c_str(), 0664), 0);
    EXPECT_EQ(readOwnedFile(folder / "mine", ::geteuid(), 1), "x");
    // Each pair breaks one condition: "mine" has a fitting mode but is asked for under another
    // owner, and "shared" has the right owner but is writable by its group.
    for (const auto& [file, owner] : {std::pair{"mine", ::geteuid() + 1}, std::pair{"shared", ::geteuid()}}) {
        SCOPED_TRACE(file);
        EXPECT_EQ(readOwnedFile(folder / file, owner, 1),
                  std::unexpected(FileError{"read", (folder / file).string(), EACCES}));
    }
}

TEST(FileSystem, ModesAreExactUnlessTheUmaskIsAskedFor) {
    TempRoot folder;
    // The umask belongs to the whole process, so the steps up to its restoration use EXPECT. A
    // failing ASSERT would return early and leave 077 set for later tests.
    const mode_t saved = ::umask(077);
    EXPECT_TRUE(createExclusive(folder / "exact", 0644, Umask::ignored));
    EXPECT_TRUE(createExclusive(folder / "narrowed", 0666, Umask::narrows));
    EXPECT_TRUE(makeDirectory(folder / "folder", 0755));
    EXPECT_TRUE(writeAtomically(folder / "replaced", "x"));
    ::umask(saved);
    struct Case {
        const char* name;
        mode_t mode;
    };
    // Under a umask of 077, 0666 narrows to 0600. If the umask leaked into the exact modes, 0644
    // would come out as 0600 and 0755 as 0700.
    const Case cases[] = {{"exact", 0644}, {"narrowed", 0600}, {"folder", 0755}, {"replaced", 0600}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(modeOf(folder / c.name), c.mode);
    }
    EXPECT_EQ(createExclusive(folder / "exact", 0644, Umask::ignored),
              std::unexpected(FileError{"open", (folder / "exact").string(), EEXIST}));
}

// A file made here and then refused its mode or its close goes again, rather than be left for the caller.
TEST(FileSystem, ACreatedFileWhoseModeOrCloseFailsIsRemoved) {
    TempRoot folder;
    const auto made = folder / "made";
    // Both calls come after the file has been created. A file left over from the first round would
    // make the second fail with EEXIST instead of EIO.
    for (const long call : {SYS_fchmod, SYS_close}) {
        SCOPED_TRACE(call);
        EXPECT_TRUE(platform::testing::holdsWhileFailing(call, EIO, [&] {
            const auto created = createExclusive(made, 0644, Umask::ignored);
            return !created && created.error().code == EIO && !entryExists(made);
        }));
        EXPECT_FALSE(entryExists(made));
    }
}

TEST(FileSystem, AFolderFlushReportsItsFailure) {
    TempRoot folder;
    EXPECT_TRUE(syncDirectory(folder.path()));
    // A missing folder fails at open, before there is anything to flush. The case below opens the
    // folder and fails at fsync, so the two errors name different calls.
    EXPECT_EQ(syncDirectory(folder / "gone"), std::unexpected(FileError{"open", (folder / "gone").string(), ENOENT}));
    EXPECT_TRUE(platform::testing::holdsWhileFailing(SYS_fsync, EIO, [&] {
        return syncDirectory(folder.path()) == std::unexpected(FileError{"fsync", folder.path().string(), EIO});
    }));
}

// A disk that fails at any step of an atomic write leaves the old bytes or the new ones, no temporary file, and
// an answer that says which.
TEST(FileSystem, AnAtomicWriteOnAFailingDiskLeavesTheOldOrTheNewBytesAndATrueAnswer) {
    for (const auto& call : platform::testing::writeFailures()) {
        SCOPED_TRACE(call.name);
        TempRoot folder;
        const auto file = folder / "file";
        writeFile(file, "old");
        const bool written = platform::testing::holdsWhileFailing(
            call.syscall, call.error, [&] { return writeAtomically(file, "new").has_value(); });
        // Whether the write succeeds may differ from call to call, but the answer must match the
        // bytes. Reporting failure with the new content already in place fails this check just as
        // reporting success with the old content does.
        EXPECT_EQ(platform::testing::contentsOf(file), written ? "new" : "old");
        EXPECT_EQ(folder.names(), std::set<std::string>{"file"});
    }
}

} // namespace
} // namespace mirelund
