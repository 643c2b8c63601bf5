/*
 * Tests that a watcher on one path reports changes there once they have settled, and keeps
 * following the path through replacement, deletion and missing folders. Real file changes reach it
 * through inotify, while a manual clock decides when its queue and debounce timer run, so the
 * expected call times are exact. Most tests start the watcher, change files, advance the clock and
 * compare the recorded times. An empty list of pending timers shows that the watcher waits for
 * events and does not poll.
 */
#include "MirelundCore/FileWatcher.h"
#include "MirelundCore/Identities.h"
#include "Platform/Testing/CaptureLogSink.h"
#include "Platform/Testing/ManualClock.h"
#include "Platform/Testing/TempRoot.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <optional>
#include <vector>

namespace mirelund {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using platform::Duration;
using platform::Leeway;
using platform::LogLevel;
using platform::LogRecord;
using platform::testing::CaptureLogSink;
using platform::testing::ManualClock;
using platform::testing::PendingTimer;
using platform::testing::TempRoot;
using Calls = std::vector<Duration>;

constexpr auto kQueue = "com.example.mirelund.daemon.watchers";

// The stream is a temporary, so it is flushed and closed when the statement ends, and the change
// is on disk before the clock moves. Truncating keeps the same file in place, unlike the renames
// used below.
void writeText(const fs::path& path, const std::string& text) { std::ofstream(path, std::ios::trunc) << text; }
void appendFile(const fs::path& path, const std::string& text) { std::ofstream(path, std::ios::app) << text; }

// A watcher of "hosts" in a fresh folder, with a debounce of 250 ms. The inotify descriptor is real; time is the
// test's. A change made between two advances is heard when the next advance starts, so every call is recorded
// at the virtual time of the change that led to it plus the debounce.
struct Watched {
    explicit Watched(const fs::path& name = "hosts") : path(folder.path() / name) {
        watcher.emplace(
            path, *queue, 250ms, [this] { calls.push_back(clock.now()); }, sink);
    }

    // Runs the work that is due without moving the clock, so the watch is in place before the
    // test's first change and times still count from 0.
    void start() {
        watcher->start();
        clock.runReady();
    }

    // Tests compare this with the sink's entire content, so a repeated or additional log line
    // fails them too.
    [[nodiscard]] std::vector<LogRecord> deferredLines() const {
        return {{LogSubsystem::daemon(), "watcher", LogLevel::debug,
                 "watching " + path.string() + " is deferred; path is absent"}};
    }

