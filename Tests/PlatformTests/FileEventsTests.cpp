/*
 * Changes files in temporary folders and checks what an inotify-based source reports about them,
 * then does the same for a watch on the two files that hold the time zone. A source follows the
 * file found at a path when it was opened; reading it takes what has gathered and merges it into
 * one set of flags. When the file is replaced, that source has ended and a new one must be opened,
 * which TimeZoneWatch does by itself. Events are queued during the change, so the tests read
 * directly afterwards without sleeping.
 */
#include "Platform/Clocks/TimeZoneWatch.h"
#include "Platform/FileEvents/FileEventSource.h"
#include "Platform/Testing/FileHelpers.h"
#include "Platform/Testing/ManualClock.h"
#include "Platform/Testing/TempRoot.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>

namespace mirelund::platform {

// Prints the set flags by name, such as "{ written moved }", or "{ }" when none is set, so a
// failed comparison can be read. It must share the namespace of FileChanges for GoogleTest to find
// it.
void PrintTo(const FileChanges& changes, std::ostream* out) {
    *out << "{";
    for (const auto& [flag, name] : {std::pair{changes.written, " written"},
                                     {changes.attributes, " attributes"},
                                     {changes.moved, " moved"},
                                     {changes.deleted, " deleted"},
                                     {changes.ended, " ended"},
                                     {changes.overflowed, " overflowed"}}) {
        if (flag) *out << name;
    }
    *out << " }";
}

namespace {

namespace fs = std::filesystem;

// Truncates in place, so an existing file stays the same file and its watch goes on. The temporary
// stream closes at the end of the statement, so the text is written out when this returns.
void writeText(const fs::path& path, const std::string& text) { std::ofstream(path, std::ios::trunc) << text; }
void appendFile(const fs::path& path, const std::string& text) { std::ofstream(path, std::ios::app) << text; }

// Reading uses up the changes: a second call reports only what happened since. An error is
// recorded as a failure and reads as no change, as a function with a result cannot use ASSERT.
[[nodiscard]] FileChanges take(FileEventSource& source) {
    auto changes = source.readChanges();
    if (!changes) {
        ADD_FAILURE() << changes.error().describe();
        return {};
    }
    return *changes;
}

// The zero timeout makes poll answer at once, and nothing is read, so the waiting changes are left
// for take().
[[nodiscard]] bool readable(const FileEventSource& source) {
    pollfd entry{source.fd(), POLLIN, 0};
    return ::poll(&entry, 1, 0) == 1;
}

// The kernel queues events while the changing call runs, so each change is waiting once it returns.
TEST(FileEventSource, ReportsEachKindOfChangeToTheWatchedFile) {
    struct Case {
        const char* name;
        std::function<void(const fs::path&)> change;
        FileChanges expected;
        bool heldOpen = false;
    };
    // Removing the last link first changes the link count, an attribute, then deletes the file,
    // and with it the watch ends.
    const FileChanges gone{.attributes = true, .deleted = true, .ended = true};
    const Case cases[] = {
        {"appended", [](const fs::path& p) { appendFile(p, "more"); }, {.written = true}},
        {"truncated", [](const fs::path& p) { ::truncate(p.c_str(), 0); }, {.written = true}},
        {"mode changed", [](const fs::path& p) { ::chmod(p.c_str(), 0600); }, {.attributes = true}},
        {"hard link added",
         [](const fs::path& p) { fs::create_hard_link(p, p.string() + ".link"); },
         {.attributes = true}},
        {"renamed away", [](const fs::path& p) { fs::rename(p, p.string() + ".moved"); }, {.moved = true}},
        {"deleted", [](const fs::path& p) { fs::remove(p); }, gone},
        {"replaced by a file renamed over it",
         [](const fs::path& p) {
             writeText(p.string() + ".tmp", "new");
             fs::rename(p.string() + ".tmp", p);
         },
         gone},
        {"deleted while another process keeps it open",
         [](const fs::path& p) { fs::remove(p); },
         {.attributes = true},
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A folder of its own for each case, since some cases leave renamed or linked files
        // behind.
        testing::TempRoot folder;
        const auto path = folder / "hosts";
        writeText(path, "127.0.0.1\tlocalhost\n");
        // Keeps the file itself alive after its name is removed. Only the link count changes then,
        // so the case expects attributes and neither deleted nor ended.
        const int holder = c.heldOpen ? ::open(path.c_str(), O_RDONLY | O_CLOEXEC) : -1;
        auto source = FileEventSource::open(path);
        ASSERT_TRUE(source) << source.error().describe();

        c.change(path);
        EXPECT_EQ(take(*source), c.expected);
        // Closed only after the changes are read; closing earlier would drop the last reference
        // and add the deletion.
        if (holder >= 0) ::close(holder);
    }
}

TEST(FileEventSource, DescriptorIsReadableExactlyWhileChangesWait) {
    testing::TempRoot folder;
    const auto path = folder / "session.json";
    writeText(path, "{}");
    auto source = FileEventSource::open(path);
    ASSERT_TRUE(source) << source.error().describe();

    EXPECT_FALSE(readable(*source));
    EXPECT_EQ(take(*source), FileChanges{}) << "reading with nothing waiting returns at once";
    // Five separate writes, yet one read must take them all and leave the descriptor quiet.
    for (int i = 0; i < 5; ++i) appendFile(path, "x");
    EXPECT_TRUE(readable(*source));
    EXPECT_EQ(take(*source), FileChanges{.written = true}) << "a burst is taken in one read";
    EXPECT_FALSE(readable(*source));
}

TEST(FileEventSource, ANewSourceFollowsTheFileThatReplacedTheOld) {
    testing::TempRoot folder;
    const auto path = folder / "hosts";
    writeText(path, "old");
    auto old = FileEventSource::open(path);
    ASSERT_TRUE(old) << old.error().describe();

    writeText(folder / ".hosts.tmp", "new");
    fs::rename(folder / ".hosts.tmp", path);
    // Also empties the old source. Otherwise the replacement itself would show up in the last
    // expectation, which is to prove that the edit did not reach it.
    ASSERT_TRUE(take(*old).any());
    auto current = FileEventSource::open(path);
    ASSERT_TRUE(current) << current.error().describe();

    appendFile(path, " edit");
    EXPECT_EQ(take(*current), FileChanges{.written = true});
    EXPECT_EQ(take(*old), FileChanges{}) << "the replaced file is no longer at the path";
}

// The edit goes through to the target and leaves the link untouched, so nothing is reported.
// Replacing the link deletes it, which gives the same flags as for a plain file.
TEST(FileEventSource, WatchesALinkAtThePathAsItselfNotItsTarget) {
    testing::TempRoot folder;
    const auto path = folder / "hosts";
    writeText(folder / "target", "old");
    fs::create_symlink(folder / "target", path);
    auto source = FileEventSource::open(path);
    ASSERT_TRUE(source) << source.error().describe();

    appendFile(folder / "target", " edit");
    EXPECT_EQ(take(*source), FileChanges{});
    writeText(folder / ".hosts.tmp", "new");
    fs::rename(folder / ".hosts.tmp", path);
    EXPECT_EQ(take(*source), (FileChanges{.attributes = true, .deleted = true, .ended = true}))
        << "the link's own replacement";
}

TEST(FileEventSource, RefusesAPathWithNothingThere) {
    testing::TempRoot folder;
    const auto path = folder / "absent";
    const auto source = FileEventSource::open(path);
    ASSERT_FALSE(source);
    // The error names the failed call, the path and the errno, and describe() joins them with the
    // system's text for that errno.
    EXPECT_EQ(source.error(), (FileEventError{"inotify_add_watch", path, ENOENT}));
    EXPECT_EQ(source.error().describe(), "inotify_add_watch " + path.string() + ": No such file or directory");
}

// The zone's two files in a temp folder, watched on the virtual clock's queue: inotify queues an event as the
// change is made, so running what is ready hears it.
struct ZoneFiles {
    // Declared first because the two paths below are built from it, just as the clock must precede
    // the queue it makes.
    testing::TempRoot root;
    std::filesystem::path link = root / "localtime";
    std::filesystem::path name = root / "timezone";
    testing::ManualClock clock;
    std::unique_ptr<SerialQueue> queue = clock.makeQueue("main");
    int changes = 0;

    ZoneFiles() {
        // The target need not exist, as creating a link does not look at what it points to.
        std::filesystem::create_symlink("/usr/share/zoneinfo/Etc/UTC", link);
        testing::writeFile(name, "Etc/UTC\n");
    }
    // Points the link elsewhere the way the system does: a new link renamed over the old one.
    void relink(const char* target) {
        std::filesystem::create_symlink(target, root / "localtime.new");
        std::filesystem::rename(root / "localtime.new", link);
    }
    int heard() {
        clock.runReady();
        // Returns the count and sets it to 0, so each call covers only the time since the last
        // one.
        return std::exchange(changes, 0);
    }
};

// Each replaced link ends the watch on the old one, so hearing the second relink shows that the
// first led to a new watch. However many events a change causes, the callback runs once per call
// of heard().
TEST(TimeZoneWatch, HearsTheNameWrittenAndTheLinkReplacedAgainAndAgain) {
    ZoneFiles files;
    TimeZoneWatch watch(*files.queue, {files.link, files.name});
    ASSERT_TRUE(watch.start([&] { ++files.changes; }));
    EXPECT_EQ(files.heard(), 0);
    testing::writeFile(files.name, "Europe/Paris\n");
    EXPECT_EQ(files.heard(), 1);
    files.relink("/usr/share/zoneinfo/Europe/Paris");
    EXPECT_EQ(files.heard(), 1);
    files.relink("/usr/share/zoneinfo/Asia/Tokyo");
    EXPECT_EQ(files.heard(), 1) << "the new link is followed";
    // Losing one file is reported once and must not stop the watch on the link, which the last
    // step checks.
    std::filesystem::remove(files.name);
    EXPECT_EQ(files.heard(), 1);
    files.relink("/usr/share/zoneinfo/Etc/UTC");
    EXPECT_EQ(files.heard(), 1) << "the other path is still followed";
}

TEST(TimeZoneWatch, FailsOnlyWhenNoPathHoldsAFile) {
    ZoneFiles files;
    // The missing path comes first, so starting has to go on past a failure to reach the link.
    TimeZoneWatch partly(*files.queue, {files.root / "absent", files.link});
    ASSERT_TRUE(partly.start([&] { ++files.changes; }));
    files.relink("/usr/share/zoneinfo/Europe/Paris");
    EXPECT_EQ(files.heard(), 1);

    TimeZoneWatch none(*files.queue, {files.root / "absent", files.root / "missing"});
    const auto started = none.start([] {});
    ASSERT_FALSE(started);
    // With both paths missing, the error is that of the first one given.
    EXPECT_EQ(started.error(), (FileEventError{"inotify_add_watch", files.root / "absent", ENOENT}));
}

} // namespace
} // namespace mirelund::platform
