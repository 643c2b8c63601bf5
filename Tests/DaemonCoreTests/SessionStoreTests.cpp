/*
 * Exercises how the daemon's session is saved, loaded and removed on disk, together with the empty
 * marker file that stands while the saved session blocks apps. Each fixture test gets its own
 * temporary root, with the two paths, a capturing log sink and a store built from them. Tests act
 * through the store, then look at the bytes, modes, marker and log records left behind. Failures
 * come from a replaced syscall, from a path that cannot be created, or from a helper that makes
 * one syscall fail during a save.
 */
#include "DaemonCore/SessionStore.h"
#include "MirelundCore/Coding/Json.h"
#include "MirelundCore/Identities.h"
#include "Platform/Testing/CaptureLogSink.h"
#include "Platform/Testing/FailingSyscall.h"
#include "Platform/Testing/FileHelpers.h"
#include "Platform/Testing/TempRoot.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <optional>
#include <set>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace mirelund::daemon {
namespace {

using platform::LogLevel;
using platform::LogRecord;
using platform::testing::CaptureLogSink;
using platform::testing::contentsOf;
using platform::testing::modeOf;
using platform::testing::TempRoot;
using platform::testing::writeFile;
using Path = std::filesystem::path;
using Loaded = std::expected<std::optional<SessionState>, DaemonError>;

const AppRule kEditor{.bundleID = "com.vendor.editor", .teamID = "TEAM123456", .name = "Editor"};

// Has neither breaks nor apps, so it needs only the oldest format that save writes, while in
// memory it carries the current version. Tests add a feature to a copy and compare whole states
// after loading.
SessionState plainSession() {
    return SessionState{
        .schemaVersion = SessionState::currentSchemaVersion,
        .id = *Uuid::parse("E621E1F8-C36C-495A-93FC-0C247A3E6E5F"),
        .domains = {"example.com"},
        .totalDuration = 3'600,
        .consumed = 15,
        .lastTick = {Date{800'000'015}, Date{799'990'000}, 515, "B"},
        .startedAt = Date{800'000'000},
    };
}

SessionState withApps() {
    SessionState state = plainSession();
    state.apps = {kEditor};
    return state;
}

class SessionStoreTest : public ::testing::Test {
protected:
    // Reads `support` and `marker` when called, so a test can change a path and build a second
    // store from it. Stores made here share one sink, and their log records end up in the same
    // list.
    SessionStore makeStore(RootOwnedFile::Syscalls syscalls = RootOwnedFile::Syscalls::live()) {
        return SessionStore(support, marker, sink, std::move(syscalls));
    }

    // Puts the marker in place without going through the store, as one left over from earlier. The
    // folder is made first because no save may have created it yet.
    void raiseMarker() {
        std::filesystem::create_directories(marker.parent_path());
        writeFile(marker, "");
    }

    // The order of these members matters: they are initialised from top to bottom, and `store`
    // calls makeStore, which reads `support`, `marker` and `sink`. The folder comes first because
    // both paths are built from it, and it is therefore destroyed last.
    TempRoot folder;
    Path support = folder.path() / "support" / "com.example.mirelund.daemon";
    Path marker = folder.path() / "support" / "com.example.mirelund.keeper" / "apps-blocked";
    std::shared_ptr<CaptureLogSink> sink = std::make_shared<CaptureLogSink>();
    SessionStore store = makeStore();
};

TEST_F(SessionStoreTest, SavesWithTheLowestVersionAndLoadsWithTheCurrentOne) {
    ASSERT_TRUE(store.save(plainSession()));
    // Compared byte for byte, so key order and whole numbers without a decimal point are part of
    // the format. The version is 3 although the state in memory holds the current one.
    EXPECT_EQ(contentsOf(support / "session.json"),
              R"({"schemaVersion":3,"id":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F","domains":["example.com"],)"
              R"("totalDuration":3600,"consumed":15,)"
              R"("lastTick":{"wallClock":800000015,"bootTime":799990000,"continuous":515,"bootID":"B"},)"
              R"("startedAt":800000000,"breaks":[],"apps":[]})");
    EXPECT_EQ(modeOf(support / "session.json"), 0600);
    EXPECT_EQ(modeOf(support), 0700);
    EXPECT_TRUE(store.exists());
    EXPECT_EQ(store.load(), plainSession());