    // The order of the members matters: path is built from folder, queue from clock, and the
    // watcher's callback uses clock and calls. Being last, the watcher is destroyed first, while
    // everything it refers to still exists.
    TempRoot folder;
    fs::path path;
    ManualClock clock;
    std::unique_ptr<platform::SerialQueue> queue = clock.makeQueue(kQueue);
    std::shared_ptr<CaptureLogSink> sink = std::make_shared<CaptureLogSink>();
    Calls calls;
    std::optional<FileWatcher> watcher;
};

// Listing the folder opens a descriptor of its own, which is counted too. It is there in every
// count, so comparing two counts cancels it out.
std::size_t openDescriptors() {
    return static_cast<std::size_t>(std::distance(fs::directory_iterator("/proc/self/fd"), fs::directory_iterator()));
}

TEST(FileWatcher, ReportsEachKindOfChangeOnceAfterTheDebounce) {
    struct Case {
        const char* name;
        std::function<void(const fs::path&)> change;
    };
    // Adding a hard link leaves content and name alone but changes the file's link count, and it
    // is reported like the others.
    const Case cases[] = {
        {"written", [](const fs::path& p) { appendFile(p, "more"); }},
        {"mode changed", [](const fs::path& p) { ::chmod(p.c_str(), 0600); }},
        {"hard link added", [](const fs::path& p) { fs::create_hard_link(p, p.string() + ".link"); }},
        {"renamed away", [](const fs::path& p) { fs::rename(p, p.string() + ".moved"); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Watched w;
        writeText(w.path, "127.0.0.1\tlocalhost\n");
        w.start();
        // Puts the change at 1000 ms, so the call is due at 1250 ms. It must still be missing
        // after 249 ms and be there one millisecond later.
        w.clock.advance(1s);
        c.change(w.path);
        w.clock.advance(249ms);
        EXPECT_EQ(w.calls, Calls{});
        w.clock.advance(1ms);
        EXPECT_EQ(w.calls, Calls{1250ms});
    }
}

TEST(FileWatcher, ABurstOfWritesYieldsOneCallDebounceAfterTheLastWrite) {
    Watched w;
    writeText(w.path, "127.0.0.1\tlocalhost\n");
    w.start();
    w.clock.advance(5s);
    EXPECT_EQ(w.calls, Calls{}) << "the file's initial state is not reported";

    for (int write = 0; write < 5; ++write) {
        appendFile(w.path, "10.0.0.1\tblocked.example\n");
        w.clock.advance(100ms);
    }
    // The writes fall at 5000, 5100, 5200, 5300 and 5400 ms, and the loop ends at 5500. This step
    // stops at 5649, one millisecond short of 5400 + 250. Without a restart of the debounce at
    // each write, a call would have come at 5250.
    w.clock.advance(149ms);
    EXPECT_EQ(w.calls, Calls{});
    w.clock.advance(1s);
    EXPECT_EQ(w.calls, Calls{5650ms});
}

// The owner's own changes cost the queue one wake to follow the path and no debounce timer; the first change
// away from the state they left is reported as any other.
TEST(FileWatcher, OwnChangesAreNotReportedButTheNextChangeIs) {
    struct Case {
        const char* name;
        std::function<void(const fs::path&)> own;
        std::function<void(const fs::path&)> then;
    };
    // Puts a new file at the path by rename, as an atomic save does, so a watch tied to the old
    // file would hear nothing more from the path.
    const auto replace = [](const fs::path& p) {
        writeText(p.string() + ".tmp", "saved\n");
        fs::rename(p.string() + ".tmp", p);
    };
    const Case cases[] = {
        {"replaced, then written", replace, [](const fs::path& p) { appendFile(p, "edited\n"); }},
        {"replaced, then its mode changed", replace, [](const fs::path& p) { ::chmod(p.c_str(), 0666); }},
        {"replaced, then replaced by another", replace, [&](const fs::path& p) { replace(p); }},
        {"written in place, then written", [](const fs::path& p) { appendFile(p, "saved\n"); },
         [](const fs::path& p) { appendFile(p, "edited\n"); }},
        {"removed, then put back", [](const fs::path& p) { fs::remove(p); },
         [](const fs::path& p) { writeText(p, "forged\n"); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Watched w;
        writeText(w.path, "old\n");
        w.start();
        // The change has to be made inside this call, which is how the watcher can tell it from
        // someone else's.
        w.watcher->ownChanges([&] { c.own(w.path); });
        w.clock.runReady();
        const auto waiting = w.clock.pendingTimers();
        // The clock is still at 0, so a debounce started by the owner's change would be due at
        // exactly 250 ms. Timers with other deadlines are allowed here.
        EXPECT_TRUE(std::ranges::none_of(waiting, [](const PendingTimer& t) { return t.deadline == 250ms; }))
            << "a notification is waiting out its debounce";
        w.clock.advance(5s);
        EXPECT_EQ(w.calls, Calls{});

        // Now the change is made outside ownChanges. It is heard only if the watcher has moved on
        // to what the owner left at the path, be it a new file or none.
        c.then(w.path);
        w.clock.advance(2s);
        EXPECT_EQ(w.calls.size(), 1u);
    }
}

TEST(FileWatcher, FollowsAFileRenamedOverThePath) {
    Watched w;
    writeText(w.path, "old\n");
    w.start();
    writeText(w.folder / "hosts.tmp", "new\n");
    fs::rename(w.folder / "hosts.tmp", w.path);
    w.clock.advance(1s);
    EXPECT_EQ(w.calls, Calls{250ms});

    // The old file no longer has a name, so this edit at 1000 ms can be heard only through a watch
    // on the new one.
    appendFile(w.path, "edited\n");
    w.clock.advance(1s);
    EXPECT_EQ(w.calls, (Calls{250ms, 1250ms}));
    EXPECT_EQ(w.clock.pendingTimers(), std::vector<PendingTimer>{});
}

// A link swapped in for the file is watched as itself, so the watch stays on the path: once the link is
// replaced in turn, that is heard too.
TEST(FileWatcher, StaysOnThePathWhenALinkIsSwappedInForTheFile) {
    Watched w;
    writeText(w.path, "hosts\n");
    writeText(w.folder / "elsewhere", "no block\n");
    w.start();
    // The link is made under another name and renamed into place, so the path is never absent
    // during the swap.
    fs::create_symlink(w.folder / "elsewhere", w.folder / "hosts.link");
    fs::rename(w.folder / "hosts.link", w.path);
    w.clock.advance(1s);
    EXPECT_EQ(w.calls, Calls{250ms});

    writeText(w.folder / "hosts.tmp", "hosts again\n");
    fs::rename(w.folder / "hosts.tmp", w.path);
    w.clock.advance(1s);
    EXPECT_EQ(w.calls, (Calls{250ms, 1250ms}));

    // Removal and new link come in the same instant, at 2000 ms, and give one call at 2250. The
    // link's target does not exist, yet the entry counts as present.
    fs::remove(w.path);
    fs::create_symlink(w.folder / "nowhere", w.path);
    w.clock.advance(2s);
    EXPECT_EQ(w.calls, (Calls{250ms, 1250ms, 2250ms}));
    EXPECT_EQ(w.clock.pendingTimers(), std::vector<PendingTimer>{}) << "a dangling link is there, and watched";
}

// The folder says when the entry comes back: no timer runs while the file is away.
TEST(FileWatcher, WaitsForADeletedFileAndReportsItsReturn) {
    Watched w;
    writeText(w.path, "hosts\n");
    w.start();
    // The removal is itself a change and is reported at 250 ms, after which the watcher has only
    // the folder to listen to.
    fs::remove(w.path);
    w.clock.advance(500ms);
    EXPECT_EQ(w.calls, Calls{250ms});
    EXPECT_EQ(w.clock.pendingTimers(), std::vector<PendingTimer>{}) << "nothing looks while the file is away";

    writeText(w.folder / "other", "another entry\n");
    w.clock.advance(500ms);
    EXPECT_EQ(w.calls, Calls{250ms}) << "another entry in the folder is not the file";

    // The file returns at 1000 ms and is reported at 1250, with the usual debounce and no further
    // delay.
    writeText(w.path, "hosts again\n");
    w.clock.advance(1s);
    EXPECT_EQ(w.calls, (Calls{250ms, 1250ms})) << "noticed as it came";

    appendFile(w.path, "edited\n");
    w.clock.advance(1s);
    EXPECT_EQ(w.calls, (Calls{250ms, 1250ms, 2250ms}));
    EXPECT_EQ(w.sink->records(), w.deferredLines());
}

// Where folders are missing, the nearest one there is watched and each one is followed down as it comes; no
// timer looks in the meantime.
TEST(FileWatcher, StartedOnAnAbsentPathItStaysQuietUntilTheFileAppears) {
    // The paths lack the file alone, then one folder, then two folders above it.
    for (const fs::path path : {"hosts", "etc/hosts", "etc/mirelund/hosts"}) {
        SCOPED_TRACE(path);
        Watched w(path);
        w.start();
        w.clock.advance(3500ms);
        EXPECT_EQ(w.calls, Calls{});
        EXPECT_EQ(w.clock.pendingTimers(), std::vector<PendingTimer>{});
        EXPECT_EQ(w.sink->records(), w.deferredLines());

        // Makes the missing folders one at a time, taking the first component of what remains. For
        // etc/mirelund/hosts that is etc, then mirelund; for plain hosts the parent is the root
        // itself and the loop does not run.
        for (auto folder = w.folder.path(); folder != w.path.parent_path();) {
            folder /= w.path.parent_path().lexically_relative(folder).begin()->string();
            fs::create_directory(folder);
            w.clock.advance(100ms);
            EXPECT_EQ(w.clock.pendingTimers(), std::vector<PendingTimer>{});
        }
        writeText(w.path, "hosts\n");
        w.clock.advance(1s);
        // Counts calls instead of comparing times, because the file appears 100 ms later for each
        // folder that had to be made.
        ASSERT_EQ(w.calls.size(), 1u);
        EXPECT_EQ(w.sink->records(), w.deferredLines()) << "logged once, not at every step";

        appendFile(w.path, "edited\n");
        w.clock.advance(1s);
        EXPECT_EQ(w.calls.size(), 2u) << "the file itself is watched once it is there";
    }
}

// The folder going away with the file moves the watch up; the folder and the file coming back bring it down.
TEST(FileWatcher, FollowsTheFileThroughItsFolderRemovedAndMadeAgain) {
    Watched w("etc/mirelund/hosts");
    fs::create_directories(w.path.parent_path());
    writeText(w.path, "hosts\n");
    w.start();

    // The file and both folders vanish in one go, and the events this causes merge into a single
    // call.
    fs::remove_all(w.folder / "etc");
    w.clock.advance(1s);
    EXPECT_EQ(w.calls, Calls{250ms});

    // Folders coming back at 1000 ms are not reported, since the file is still absent. The next
    // call belongs to the file written at 2000 ms.
    fs::create_directories(w.path.parent_path());
    w.clock.advance(1s);
    writeText(w.path, "hosts again\n");
    w.clock.advance(1s);
    EXPECT_EQ(w.calls, (Calls{250ms, 2250ms}));

    appendFile(w.path, "edited\n");
    w.clock.advance(1s);
    EXPECT_EQ(w.calls, (Calls{250ms, 2250ms, 3250ms}));
    EXPECT_EQ(w.clock.pendingTimers(), std::vector<PendingTimer>{});
}

// A file where a folder should be cannot be watched into; what replaces it can. Waiting on it must not spin.
TEST(FileWatcher, WaitsOutAFileWhereItsFolderShouldBe) {
    Watched w("etc/hosts");
    writeText(w.folder / "etc", "not a folder\n");
    w.start();
    w.clock.advance(5s);
    EXPECT_EQ(w.calls, Calls{});
    EXPECT_EQ(w.clock.pendingTimers(), std::vector<PendingTimer>{});

    fs::remove(w.folder / "etc");
    // The folder is filled under another name and then renamed, so hosts is already inside when
    // etc appears and no event announces it. The watcher has to look for the file on its way down,
    // or it would miss it.
    fs::create_directory(w.folder / "etc.tmp");
    writeText(w.folder / "etc.tmp/hosts", "hosts\n");
    fs::rename(w.folder / "etc.tmp", w.folder / "etc");
    w.clock.advance(1s);
    EXPECT_EQ(w.calls, Calls{5250ms});
}

TEST(FileWatcher, AfterCancelNothingIsReported) {
    struct Case {
        const char* name;
        bool fileAtStart;
    };
    // In the first case the debounce would be due at 250 ms and the cancel comes at 100. In the
    // second no file exists yet, and its creation must go unheard.
    for (const auto& c : {Case{"with a change pending", true}, Case{"while waiting for the path", false}}) {
        SCOPED_TRACE(c.name);
        Watched w;
        if (c.fileAtStart) writeText(w.path, "hosts\n");
        w.start();
        if (c.fileAtStart) appendFile(w.path, "edit\n");
        w.clock.advance(100ms);

        w.watcher->cancel();
        // Lets the queue carry out whatever the cancel left on it before the next changes are
        // made.
        w.clock.runReady();
        writeText(w.path, "created or edited\n");
        w.clock.advance(100ms);
        fs::remove(w.path);
        w.clock.advance(5s);
        EXPECT_EQ(w.calls, Calls{});
        EXPECT_EQ(w.clock.pendingTimers(), std::vector<PendingTimer>{});
    }
}

TEST(FileWatcher, ALetGoWatcherLeavesNothingBehind) {
    Watched w;
    writeText(w.path, "hosts\n");
    const auto descriptorsBefore = openDescriptors();
    w.start();
    appendFile(w.path, "edit\n");
    w.clock.runReady();
    ASSERT_EQ(w.clock.pendingTimers().size(), 1u) << "the pending notification";

    // Destroys the watcher without a cancel while its notification is still waiting, so
    // destruction alone must drop the timer and close the descriptor.
    w.watcher.reset();
    appendFile(w.path, "another edit\n");
    w.clock.advance(5s);
    EXPECT_EQ(w.calls, Calls{});
    EXPECT_EQ(w.clock.pendingTimers(), std::vector<PendingTimer>{});
    EXPECT_EQ(openDescriptors(), descriptorsBefore) << "the event source is closed";
}

} // namespace
} // namespace mirelund
