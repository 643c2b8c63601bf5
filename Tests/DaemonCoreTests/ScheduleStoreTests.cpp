/*
 * Checks how a set of schedules is kept on disk as one JSON file, and what happens when that file
 * or the disk misbehaves. A save validates and normalises the set, encodes it and replaces the
 * file, or removes the file when there are no schedules. A load answers with a set, with none,
 * with a quarantine that moved an unusable file aside under a second name, or with a read failure
 * that left the file in place. The fixture gives each test its own folder, a log that captures
 * records, and a store whose folder syncs are recorded, so tests can check files, log lines and
 * syncs after the same call.
 */
#include "DaemonCore/ScheduleStore.h"
#include "MirelundCore/Coding/Json.h"
#include "MirelundCore/Identities.h"
#include "MirelundCoreTests/ScheduleFixtures.h"
#include "Platform/Testing/CaptureLogSink.h"
#include "Platform/Testing/FailingSyscall.h"
#include "Platform/Testing/FileHelpers.h"
#include "Platform/Testing/TempRoot.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>
#include <set>
#include <vector>

namespace mirelund::daemon {

// A Load holds one alternative at a time, and get_if yields null for the others, so at most one of
// these branches prints. The set is printed as its JSON, which makes two differing sets easy to
// compare.
void PrintTo(const ScheduleStore::Load& load, std::ostream* out) {
    if (const auto* set = std::get_if<ScheduleSet>(&load)) *out << "set " << encodeJsonText(*set);
    if (const auto* quarantined = std::get_if<ScheduleStore::Quarantined>(&load))
        *out << "quarantined(" << quarantined->reason << ")";
    if (std::holds_alternative<ScheduleStore::None>(load)) *out << "none";
}

namespace {

namespace fs = std::filesystem;
using mirelund::testing::numberedID;
using mirelund::testing::validSchedule;
using platform::LogLevel;
using platform::LogRecord;
using platform::testing::CaptureLogSink;
using platform::testing::contentsOf;
using platform::testing::modeOf;
using platform::testing::TempRoot;
using platform::testing::writeFile;
using Quarantined = ScheduleStore::Quarantined;
using Load = ScheduleStore::Load;

// Returns bare names from this folder alone, in a set because the order of directory iteration is
// unspecified. Comparing the whole set also exposes a temporary file left behind.
std::set<std::string> entriesOf(const fs::path& folder) {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.insert(entry.path().filename());
    return names;
}

// One schedule, when it last fired, and a run of it.
ScheduleSet oneSchedule() {
    // The three parts share one identifier, so validation has nothing to drop and the set comes
    // back from a load unchanged. The version is left at its default, the one that loads answer
    // with.
    return ScheduleSet{
        .schedules = {validSchedule(1)},
        .lastFired = {{numberedID(1), Date{700}}},
        .history = {{numberedID(1), {ScheduleRun{Date{700}, ScheduleRun::Outcome::ran, 3'600}}}},
    };
}

class ScheduleStoreTest : public ::testing::Test {
protected:
    // The members are built before this body runs, so the store is made while its folder does not
    // exist yet.
    ScheduleStoreTest() { fs::create_directories(support); }

    // The live calls, with the folder syncs recorded.
    RootOwnedFile::Syscalls recordingSyncs() {
        // The other calls act on real files. The sync is replaced by one that notes the folder and
        // reports success, so a test can tell whether a change to the folder was followed by a
        // sync.
        auto syscalls = RootOwnedFile::Syscalls::live();
        syscalls.syncDirectory = [this](const fs::path& directory) -> std::expected<void, FileError> {
            syncs.push_back(directory);
            return {};
        };
        return syscalls;
    }

    // The full log expected from one quarantine: a single error record, so an extra line fails the
    // comparison too.
    [[nodiscard]] std::vector<LogRecord> unusableLines(const std::string& reason) const {
        return {{LogSubsystem::daemon(), "schedules", LogLevel::error,
                 "schedules.json unusable (" + reason + ") — moving it aside"}};
    }

    // Members are initialised in the order written here. The paths need `folder`, and `store`
    // needs the paths, the sink and a recorder that writes to `syncs`, so it has to stay last.
    TempRoot folder;
    fs::path support = folder / "com.example.mirelund.daemon";
    fs::path file = support / "schedules.json";
    fs::path broken = support / "schedules.json.broken";
    std::shared_ptr<CaptureLogSink> sink = std::make_shared<CaptureLogSink>();
    std::vector<fs::path> syncs;
    ScheduleStore store{support, sink, recordingSyncs()};
};

// A missing file is a normal state, not a failure: it yields None and logs nothing, and so does a
// missing folder.
TEST_F(ScheduleStoreTest, WithoutAFileThereAreNoSchedules) {
    EXPECT_EQ(store.fileURL(), file);
    EXPECT_EQ(store.brokenFileURL(), broken);
    EXPECT_FALSE(store.exists());
    EXPECT_EQ(store.load(), Load{ScheduleStore::None{}});
    EXPECT_EQ(sink->records(), std::vector<LogRecord>{});

    ScheduleStore absentFolder{folder / "missing", sink};
    EXPECT_EQ(absentFolder.load(), Load{ScheduleStore::None{}});
}

TEST_F(ScheduleStoreTest, SavesTheLowestSchemaAndLoadsTheValidatedSet) {
    // The set saved here differs from the plain one in two ways that a save has to tidy: spaces
    // around a name, and a firing time that belongs to no schedule.
    ScheduleSet saved = oneSchedule();
    saved.schedules[0].name = "  Work  ";
    saved.lastFired[numberedID(9)] = Date{500}; // of no schedule in the set
    ASSERT_TRUE(store.save(saved));

    // The bytes on disk are already tidied and carry version 2, the lowest that can express this
    // set, so that older readers can still use the file. Loading lifts the version again, which is
    // why the loaded set equals oneSchedule() and not `stored`.
    ScheduleSet stored = oneSchedule();
    stored.schemaVersion = 2;
    EXPECT_EQ(contentsOf(file), encodeJsonText(stored));
    EXPECT_TRUE(contentsOf(file).starts_with(R"({"schemaVersion":2,"schedules":[{"id":"00000000-)"));
    EXPECT_EQ(modeOf(file), 0600);
    EXPECT_TRUE(store.exists());
    EXPECT_EQ(store.load(), Load{oneSchedule()}) << "trimmed name, no stray entry, current schema";

    saved.history[numberedID(1)].push_back({Date{800}, ScheduleRun::Outcome::noFilter, std::nullopt});
    ASSERT_TRUE(store.save(saved));
    // Decodes the text directly, because a load would replace the version with the current one and
    // hide what was written.
    EXPECT_EQ(decodeJsonText<ScheduleSet>(contentsOf(file))->schemaVersion, 5) << "a run only newer readers know";
}

TEST_F(ScheduleStoreTest, OlderSchemasAreRead) {
    ScheduleSet old = oneSchedule();
    old.schemaVersion = 1;
    writeFile(file, encodeJsonText(old), 0600);
    EXPECT_EQ(store.load(), Load{oneSchedule()});
}

TEST_F(ScheduleStoreTest, MovesAnUnusableFileAsideWithItsReason) {
    ScheduleSet refused = oneSchedule();
    // An empty set of weekdays encodes and decodes without trouble, so it gets as far as
    // validation and is refused there.
    refused.schedules[0].weekdays = {};
    // Encodes without going through the store, which would choose the version itself.
    const auto withVersion = [](std::int64_t version) {
        ScheduleSet set = oneSchedule();
        set.schemaVersion = version;
        return encodeJsonText(set);
    };
    struct Case {
        const char* name;
        std::string content;
        std::string reason;
    };
    const Case cases[] = {
        {"not JSON", "schedules, surely", "the file could not be decoded"},
        {"not a schedule set", R"({"schemaVersion":5,"schedules":[]})", "the file could not be decoded"},
        {"schema 0", withVersion(0), "schema version 0 is not one we read"},
        {"schema 6", withVersion(6), "schema version 6 is not one we read"},
        {"refused by validation", encodeJsonText(refused), "a schedule in the file is no longer one we would accept"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The fixture lasts for the whole loop, so the log and the syncs are emptied for each row.
        // The file moved aside by the previous row stays on purpose, to show that the next move
        // replaces it.
        sink->clear();
        syncs.clear();
        writeFile(file, c.content, 0600);

        EXPECT_EQ(store.load(), Load{Quarantined{c.reason}});
        EXPECT_EQ(sink->records(), unusableLines(c.reason));
        EXPECT_EQ(entriesOf(support), std::set<std::string>{"schedules.json.broken"}) << "replacing an earlier one";
        EXPECT_EQ(contentsOf(broken), c.content);
        // One sync of the containing folder, since a rename changes the folder's entries and not
        // the file.
        EXPECT_EQ(syncs, std::vector<fs::path>{support});
        // The first load moved the file away, so the second finds nothing: a quarantine is
        // answered once and a caller that needs the reason later must keep it.
        EXPECT_EQ(store.load(), Load{ScheduleStore::None{}});
    }
}

TEST_F(ScheduleStoreTest, AFileThatCannotBeReadIsMovedAsideWithTheReadFailure) {
    // A directory under the file's name can be opened but not read as a file. It can still be
    // renamed, so the quarantine works as for a file.
    fs::create_directory(file);
    const std::string reason = "read of " + file.string() + " failed: Is a directory";
    EXPECT_EQ(store.load(), Load{Quarantined{reason}});
    EXPECT_EQ(sink->messages(), std::vector<std::string>{unusableLines(reason)[0].message});
    EXPECT_TRUE(fs::is_directory(broken));
    EXPECT_FALSE(store.exists());
}

// A failing disk says nothing of the file: it stays for the next load, which reads it whole again.
TEST_F(ScheduleStoreTest, AReadThatFailsOnTheDiskKeepsTheFile) {
    ASSERT_TRUE(store.save(oneSchedule()));
    const std::string stored = contentsOf(file);
    // These codes speak of the disk or the memory and not of the content, so they lead to
    // Unreadable. Treating them like a bad file would move good schedules aside over a passing
    // fault.
    for (const int code : {EIO, ENOSPC, ENOMEM}) {
        SCOPED_TRACE(code);
        auto syscalls = recordingSyncs();
        syscalls.readOwned = [&](const fs::path& path, std::size_t) -> std::expected<std::string, FileError> {
            return std::unexpected(FileError{"read", path.string(), code});
        };
        // A second store on the same folder with a failing read. The fixture's own store keeps its
        // working reads and shows after the loop that the set is intact.
        const ScheduleStore failing{support, sink, syscalls};
        EXPECT_EQ(failing.load(), (Load{ScheduleStore::Unreadable{FileError{"read", file.string(), code}}}));
        EXPECT_EQ(contentsOf(file), stored);
        EXPECT_FALSE(fs::exists(broken));
    }
    EXPECT_EQ(store.load(), Load{oneSchedule()});
}

// Each holds a set that would load, but not one the daemon wrote: too large, or open to another's hand.
TEST_F(ScheduleStoreTest, AFileWeCannotHaveWrittenIsMovedAside) {
    const std::string set = encodeJsonText(oneSchedule());
    struct Case {
        const char* name;
        std::string content;
        mode_t mode;
        std::optional<uid_t> owner;
        const char* why;
    };
    // Trailing spaces leave the JSON valid, so the first row can be refused for its size alone.
    // The others hold an unchanged set and differ in mode or owner.
    const Case cases[] = {
        {"larger than any set", set + std::string(ScheduleStore::maxFileSize, ' '), 0600, std::nullopt,
         "File too large"},
        {"writable by anyone", set, 0602, std::nullopt, "Permission denied"},
        {"a user's", set, 0600, 65534, "Permission denied"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.owner && ::geteuid() != 0) continue; // only root can give a file away
        writeFile(file, c.content, c.mode);
        // The umask can strip permission bits from a file when it is created, while chmod sets
        // them exactly, so the write bit for others in 0602 is certain to be there.
        ASSERT_EQ(::chmod(file.c_str(), c.mode), 0);
        if (c.owner) { ASSERT_EQ(::chown(file.c_str(), *c.owner, *c.owner), 0); }
        const std::string reason = "read of " + file.string() + " failed: " + c.why;
        EXPECT_EQ(store.load(), Load{Quarantined{reason}});
        EXPECT_EQ(entriesOf(support), std::set<std::string>{"schedules.json.broken"});
    }
}

TEST_F(ScheduleStoreTest, WhenTheMoveFailsTheFileStaysAndIsFoundUnusableAgain) {
    // A folder in the way of the move cannot be removed as a file, and no file can be renamed over it.
    fs::create_directories(broken / "occupied");
    writeFile(file, "garbage", 0600);
    const std::string reason = "the file could not be decoded";
    const std::string moveFailure = "rename of " + file.string() + " failed: Is a directory";
    // Two rounds show that a failed move changes nothing: the second load reads the same bytes,
    // gives the same reason and logs both lines again.
    for (int load = 0; load < 2; ++load) {
        SCOPED_TRACE(load);
        sink->clear();
        EXPECT_EQ(store.load(), Load{Quarantined{reason}});
        EXPECT_EQ(sink->messages(LogLevel::error), std::vector<std::string>{unusableLines(reason)[0].message});
        EXPECT_EQ(sink->messages(LogLevel::fault),
                  std::vector<std::string>{"could not move schedules.json aside: " + moveFailure});
        EXPECT_EQ(contentsOf(file), "garbage");
    }
    // Nothing in the folder changed, so there is nothing to sync.
    EXPECT_EQ(syncs, std::vector<fs::path>{});
}

TEST_F(ScheduleStoreTest, SavingNoSchedulesRemovesTheFile) {
    // With no file present, saving an empty set succeeds without touching the folder.
    ASSERT_TRUE(store.save(ScheduleSet{}));
    EXPECT_EQ(syncs, std::vector<fs::path>{}) << "nothing was removed";

    ASSERT_TRUE(store.save(oneSchedule()));
    syncs.clear();
    // A firing time alone does not keep the file: without schedules the set counts as empty, and
    // the file is removed and the folder synced.
    ASSERT_TRUE(store.save(ScheduleSet{.lastFired = {{numberedID(1), Date{700}}}}));
    EXPECT_FALSE(store.exists());
    EXPECT_EQ(syncs, std::vector<fs::path>{support});

    ASSERT_TRUE(store.save(oneSchedule()));
    ASSERT_TRUE(store.remove());
    EXPECT_FALSE(store.exists());
    EXPECT_TRUE(store.remove()) << "a file already gone";
}

TEST_F(ScheduleStoreTest, ARefusedSaveLeavesTheFileAsItWas) {
    ASSERT_TRUE(store.save(oneSchedule()));
    const auto before = contentsOf(file);

    ScheduleSet invalid = oneSchedule();
    invalid.schedules.push_back(validSchedule(1));
    EXPECT_EQ(store.save(invalid), std::unexpected(ScheduleSaveError{DaemonError::invalidSchedule}))
        << "two schedules with one identifier";

    ScheduleSet unwritable = oneSchedule();
    // NaN passes validation but has no form in JSON, so this save fails at encoding, a later step
    // than the duplicate identifier above. Both have to fail before the file is replaced.
    unwritable.lastFired[numberedID(1)] = Date{std::numeric_limits<double>::quiet_NaN()};
    const auto saved = store.save(unwritable);
    ASSERT_FALSE(saved);
    ASSERT_TRUE(std::holds_alternative<EncodeError>(saved.error()));
    EXPECT_EQ(std::get<EncodeError>(saved.error()).describe(), "non-finite number at lastFired[1]");

    EXPECT_EQ(contentsOf(file), before);
    EXPECT_EQ(entriesOf(support), std::set<std::string>{"schedules.json"});
}

// A disk that fails at any step of a save leaves the old set or the new one, never a mix, no temporary file,
// and an answer that says which.
TEST(ScheduleStoreOnAFailingDisk, EveryStepLeavesTheOldOrTheNewSetAndATrueAnswer) {
    for (const auto& call : platform::testing::writeFailures()) {
        SCOPED_TRACE(call.name);
        // A new folder and store for each failing call, so that what one failure leaves behind
        // cannot affect the next. The old set is saved before any call fails.
        TempRoot folder;
        const ScheduleStore store{folder / "support", std::make_shared<CaptureLogSink>()};
        ASSERT_TRUE(store.save(oneSchedule()));
        ScheduleSet next = oneSchedule();
        next.schedules[0].name = "Evenings";
        const bool saved = platform::testing::holdsWhileFailing(call.syscall, call.error,
                                                                [&] { return store.save(next).has_value(); });
        // The answer chooses the expected set: a save that reports success must load as the new
        // one, and a save that reports failure as the old one. A wrong answer therefore fails even
        // if the file itself is whole.
        EXPECT_EQ(store.load(), ScheduleStore::Load{saved ? next : oneSchedule()});
        EXPECT_EQ(folder.names("support"), std::set<std::string>{"schedules.json"});
    }
}

} // namespace
} // namespace mirelund::daemon