    struct Case {
        const char* name;
        SessionState state;
        std::int64_t written;
    };
    SessionState withBreaks = plainSession();
    withBreaks.breaks = {{1'500, 300}};
    SessionState withBoth = withBreaks;
    withBoth.apps = {kEditor};
    // The written version is the highest that a used feature calls for: breaks need 4, apps need
    // 5, and both together still give 5. Loading brings each back to the current version, which is
    // why the whole states compare equal.
    const Case cases[] = {{"breaks", withBreaks, 4}, {"apps", withApps(), 5}, {"breaks and apps", withBoth, 5}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(store.save(c.state));
        EXPECT_EQ(parseJsonText(contentsOf(support / "session.json"))->at("schemaVersion"), c.written);
        EXPECT_EQ(store.load(), c.state);
    }
}

TEST_F(SessionStoreTest, MissingFileIsNoSession) {
    EXPECT_FALSE(store.exists());
    // The result is a success that holds an empty optional. No session is thus a different answer
    // from a session that cannot be read, which is an error.
    EXPECT_EQ(store.load(), Loaded{std::optional<SessionState>{}});
}

TEST_F(SessionStoreTest, UnreadableFilesAreRefusedAndLeftInPlace) {
    // Changes the number in the encoded JSON and not in the state, so the file carries exactly
    // this version whatever the encoder would choose.
    auto withVersion = [](std::int64_t version) {
        auto json = encodeJson(plainSession());
        json["schemaVersion"] = version;
        return writeJsonText(json);
    };
    auto withBreaks = [](std::vector<BreakWindow> breaks) {
        SessionState state = plainSession();
        state.breaks = std::move(breaks);
        return encodeJsonText(state);
    };
    struct Case {
        const char* name;
        std::string contents;
    };
    // Versions 0 and 6 lie just outside the accepted range. A break may not begin at 0, and one at
    // 3,400 lasting 300 would end at 3,700, past the total of 3,600.
    const Case cases[] = {
        {"not JSON", "{\"schemaVersion\":"},
        {"missing last tick", R"({"schemaVersion":3,"id":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F","domains":[],)"
                              R"("totalDuration":60,"consumed":0,"startedAt":0})"},
        {"version 0", withVersion(0)},
        {"version 6", withVersion(6)},
        {"break at the start", withBreaks({{0, 300}})},
        {"break without room after it", withBreaks({{3'400, 300}})},
    };
    // Nothing has been saved yet, so the folder must be made by hand before a file can be put in
    // it.
    std::filesystem::create_directories(support);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        writeFile(support / "session.json", c.contents, 0600);
        EXPECT_EQ(store.load(), std::unexpected(DaemonError::stateUnreadable));
        EXPECT_EQ(contentsOf(support / "session.json"), c.contents);
    }

    // An old version within the range still loads, and comes back equal to a state that holds the
    // current version.
    writeFile(support / "session.json", withVersion(1), 0600);
    EXPECT_EQ(store.load(), plainSession());

    // Present but not readable as a file.
    std::filesystem::remove(support / "session.json");
    std::filesystem::create_directory(support / "session.json");
    // A directory in the file's place counts as present, so the load has to report an error and
    // not an absent session.
    EXPECT_TRUE(store.exists());
    EXPECT_EQ(store.load(), std::unexpected(DaemonError::stateUnreadable));
}

// Each holds a session that would load, but not one the daemon wrote: too large, or open to another's hand.
TEST_F(SessionStoreTest, AFileWeCannotHaveWrittenIsUnreadableAndLeftInPlace) {
    const std::string session = encodeJsonText(plainSession());
    struct Case {
        const char* name;
        std::string contents;
        mode_t mode;
        std::optional<uid_t> owner;
    };
    // Spaces after a JSON value are allowed, so the first case fails on size alone: the padding
    // fills the whole limit and the session's text goes beyond it. The other two have good
    // contents and differ only in mode or owner.
    const Case cases[] = {
        {"larger than any session", session + std::string(SessionStore::maxFileSize, ' '), 0600, std::nullopt},
        {"writable by its group", session, 0620, std::nullopt},
        {"a user's", session, 0600, 65534},
    };
    std::filesystem::create_directories(support);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.owner && ::geteuid() != 0) continue; // only root can give a file away
        writeFile(support / "session.json", c.contents, c.mode);
        // chmod is not subject to the umask, which could otherwise strip the group's write bit
        // from 0620 and leave the case testing nothing.
        ASSERT_EQ(::chmod((support / "session.json").c_str(), c.mode), 0);
        if (c.owner) { ASSERT_EQ(::chown((support / "session.json").c_str(), *c.owner, *c.owner), 0); }
        EXPECT_EQ(store.load(), std::unexpected(DaemonError::stateUnreadable));
        EXPECT_EQ(contentsOf(support / "session.json"), c.contents);
    }
}

TEST_F(SessionStoreTest, TheMarkerFollowsWhetherTheSavedSessionBlocksApps) {
    ASSERT_TRUE(store.save(withApps()));
    EXPECT_TRUE(store.keeper().exists());
    EXPECT_EQ(contentsOf(marker), "");
    // Others may read the marker and enter its folder, unlike the session file and its folder,
    // which are open to their owner alone.
    EXPECT_EQ(modeOf(marker), 0644);
    EXPECT_EQ(modeOf(marker.parent_path()), 0755);

    // Saving a session without apps over one with apps must lower the marker as well as replace
    // the file.
    ASSERT_TRUE(store.save(plainSession()));
    EXPECT_FALSE(store.keeper().exists());

    ASSERT_TRUE(store.save(withApps()));
    ASSERT_TRUE(store.remove());
    EXPECT_FALSE(store.exists());
    EXPECT_FALSE(store.keeper().exists());

    // Already gone: still succeeds and still lowers a marker someone left.
    raiseMarker();
    ASSERT_TRUE(store.remove());
    EXPECT_FALSE(store.keeper().exists());
    EXPECT_TRUE(sink->records().empty());
}

TEST_F(SessionStoreTest, AFailedWriteLeavesTheFileAndTheMarker) {
    ASSERT_TRUE(store.save(withApps()));
    const auto before = contentsOf(support / "session.json");
    auto syscalls = RootOwnedFile::Syscalls::live();
    // Only the rename is replaced; the other calls stay live. The error carries the target it was
    // given, so the later comparison also shows that the rename was aimed at session.json.
    syscalls.rename = [](const Path&, const Path& to) -> std::expected<void, RootFileError> {
        return std::unexpected(RootFileError::renameFailed(to, EXDEV));
    };
    auto failing = makeStore(syscalls);
    // Had this save succeeded, it would have lowered the marker. As the session with apps is still
    // the stored one, the marker has to stay up.
    const auto saved = failing.save(plainSession());
    ASSERT_FALSE(saved);
    EXPECT_EQ(saved.error(), RootFileError::renameFailed(support / "session.json", EXDEV));
    EXPECT_EQ(contentsOf(support / "session.json"), before);
    EXPECT_TRUE(store.keeper().exists());
}

TEST_F(SessionStoreTest, MarkerFailuresAreLoggedAndNeverFailTheStore) {
    // The marker's folder cannot be made under a regular file.
    writeFile(folder.path() / "plain", "");
    // Must be set before makeStore, which takes the path as it is then. A regular file as parent
    // stops root too, which permission bits would not.
    marker = folder.path() / "plain" / "com.example.mirelund.keeper" / "apps-blocked";
    auto blocked = makeStore();
    ASSERT_TRUE(blocked.save(withApps()));
    EXPECT_TRUE(blocked.exists());
    ASSERT_TRUE(blocked.remove());
    const LogRecord line{LogSubsystem::daemon(), "keeper", LogLevel::fault, "keeper marker write failed"};
    // Two equal records are expected, one for the save that could not raise the marker and one for
    // the remove that could not lower it.
    EXPECT_EQ(sink->records(), (std::vector<LogRecord>{line, line}));
}

TEST_F(SessionStoreTest, ReconcileBringsTheMarkerInLineWithTheStoredSession) {
    struct Case {
        const char* name;
        std::optional<SessionState> stored;
        const char* unreadable;
        bool markerBefore;
        bool markerAfter;
    };
    // A readable or absent session decides the marker. An unreadable one does not tell whether
    // apps are blocked, so the marker keeps whatever state it had, present or absent.
    const Case cases[] = {
        {"session with apps, marker lost", withApps(), nullptr, false, true},
        {"session without apps, marker left", plainSession(), nullptr, true, false},
        {"no session, marker left", std::nullopt, nullptr, true, false},
        {"unreadable session, marker present", std::nullopt, "garbage", true, true},
        {"unreadable session, marker absent", std::nullopt, "garbage", false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The session and the marker both lie under this folder, so removing it keeps one case
        // from reaching the next.
        std::filesystem::remove_all(folder.path() / "support");
        if (c.stored) {
            ASSERT_TRUE(store.save(*c.stored));
        } else if (c.unreadable) {
            std::filesystem::create_directories(support);
            writeFile(support / "session.json", c.unreadable, 0600);
        }
        // Set after the save, because saving moves the marker itself: in the first case the save
        // raises it and this step takes it away again. Removing a marker that is not there is no
        // error.
        if (c.markerBefore) raiseMarker();
        else std::filesystem::remove(marker);
        store.reconcileKeeper();
        EXPECT_EQ(store.keeper().exists(), c.markerAfter);
    }
    EXPECT_TRUE(sink->records().empty());
}

// A disk that fails at any step of a save leaves the old session or the new one, never a mix, no temporary
// file, and an answer that says which.
TEST(SessionStoreOnAFailingDisk, EveryStepLeavesTheOldOrTheNewStateAndATrueAnswer) {
    for (const auto& call : platform::testing::writeFailures()) {
        SCOPED_TRACE(call.name);
        // A new root for each failure, so that whatever one round leaves cannot affect the next.
        TempRoot folder;
        SessionStore store(folder / "support", folder / "keeper/apps-blocked", std::make_shared<CaptureLogSink>());
        const SessionState old = plainSession();
        ASSERT_TRUE(store.save(old));
        SessionState next = old;
        // The old state has consumed 15, so this value alone tells which of the two is on disk.
        next.consumed = 30;
        const bool saved = platform::testing::holdsWhileFailing(call.syscall, call.error,
                                                                [&] { return store.save(next).has_value(); });
        // The answer picks the expected state: a reported success must load as the new session, a
        // reported failure as the old one.
        EXPECT_EQ(store.load(), Loaded(saved ? next : old));
        EXPECT_EQ(folder.names("support"), std::set<std::string>{"session.json"});
    }
}

} // namespace
} // namespace mirelund::daemon
