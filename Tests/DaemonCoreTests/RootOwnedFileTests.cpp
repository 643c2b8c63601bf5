/*
 * Checks how root's files are written, read and removed, and how leftovers of broken writes are
 * cleared. A write fills and flushes a temporary file beside the target, sets its owner and mode,
 * renames it over the target and then flushes the folder, so a failure up to the rename leaves the
 * old contents. The system calls come as a replaceable set: Recorder wraps them to note their
 * order, and tests swap single ones to inject errors. Each test has its own temporary folder, and
 * steps that need another owner run only as root.
 */
#include "DaemonCore/RootOwnedFile.h"

#include "DaemonCore/LeftoverTemporaries.h"
#include "Platform/Testing/CaptureLogSink.h"
#include "Platform/Testing/FileHelpers.h"
#include "Platform/Testing/TempRoot.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <functional>
#include <optional>
#include <regex>
#include <unistd.h>

namespace mirelund::daemon {
namespace {

using platform::testing::CaptureLogSink;
using platform::testing::contentsOf;
using platform::testing::modeOf;
using platform::testing::statusOf;
using platform::testing::TempRoot;
using platform::testing::writeFile;
using Path = std::filesystem::path;
using Calls = std::vector<std::string>;
using Result = std::expected<void, RootFileError>;

// Wraps a set of file operations and writes down each call, the test folder shown as "~" and each temporary
// file's identifier as "<id>" (the identifiers themselves are kept apart, to see that one file is used).
class Recorder {
public:
    explicit Recorder(Path root) : root_(std::move(root)) {}

    // Each wrapper keeps a copy of the base function and a pointer to this recorder, which must
    // therefore outlive the file using the set. The note is made before the call, so a step that
    // fails is still listed.
    RootOwnedFile::Syscalls wrap(RootOwnedFile::Syscalls base) {
        // Designated initializers must follow the order in which Syscalls declares its members.
        return {
            .createTemp =
                [this, f = base.createTemp](const Path& p) {
                    note("createTemp", p);
                    return f(p);
                },
            .writeAndSync =
                [this, f = base.writeAndSync](const Path& p, std::string_view bytes) {
                    note("writeAndSync", p);
                    return f(p, bytes);
                },
            .setOwnerAndMode =
                [this, f = base.setOwnerAndMode](const Path& p) {
                    note("setOwnerAndMode", p);
                    return f(p);
                },
            .rename =
                [this, f = base.rename](const Path& from, const Path& to) {
                    note("rename", from, to);
                    return f(from, to);
                },
            .syncDirectory =
                [this, f = base.syncDirectory](const Path& p) {
                    note("syncDirectory", p);
                    return f(p);
                },
            .removeTemp =
                [this, f = base.removeTemp](const Path& p) {
                    note("removeTemp", p);
                    // Unlike the other wrappers, this one returns nothing, so clearing up has no
                    // result that could replace the error that led to it.
                    f(p);
                },
            .removeFile =
                [this, f = base.removeFile](const Path& p) {
                    note("removeFile", p);
                    return f(p);
                },
            .moveFile =
                [this, f = base.moveFile](const Path& from, const Path& to) {
                    note("moveFile", from, to);
                    return f(from, to);
                },
        };
    }

    const Calls& calls() const { return calls_; }
    const std::set<std::string>& identifiers() const { return identifiers_; }

private:
    // An empty second path marks a call that takes only one; rename and moveFile pass two.
    void note(const char* name, const Path& p, const Path& other = {}) {
        std::string line = std::string(name) + " " + shown(p);
        if (!other.empty()) line += " " + shown(other);
        calls_.push_back(std::move(line));
    }

    // With /t as root, /t/.session.json-0B5E55ED-0000-4000-8000-000000000001.tmp is shown with ~
    // for /t and a fixed mark for the identifier, which goes into the set. Seeing the same
    // identifier again adds nothing to the set.
    std::string shown(const Path& p) {
        // Only uppercase digits match, so a lowercase identifier would stay in the text and make
        // the comparison of calls fail.
        static const std::regex uuid("[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}");
        std::string text = p.string();
        if (text.starts_with(root_.string())) text = "~" + text.substr(root_.string().size());
        std::smatch match;
        if (std::regex_search(text, match, uuid)) identifiers_.insert(match.str());
        return std::regex_replace(text, uuid, "<id>");
    }

    Path root_;
    Calls calls_;
    std::set<std::string> identifiers_;
};

class RootOwnedFileTest : public ::testing::Test {
protected:
    TempRoot folder;
    Path url = folder.path() / "session.json";
};

TEST_F(RootOwnedFileTest, WritesIntoAMissingFolderWithItsParents) {
    // Two levels are missing, so the mode of a created parent can be checked as well as that of
    // the folder itself.
    const Path nested = folder.path() / "support" / "daemon" / "session.json";
    ASSERT_TRUE(RootOwnedFile{nested}.write(R"({"a":1})"));
    EXPECT_EQ(contentsOf(nested), R"({"a":1})");
    EXPECT_EQ(modeOf(nested), 0600);
    EXPECT_EQ(modeOf(nested.parent_path()), 0700);
    EXPECT_EQ(modeOf(nested.parent_path().parent_path()), 0700);
    // A temporary file left behind would show up as a second name.
    EXPECT_EQ(folder.names("support/daemon"), std::set<std::string>{"session.json"});
    // Only root can give files to root, so ownership is checked only when the tests run as root.
    if (::geteuid() == 0) {
        for (const auto& p : {nested, nested.parent_path()}) {
            EXPECT_EQ(statusOf(p).st_uid, 0u);
            EXPECT_EQ(statusOf(p).st_gid, 0u);
        }
    }
}

TEST_F(RootOwnedFileTest, ReplacesTheFileAndItsMode) {
    // The old contents are longer than the new ones, so overwriting in place without cutting the
    // file short would leave a tail. The old mode, 0644, would show if it were carried over.
    writeFile(url, "old contents that are longer", 0644);
    ASSERT_TRUE(RootOwnedFile{url}.write("new"));
    EXPECT_EQ(contentsOf(url), "new");
    EXPECT_EQ(modeOf(url), 0600);
    EXPECT_EQ(folder.names(), std::set<std::string>{"session.json"});
}

// A folder careless root left in the file's place goes aside with what it holds, and the file takes its place.
TEST_F(RootOwnedFileTest, ReplacesAFolderInTheFilesPlaceKeepingItAside) {
    std::filesystem::create_directory(url);
    // A rename cannot put a file over a folder, so the folder has to make way first; the file
    // inside shows that its contents go with it.
    writeFile(url / "kept", "what root put there");
    ASSERT_TRUE(RootOwnedFile{url}.write("new"));
    EXPECT_EQ(contentsOf(url), "new");
    const auto names = folder.names();
    ASSERT_EQ(names.size(), 2u);
    // Of the two names, the one that is not the target must be the moved folder, whichever sorts
    // first.
    const auto& aside = *names.begin() == "session.json" ? *names.rbegin() : *names.begin();
    EXPECT_TRUE(aside.starts_with(".session.json-") && aside.ends_with(".moved")) << aside;
    EXPECT_EQ(contentsOf(folder.path() / aside / "kept"), "what root put there");
}

// Careless root left the folder open to everyone, or a user's; reading or writing takes it back.
TEST_F(RootOwnedFileTest, TakesBackAnExistingFolderLeftOpen) {
    const bool root = ::geteuid() == 0;
    struct Case {
        const char* name;
        std::function<std::expected<void, FileError>(const RootOwnedFile&)> use;
    };
    // Writing and reading fail with different error types, so both cases are reduced to the
    // FileError inside.
    const Case cases[] = {
        {"write",
         [](const RootOwnedFile& file) -> std::expected<void, FileError> {
             if (auto written = file.write("{}"); !written) return std::unexpected(written.error().file);
             return {};
         }},
        {"read",
         [](const RootOwnedFile& file) -> std::expected<void, FileError> {
             if (auto read = file.read(64); !read) return std::unexpected(read.error());
             return {};
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Path open = folder / c.name / "support";
        std::filesystem::create_directories(open);
        writeFile(open / "session.json", "{}", 0600);
        // Mode 01777 is that of a shared folder such as /tmp: everyone may write, and the sticky
        // bit is set. Calling chmod sets it whatever the umask.
        ASSERT_EQ(::chmod(open.c_str(), 01777), 0);
        if (root) { ASSERT_EQ(::chown(open.c_str(), 65534, 65534), 0); }
        EXPECT_TRUE(c.use(RootOwnedFile{open / "session.json"}));
        // The mask keeps the sticky bit in the comparison, so a folder left at 01700 would fail.
        EXPECT_EQ(statusOf(open).st_mode & 07777, 0700u);
        EXPECT_EQ(statusOf(open).st_uid, ::geteuid());
        if (root) { EXPECT_EQ(statusOf(open).st_gid, 0u); }
    }
}

TEST_F(RootOwnedFileTest, RefusesALinkInPlaceOfTheFolder) {
    const Path elsewhere = folder / "elsewhere";
    std::filesystem::create_directory(elsewhere);
    // The link's target is left open on purpose: code that followed the link would tighten it to
    // 0700, which the last check would notice.
    ASSERT_EQ(::chmod(elsewhere.c_str(), 0777), 0);
    writeFile(elsewhere / "session.json", "{}", 0600);
    std::filesystem::create_directory_symlink(elsewhere, folder / "support");
    const RootOwnedFile file{folder / "support" / "session.json"};

    auto written = file.write("forged");
    ASSERT_FALSE(written);
    // ELOOP is what open reports when O_NOFOLLOW meets a link, so the refusal is about the link
    // and not about a missing right.
    EXPECT_EQ(written.error().file.code, ELOOP);
    auto read = file.read(64);
    ASSERT_FALSE(read);
    EXPECT_EQ(read.error().code, ELOOP);
    EXPECT_EQ(contentsOf(elsewhere / "session.json"), "{}");
    EXPECT_EQ(modeOf(elsewhere), 0777);
}

// Whoever else could have written the file might have forged it.
TEST_F(RootOwnedFileTest, ReadsOnlyAFileNoOneElseCouldHaveWritten) {
    struct Case {
        const char* name;
        mode_t mode;
        std::optional<uid_t> owner;
        int code;
    };
    // Reading by others is accepted because it cannot change the contents. Modes 0660 and 0606 set
    // the write bit for group and for others separately, so each must be enough for a refusal.
    const Case cases[] = {
        {"private", 0600, std::nullopt, 0},
        {"readable by all", 0644, std::nullopt, 0},
        {"group may write", 0660, std::nullopt, EACCES},
        {"anyone may write", 0606, std::nullopt, EACCES},
        {"a user's", 0600, 65534, EACCES},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.owner && ::geteuid() != 0) continue; // only root can give a file away
        writeFile(url, "{}", c.mode);
        // The umask may have removed the very write bits that the refused cases depend on.
        ASSERT_EQ(::chmod(url.c_str(), c.mode), 0);
        if (c.owner) { ASSERT_EQ(::chown(url.c_str(), *c.owner, *c.owner), 0); }
        auto read = RootOwnedFile{url}.read(64);
        if (c.code == 0) {
            EXPECT_EQ(read, "{}");
        } else {
            ASSERT_FALSE(read);
            EXPECT_EQ(read.error().code, c.code);
        }
        // The next case must create its file anew instead of reusing one that may have another
        // owner or mode.
        std::filesystem::remove(url);
    }
}

TEST_F(RootOwnedFileTest, ASuccessfulWriteGoesThroughOneTemporaryFileBesideTheTarget) {
    Recorder recorder(folder.path());
    ASSERT_TRUE((RootOwnedFile{url, recorder.wrap(RootOwnedFile::Syscalls::live())}.write("{}")));
    // The temporary file lies beside the target because a rename is atomic only within one file
    // system. Contents, owner and mode are settled before the rename, so the target's name never
    // shows a half-written file. The folder is flushed last because the rename is a change to the
    // folder.
    EXPECT_EQ(recorder.calls(), (Calls{
                                    "createTemp ~/.session.json-<id>.tmp",
                                    "writeAndSync ~/.session.json-<id>.tmp",
                                    "setOwnerAndMode ~/.session.json-<id>.tmp",
                                    "rename ~/.session.json-<id>.tmp ~/session.json",
                                    "syncDirectory ~",
                                }));
    // The recorded calls hide the identifiers, so this is what proves that all four steps on the
    // temporary file used the same one.
    EXPECT_EQ(recorder.identifiers().size(), 1u);
}

TEST_F(RootOwnedFileTest, AFailedStepLeavesTheOldFileAndNoTemporaryFile) {
    // The path x occurs nowhere else, so finding this error in the result proves that it was
    // passed up unchanged.
    const RootFileError injected = RootFileError::failed("fsync", "x", EIO);
    const auto fail = [&](auto&&...) -> Result { return std::unexpected(injected); };
    struct Case {
        const char* name;
        // The pointer type fixes the auto parameters of the lambdas below; they convert to it
        // because they capture nothing.
        void (*breakStep)(RootOwnedFile::Syscalls&, const std::function<Result(const Path&)>&);
        Calls calls;
    };
    // Each list holds the calls up to the failing one, followed by the removal of the temporary
    // file. Only the first case has no removal, since no temporary file was created.
    const Case cases[] = {
        {"temporary file not created",
         [](auto& s, const auto& f) { s.createTemp = f; },
         {"createTemp ~/.session.json-<id>.tmp"}},
        {"flush fails",
         [](auto& s, const auto& f) { s.writeAndSync = [f](const Path& p, std::string_view) { return f(p); }; },
         {"createTemp ~/.session.json-<id>.tmp", "writeAndSync ~/.session.json-<id>.tmp",
          "removeTemp ~/.session.json-<id>.tmp"}},
        {"mode not set",
         [](auto& s, const auto& f) { s.setOwnerAndMode = f; },
         {"createTemp ~/.session.json-<id>.tmp", "writeAndSync ~/.session.json-<id>.tmp",
          "setOwnerAndMode ~/.session.json-<id>.tmp", "removeTemp ~/.session.json-<id>.tmp"}},
        {"rename fails",
         [](auto& s, const auto& f) { s.rename = [f](const Path& from, const Path&) { return f(from); }; },
         {"createTemp ~/.session.json-<id>.tmp", "writeAndSync ~/.session.json-<id>.tmp",
          "setOwnerAndMode ~/.session.json-<id>.tmp", "rename ~/.session.json-<id>.tmp ~/session.json",
          "removeTemp ~/.session.json-<id>.tmp"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        writeFile(url, "old", 0600);
        auto syscalls = RootOwnedFile::Syscalls::live();
        // The step is broken before the recorder wraps the set, so the failing call is noted as
        // well.
        c.breakStep(syscalls, fail);
        Recorder recorder(folder.path());
        const auto written = RootOwnedFile{url, recorder.wrap(syscalls)}.write("new");
        ASSERT_FALSE(written);
        EXPECT_EQ(written.error(), injected);
        EXPECT_EQ(recorder.calls(), c.calls);
        EXPECT_EQ(contentsOf(url), "old");
        EXPECT_EQ(folder.names(), std::set<std::string>{"session.json"});
    }
}

TEST_F(RootOwnedFileTest, LiveFailuresNameTheirCause) {
    // A regular file where a folder should be.
    writeFile(folder.path() / "plain", "", 0600);
    const Path underFile = folder.path() / "plain" / "session.json";
    auto written = RootOwnedFile{underFile}.write("{}");
    ASSERT_FALSE(written);
    // The error names the folder, not the file below it, because opening the folder already fails.
    EXPECT_EQ(written.error(), RootFileError::failed("open", folder.path() / "plain", ENOTDIR));

    // A name the file system takes, but too long once the temporary file's suffix is added.
    const std::string longName(220, 'f');
    // The temporary name adds a dot, a dash, 36 identifier characters and .tmp: 1 + 220 + 1 + 36 +
    // 4 = 262, above the usual limit of 255.
    written = RootOwnedFile{folder.path() / longName}.write("{}");
    ASSERT_FALSE(written);
    EXPECT_EQ(written.error().kind, RootFileError::Kind::cannotOpenTemporaryFile);
    EXPECT_EQ(written.error().file.code, ENAMETOOLONG);
    EXPECT_TRUE(std::regex_match(written.error().file.path, std::regex(".*/\\." + longName + "-[0-9A-F-]{36}\\.tmp")));

    // Here the folder itself is missing and its parent is a plain file, so the failure comes from
    // mkdir and not from open as above.
    written = RootOwnedFile{folder.path() / "plain" / "daemon" / "session.json"}.write("{}");
    ASSERT_FALSE(written);
    EXPECT_EQ(written.error(), RootFileError::failed("mkdir", folder.path() / "plain" / "daemon", ENOTDIR));

    // A folder in the file's place whose name leaves room for the temporary file but not for the name it would
    // be moved aside to: it stays, and so does what it holds.
    const auto folderInPlace = folder.path() / std::string(212, 'g');
    // With 212 characters the temporary name has 1 + 212 + 1 + 36 + 4 = 254 and just fits, while
    // the longer ending .moved makes 256, one above the usual 255.
    std::filesystem::create_directories(folderInPlace / "inside");
    written = RootOwnedFile{folderInPlace}.write("{}");
    ASSERT_FALSE(written);
    EXPECT_EQ(written.error(), RootFileError::failed("rename", folderInPlace, ENAMETOOLONG));
    EXPECT_TRUE(std::filesystem::is_directory(folderInPlace / "inside"));
    EXPECT_EQ(folder.names(), (std::set<std::string>{"plain", std::string(212, 'g')})) << "no temporary file left";
}

TEST_F(RootOwnedFileTest, RemovalSyncsTheFolderOnlyAfterARealRemoval) {
    Recorder recorder(folder.path());
    const RootOwnedFile file{url, recorder.wrap(RootOwnedFile::Syscalls::live())};
    writeFile(url, "{}");
    ASSERT_TRUE(file.remove());
    EXPECT_FALSE(std::filesystem::exists(url));
    // Removing a file that is already gone succeeds, but the folder has not changed, so there is
    // nothing to flush.
    ASSERT_TRUE(file.remove());
    EXPECT_EQ(recorder.calls(), (Calls{"removeFile ~/session.json", "syncDirectory ~", "removeFile ~/session.json"}));

    // A write moves a folder in this place aside, but a removal reports it as an error.
    std::filesystem::create_directory(url);
    const auto removed = file.remove();
    ASSERT_FALSE(removed);
    EXPECT_EQ(removed.error(), RootFileError::failed("unlink", url, EISDIR));
}

TEST_F(RootOwnedFileTest, AFolderThatCannotBeFlushedIsLoggedAndTheChangeStands) {
    auto syscalls = RootOwnedFile::Syscalls::live();
    // By the time the folder is flushed, the rename or removal has already happened. Returning an
    // error would tell the caller that the old state still holds, so the problem is only logged.
    syscalls.syncDirectory = [](const Path& directory) -> std::expected<void, FileError> {
        return std::unexpected(FileError{"fsync", directory.string(), EIO});
    };
    const auto sink = std::make_shared<CaptureLogSink>();
    const RootOwnedFile file{url, syscalls, platform::Logger(sink, "daemon", "store")};
    const std::string line = "folder not flushed (" + FileError{"fsync", folder.path().string(), EIO}.describe() +
                             "): the change may not survive a power cut";

    ASSERT_TRUE(file.write("new"));
    EXPECT_EQ(contentsOf(url), "new");
    ASSERT_TRUE(file.remove());
    EXPECT_FALSE(std::filesystem::exists(url));
    // One line comes from the write and one from the removal.
    EXPECT_EQ(sink->messages(platform::LogLevel::error), (std::vector<std::string>{line, line}));
}

// What a write cut short by a crash leaves, and only that, goes at the next start.
TEST(LeftoverTemporaries, OnlyTheWritersOwnTemporaryFilesGo) {
    TempRoot folder;
    const std::string_view prefixes[] = {".session.json-", ".mirelund-"};
    const std::string id = "0B5E55ED-0000-4000-8000-000000000001";
    struct Case {
        std::string name;
        bool goes;
    };
    // To go, a name needs a listed prefix, a complete identifier in upper or lower case, and .tmp
    // at the very end. So .schedules.json- stays because its prefix is not listed, and .tmp.keep
    // because something follows the ending.
    const Case cases[] = {
        {".session.json-" + id + ".tmp", true},
        {".mirelund-" + id + ".tmp", true},
        {".mirelund-" + std::string("0b5e55ed-0000-4000-8000-000000000001") + ".tmp", true},
        {"session.json", false},
        {".schedules.json-" + id + ".tmp", false},
        {".mirelund-not-an-identifier.tmp", false},
        {".mirelund-" + id + ".tmp.keep", false},
        {".hosts-" + id + ".moved", false},
    };
    for (const auto& c : cases) writeFile(folder / c.name, "x");
    // Replacing the last of the identifier's 36 characters with 2 gives a name that fits the
    // pattern but clashes with none of the files above, so only its being a folder can keep it.
    std::filesystem::create_directory(folder / (".mirelund-" + id.substr(0, 35) + "2.tmp"));

    auto removed = removeLeftoverTemporaries(folder.path(), prefixes);
    // The order in which a folder lists its entries is not fixed, so both lists are sorted before
    // they are compared.
    std::ranges::sort(removed);
    std::vector<std::string> expected;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(std::filesystem::exists(folder / c.name), !c.goes);
        if (c.goes) expected.push_back(c.name);
    }
    std::ranges::sort(expected);
    EXPECT_EQ(removed, expected);
    EXPECT_TRUE(std::filesystem::is_directory(folder / (".mirelund-" + id.substr(0, 35) + "2.tmp")))
        << "a folder is never taken for a leftover";
    // A folder that does not exist yields an empty list and not an error.
    EXPECT_TRUE(removeLeftoverTemporaries(folder / "missing", prefixes).empty());
}

} // namespace
} // namespace mirelund::daemon
