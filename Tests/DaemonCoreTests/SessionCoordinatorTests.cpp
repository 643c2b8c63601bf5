// The coordinator's lock and readers, and session start, extension and end.

#include "DaemonCoreTests/CoordinatorHarness.h"
#include "DaemonCoreTests/RecordingRunner.h"

#include <thread>

namespace mirelund::daemon::testing {
namespace {

// Carries both a bundle ID and a team ID. The refusal test below drops the team ID from the same
// rule and gets invalidApp.
const AppRule kEditor{.bundleID = "com.vendor.editor", .teamID = "TEAM123456", .name = "Editor"};

// Reduces a start or extend result to its DaemonError so that a test can compare it in one line.
// Success gives nullopt, which equals no expected error, so a call that wrongly succeeds fails the
// comparison. Another kind of error, such as a FileError, is reported with its description and
// also gives nullopt.
std::optional<DaemonError> refusal(const std::expected<SessionState, SessionCoordinator::Error>& result) {
    if (result) return std::nullopt;
    if (const auto* error = std::get_if<DaemonError>(&result.error())) return *error;
    ADD_FAILURE() << "not a daemon error: " << describe(result.error());
    return std::nullopt;
}

using CoordinatorCore = CoordinatorTest;

TEST_F(CoordinatorCore, ReadersAnswerWhileAStepHoldsTheLock) {
    const SessionState session = startPlain();
    // Held to the end of the test, so the join below returns only if the readers got their answers
    // without this lock.
    const std::scoped_lock held(BlockController::mutationLock());
    // Run on another thread: a reader that took the lock would hang there instead of answering.
    std::thread reader([&] {
        EXPECT_EQ(coordinator->current(), session);
        EXPECT_FALSE(coordinator->isStuck());
        // A session outside a break publishes blocking rules; the idle state is seen during a
        // break.
        EXPECT_EQ(coordinator->filterRules().state, FilterRuleSet::State::blocking);
        EXPECT_EQ(coordinator->breakCutStatus(), std::nullopt);
        EXPECT_EQ(coordinator->scheduleFailureReason(), std::nullopt);
        EXPECT_FALSE(coordinator->hasSchedules());
    });
    reader.join();
}

TEST_F(CoordinatorCore, StartsASessionAndRingsOnlyWhenTheRuleSetChanges) {
    EXPECT_EQ(coordinator->filterRules(), FilterRuleSet{});
    const SessionState session = startPlain();

    // The session keeps the name as it was asked for. The www variant appears in the hosts block
    // checked below, not in the session's own list.
    EXPECT_EQ(session.domains, std::vector<std::string>{"example.com"});
    EXPECT_EQ(session.totalDuration, 3'600);
    EXPECT_EQ(session.consumed, 0);
    EXPECT_EQ(session.lastTick, (Tick{kNoon, clock.bootTime(), 1'000, "BOOT-A"}));
    EXPECT_EQ(session.startedAt, kNoon);
    // The returned state, the session file and the coordinator's memory must agree, because a
    // later daemon has just the file to resume from.
    EXPECT_EQ(storedSession(), session);
    EXPECT_EQ(hosts(), hostsWithBlock(session.id, {"example.com", "www.example.com"}));
    EXPECT_EQ(coordinator->current(), session);
    // The order matters here: the rule change rings first, then the name caches are flushed.
    EXPECT_EQ(events.take(), (std::vector<std::string>{"rules changed", "flush"}));
    EXPECT_EQ(logged(LogLevel::notice).back(), fmt::format("session {} started, 3600s", session.id.text()));

    // The same rule set again rings nothing, and a block already in place is not written or flushed again.
    EXPECT_EQ(tickAfter(15).kind, Kind::running);
    EXPECT_EQ(events.take(), std::vector<std::string>{});
}

TEST_F(CoordinatorCore, WithoutAFlushOfItsOwnItFlushesTheNameCachesThroughTheBlockRunner) {
    RecordingRunner runner;
    // No flush callback is passed, so the coordinator has to fall back on the tool runner inside
    // its BlockController. The recording runner notes the calls, and the callbacks that are given
    // do nothing.
    SessionCoordinator plain({
        .store = store,
        .schedules = ScheduleStore(support, sink),
        .blocks = BlockController{.hostsFile = HostsFile(hostsPath), .runTool = runner.runner(), .logSink = sink},
        .clock = clock,
        .packetFilter = packetFilter,
        .breakAddresses = addresses,
        .lookUp = [](const std::vector<std::string>&, const Uuid&) {},
        .onFilterRulesChanged = [] {},
        .onSessionExtended = [] {},
        .filter = FilterLink::present(),
        .logSink = sink,
    });
    ASSERT_TRUE(plain.start({"example.com"}, 600, std::nullopt, {}));
    std::vector<std::string> tools;
    // Keeps the executables in call order and drops their arguments, so the test fixes which tools
    // run and in what order, but not their options.
    for (const auto& invocation : runner.invocations()) tools.push_back(invocation.executable);
    EXPECT_EQ(tools, (std::vector<std::string>{"/usr/bin/resolvectl", "/usr/sbin/nscd"}));
}

TEST_F(CoordinatorCore, ASessionThatBlocksAppsAsksTheFilterAndRaisesTheMarker) {
    auto started = coordinator->start({}, 600, std::nullopt, {kEditor});
    ASSERT_TRUE(started);
    EXPECT_TRUE(started->domains.empty());
    EXPECT_EQ(started->apps, std::vector<AppRule>{kEditor});
    EXPECT_TRUE(std::filesystem::exists(markerPath));
    // With no names to block, the hosts file still gets the session's marker lines around an empty
    // block. The session can then be recognised there just like one with names.
    EXPECT_EQ(hosts(), hostsWithBlock(started->id, {}));
    // The filter is asked before anything is published, so a filter that cannot serve app rules
    // stops the start while there is still nothing to undo.
    EXPECT_EQ(events.take(), (std::vector<std::string>{"filter asked", "rules changed", "flush"}));
    // Every tick of such a session asks the filter to fetch its rules again.
    tickAfter(15);
    EXPECT_EQ(events.take(), std::vector<std::string>{"filter ring"});
}

// Covers two groups of refusals: arguments that are wrong in themselves, and app rules that the
// filter cannot serve. The events tell them apart, since the first group must be refused before
// the filter is asked.
TEST_F(CoordinatorCore, RefusesStartsThatCannotBegin) {
    struct Case {
        const char* name;
        std::vector<std::string> domains;
        double duration;
        std::optional<BreakPattern> breaks;
        std::vector<AppRule> apps;
        DaemonError error;
        bool asksFilter;
    };
    const AppRule noTeam{.bundleID = "com.vendor.editor", .name = "Editor"};
    // The durations 59 and 86'401 lie one second outside a minute and a day. NaN needs its own
    // case because every ordered comparison with it is false, so a check of the form "too small or
    // too large" would let it through. Short breaks do not fit into 600 s, as the first one begins
    // at 1,500 s.
    const Case cases[] = {
        {"too short", {"example.com"}, 59, std::nullopt, {}, DaemonError::durationOutOfRange, false},
        {"too long", {"example.com"}, 86'401, std::nullopt, {}, DaemonError::durationOutOfRange, false},
        {"not a number", {"example.com"}, std::nan(""), std::nullopt, {}, DaemonError::durationOutOfRange, false},
        {"an invalid app", {"example.com"}, 600, std::nullopt, {noTeam}, DaemonError::invalidApp, false},
        {"neither names nor apps", {}, 600, std::nullopt, {}, DaemonError::invalidDomain, false},
        {"an invalid name", {"exa mple.com"}, 600, std::nullopt, {}, DaemonError::invalidDomain, false},
        {"breaks that do not fit",
         {"example.com"},
         600,
         BreakPattern::shortBreaks,
         {kEditor},
         DaemonError::invalidBreaks,
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(refusal(coordinator->start(c.domains, c.duration, c.breaks, c.apps)), c.error);
        // An empty list also covers the case with kEditor and breaks: its breaks are refused
        // before the filter hears of the app.
        EXPECT_EQ(events.take(), std::vector<std::string>{});
    }

    struct FilterCase {
        FilterAnswer answer;
        DaemonError error;
    };
    // The two answers lead to different errors, so the client can tell an outdated filter from an
    // absent one. In both cases the filter was asked, and the start went no further.
    for (const auto& c : {FilterCase{FilterAnswer::outdated, DaemonError::filterOutdatedForApps},
                          FilterCase{FilterAnswer::absent, DaemonError::filterNeededForApps}}) {
        filterAnswer = c.answer;
        EXPECT_EQ(refusal(coordinator->start({"example.com"}, 600, std::nullopt, {kEditor})), c.error);
        EXPECT_EQ(events.take(), std::vector<std::string>{"filter asked"});
    }
    // Checked once after all the refusals: not one of them may have touched the hosts file or
    // stored a session.
    EXPECT_EQ(hosts(), kBaseHosts);
    EXPECT_FALSE(store.exists());
}

TEST_F(CoordinatorCore, RefusesAStartWhileSomethingElseHoldsTheBlock) {
    const SessionState other = startPlain();
    EXPECT_EQ(refusal(coordinator->start({"example.org"}, 600, std::nullopt, {})), DaemonError::sessionAlreadyActive);

    // What a later daemon finds: a stored session, even one whose time is up, with its block or alone; a block
    // no session accounts for; a session file it cannot read.
    auto later = [&] { return makeCoordinator()->start({"example.org"}, 600, std::nullopt, {}); };
    const std::string blocked = hosts();
    SessionState expired = other;
    // Time used up is not the same as ended. Until a tick or a launch has torn the session down,
    // its file still counts as an active session.
    expired.consumed = expired.totalDuration;
    ASSERT_TRUE(sessionStore.save(expired));
    EXPECT_EQ(refusal(later()), DaemonError::sessionAlreadyActive);
    // Leaves the expired session file without its block. The refused start must not write a block
    // or replace the file, as the next checks show.
    writeFile(hostsPath, std::string(kBaseHosts));
    EXPECT_EQ(refusal(later()), DaemonError::sessionAlreadyActive);
    EXPECT_EQ(storedSession(), expired);
    EXPECT_EQ(hosts(), kBaseHosts);
    // Now the other way round: the block without a session file. A start that looked only at the
    // file would overwrite a block it knows nothing about.
    ASSERT_TRUE(sessionStore.remove());
    writeFile(hostsPath, blocked);
    EXPECT_EQ(refusal(later()), DaemonError::sessionAlreadyActive);
    writeFile(hostsPath, std::string(kBaseHosts));
    writeFile(support / "session.json", "{not json");
    EXPECT_EQ(refusal(later()), DaemonError::stateUnreadable);
    // The unreadable file stays byte for byte as it was, since it may describe a session that
    // another daemon can still read.
    EXPECT_EQ(contentsOf(support / "session.json"), "{not json");
}

TEST_F(CoordinatorCore, AStartWhoseBlockCannotBeWrittenLeavesNoSessionBehind) {
    // A hosts file too big to be written again, while the session file still fits.
    writeFile(hostsPath, std::string(kBaseHosts) + std::string(4'000, '#') + "\n");
    // A default std::expected holds a value, so the ASSERT_FALSE below cannot pass unless start
    // really assigned an error.
    std::expected<SessionState, SessionCoordinator::Error> started;
    {
        // The limit ends with this inner scope, before the results are checked. At 2,048 bytes it
        // stops the hosts file, which is over 4,000 bytes long, but not the session file.
        FileSizeLimit limit(2'048);
        started = coordinator->start({"example.com"}, 600, std::nullopt, {kEditor});
    }
    ASSERT_FALSE(started);
    // A failed write comes back as a FileError, not as a DaemonError, so refusal() would report it
    // as a test failure.
    EXPECT_TRUE(std::holds_alternative<FileError>(started.error())) << describe(started.error());
    EXPECT_FALSE(std::filesystem::exists(support / "session.json"));
    EXPECT_FALSE(std::filesystem::exists(markerPath));
    EXPECT_EQ(coordinator->current(), std::nullopt);
    // Nothing was published, so nothing rings.
    EXPECT_EQ(events.take(), (std::vector<std::string>{"filter asked", "delete state"}));
}

TEST_F(CoordinatorCore, StuckRefusesWithItsOwnErrorAndUnsettles) {
    startPlain();
    writeSparseFile(hostsPath, defaultReadLimit + 1); // unreadable: a missing or odd one is written anew
    // The same error stands for a hosts file that cannot be read and for one that cannot be
    // written.
    EXPECT_EQ(tickAfter(15), Outcome::stuck(DaemonError::hostsWriteFailed));
    EXPECT_TRUE(coordinator->isStuck());
    // Being stuck is reported ahead of sessionAlreadyActive, although a session is also running,
    // so the client learns the real obstacle.
    EXPECT_EQ(refusal(coordinator->start({"example.org"}, 600, std::nullopt, {})), DaemonError::hostsWriteFailed);
    const auto session = *coordinator->current();
    // The request is valid in itself, with the right session, the right total and whole minutes,
    // so being stuck is the one reason left to refuse it.
    EXPECT_EQ(refusal(coordinator->extend({session.id, session.totalDuration, 600})), DaemonError::hostsWriteFailed);
    bool ran = false;
    // The callback must not run at all while stuck, because there is no dependable answer to pass
    // it on whether a session runs.
    EXPECT_FALSE(coordinator->whileSettled([&](bool) { ran = true; }));
    EXPECT_FALSE(ran);
    EXPECT_EQ(logged(LogLevel::fault).back(),
              fmt::format("session state is STUCK: {}", message(DaemonError::hostsWriteFailed)));

    // Stuck with no session at all: a later daemon that cannot read the session file. The client's extension
    // of the session it knew is refused with why, not as if nothing ran.
    writeFile(support / "session.json", "{not json", 0600);
    restartDaemon();
    EXPECT_EQ(coordinator->reconcileOnLaunch(), Outcome::stuck(DaemonError::stateUnreadable));
    EXPECT_EQ(coordinator->current(), std::nullopt);
    EXPECT_EQ(refusal(coordinator->extend({session.id, session.totalDuration, 600})), DaemonError::stateUnreadable);
    EXPECT_EQ(contentsOf(support / "session.json"), "{not json");
}

// Settled means that the state is known, not that nothing runs. Both calls go through, and the
// argument tells the two situations apart.
TEST_F(CoordinatorCore, WhileSettledTellsWhetherASessionRuns) {
    std::vector<bool> seen;
    EXPECT_TRUE(coordinator->whileSettled([&](bool hasSession) { seen.push_back(hasSession); }));
    startPlain();
    EXPECT_TRUE(coordinator->whileSettled([&](bool hasSession) { seen.push_back(hasSession); }));
    EXPECT_EQ(seen, (std::vector<bool>{false, true}));
}

TEST_F(CoordinatorCore, AnEndedSessionIsTornDownOnlyOnceItsFilesAreGone) {
    startPlain(600);
    // Looks in from the end's flush, which runs before the session file is deleted.
    std::optional<bool> settled;
    std::optional<DaemonError> restart;
    // Set after startPlain so that the start's own flush does not trigger it. Both results are
    // optional: if the end never flushed, they would stay nullopt and the checks below would fail.
    duringFlush = [&] {
        settled = coordinator->whileSettled([](bool) {});
        restart = refusal(coordinator->start({"example.org"}, 600, std::nullopt, {}));
    };
    EXPECT_EQ(tickAfter(600).kind, Kind::ended);
    EXPECT_EQ(settled, false);
    // A start let in at this point would save its session just before the teardown deletes the
    // session file.
    EXPECT_EQ(restart, DaemonError::sessionAlreadyActive);
    EXPECT_TRUE(coordinator->whileSettled([](bool) {}));
}

TEST_F(CoordinatorCore, ExtendsTheRunningSessionOnce) {
    const SessionState session = startPlain();
    events.clear();
    clock.advance(100);
    // The request names the session, the total the client last saw and the seconds to add. The 100
    // s since the start are charged in the same call: the total becomes 3,600 + 900 = 4,500 and
    // consumed becomes 100.
    auto extended = coordinator->extend({session.id, 3'600, 900});
    ASSERT_TRUE(extended);
    EXPECT_EQ(extended->totalDuration, 4'500);
    EXPECT_EQ(extended->consumed, 100);
    EXPECT_EQ(storedSession(), *extended);
    EXPECT_EQ(coordinator->current(), *extended);
    EXPECT_EQ(events.take(), std::vector<std::string>{"session rang"});
    EXPECT_EQ(logged(LogLevel::notice).back(), "session extended");

    // The same request again, a moment later: the state as it is now, nothing added, nothing rung.
    clock.advance(5);
    // A client that lost the first answer may send the request again. It still names the old total
    // of 3,600, and 3,600 + 900 is the total already in force, so it succeeds and adds nothing.
    auto repeated = coordinator->extend({session.id, 3'600, 900});
    ASSERT_TRUE(repeated);
    EXPECT_EQ(repeated->totalDuration, 4'500);
    EXPECT_EQ(repeated->consumed, 105);
    EXPECT_EQ(events.take(), std::vector<std::string>{});
}

TEST_F(CoordinatorCore, RefusesExtensionsThatDoNotApply) {
    const SessionState session = startPlain();
    struct Case {
        const char* name;
        ExtendSessionRequest request;
        DaemonError error;
    };
    // An amount can be wrong in itself: zero, negative, not a multiple of 60, or above 86,400. A
    // whole day passes that check but would bring the total to 3,600 + 86,400 = 90,000, hence the
    // different error. The stale total is no repeat either, as 3,000 + 120 is not 3,600.
    const Case cases[] = {
        {"nothing", {session.id, 3'600, 0}, DaemonError::invalidExtension},
        {"less than nothing", {session.id, 3'600, -60}, DaemonError::invalidExtension},
        {"not whole minutes", {session.id, 3'600, 90}, DaemonError::invalidExtension},
        {"more than a day", {session.id, 3'600, 86'460}, DaemonError::invalidExtension},
        {"a whole day, beyond the maximum", {session.id, 3'600, 86'400}, DaemonError::durationOutOfRange},
        {"a total the client no longer sees", {session.id, 3'000, 120}, DaemonError::sessionChanged},
        {"another session", {Uuid::random(), 3'600, 600}, DaemonError::noRunningSession},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(refusal(coordinator->extend(c.request)), c.error);
    }
    // All cases share one session, so a single extension let through by mistake would show up in
    // this total.
    EXPECT_EQ(coordinator->current()->totalDuration, 3'600);
}

TEST_F(CoordinatorCore, AnExtensionAfterTheEndEndsTheSessionAndIsRefused) {
    const SessionState session = startPlain(600);
    events.clear();
    clock.advance(600);
    // No tick has run since the time ran out. extend charges the 600 s itself, finds the session
    // over and performs the whole end before it refuses, so time cannot be added to a finished
    // session.
    EXPECT_EQ(refusal(coordinator->extend({session.id, 600, 600})), DaemonError::noRunningSession);
    EXPECT_EQ(events.take(), (std::vector<std::string>{"rules changed", "flush", "delete state"}));
    EXPECT_EQ(coordinator->current(), std::nullopt);
    EXPECT_EQ(hosts(), kBaseHosts);
    EXPECT_EQ(refusal(coordinator->extend({session.id, 600, 600})), DaemonError::noRunningSession);
}

TEST_F(CoordinatorCore, EndsASessionWhoseBlockIsAlreadyGone) {
    const SessionState session = startPlain(600);
    events.clear();
    writeFile(hostsPath, std::string(kBaseHosts));
    EXPECT_EQ(tickAfter(600).kind, Kind::ended);
    // The caches are flushed although there was no block left to remove, since names may still be
    // cached from the time it was in place.
    EXPECT_EQ(events.take(), (std::vector<std::string>{"rules changed", "flush", "delete state"}));
    EXPECT_EQ(logged(LogLevel::notice).back(), fmt::format("session {} ended at tick", session.id.text()));
}

TEST_F(CoordinatorCore, AFailedDeletionIsLoggedAndStillEndsTheTeardown) {
    startPlain(600);
    store.refusesRemoval = true;
    // A file that cannot be deleted does not hold back the end: the block is lifted on time and
    // the failure goes to the log alone.
    EXPECT_EQ(tickAfter(600).kind, Kind::ended);
    EXPECT_EQ(logged(LogLevel::fault).back(),
              "could not delete session state: " + RootFileError::failed("remove", "session.json", EIO).describe());
    std::vector<bool> seen;
    EXPECT_TRUE(coordinator->whileSettled([&](bool hasSession) { seen.push_back(hasSession); }));
    EXPECT_EQ(seen, std::vector<bool>{false});

    // The file left behind holds the session as last saved (the ending tick saves nothing); the next daemon
    // finds its time used up and ends it again.
    EXPECT_EQ(storedSession()->consumed, 0);
    store.refusesRemoval = false;
    restartDaemon();
    // The stored lastTick dates from the start, so the launch charges the full 600 s in one step
    // and ends the session without the clock moving on.
    EXPECT_EQ(coordinator->reconcileOnLaunch().kind, Kind::ended);
    EXPECT_FALSE(store.exists());
}

// A write that failed sticks the session only until the disk works again: the next extension tries at once.
TEST_F(CoordinatorCore, AnExtensionAfterAFailedOneTriesAgainAtOnce) {
    const SessionState session = startPlain(600);
    store.refusesSaves = true;
    // The disk fault is in the session store, yet the client sees hostsWriteFailed: the error
    // covers both files.
    EXPECT_EQ(refusal(coordinator->extend({session.id, session.totalDuration, 600})), DaemonError::hostsWriteFailed);
    EXPECT_TRUE(coordinator->isStuck());
    store.refusesSaves = false;
    // No tick runs in between, so extend itself has to leave the stuck state. The request can
    // still name the old total, because the failed attempt did not change it.
    const auto extended = coordinator->extend({session.id, session.totalDuration, 600});
    ASSERT_TRUE(extended) << describe(extended.error());
    EXPECT_EQ(extended->totalDuration, session.totalDuration + 600);
    EXPECT_FALSE(coordinator->isStuck());
}

// The ended session's file that could not be deleted never refuses a start, and goes at a later tick.
TEST_F(CoordinatorCore, AnEndedSessionsFileThatStaysNeitherRefusesAStartNorOutlivesATick) {
    startPlain(600);
    store.refusesRemoval = true;
    EXPECT_EQ(tickAfter(600).kind, Kind::ended);
    ASSERT_TRUE(store.exists());
    // A stored session normally refuses a start. This coordinator ended that session itself and
    // knows that the file is just a leftover, so the new session may overwrite it.
    const auto next = coordinator->start({"example.org"}, 600, std::nullopt, {});
    ASSERT_TRUE(next) << describe(next.error());
    EXPECT_EQ(storedSession()->id, next->id);
    EXPECT_EQ(tickAfter(15).kind, Kind::running);
    EXPECT_EQ(storedSession()->id, next->id) << "the running session's file is never taken for the ended one";

    EXPECT_EQ(tickAfter(600).kind, Kind::ended);
    ASSERT_TRUE(store.exists());
    // The outcome is idle although the file is still there: a leftover is neither a running
    // session nor a stuck state.
    EXPECT_EQ(tickAfter(15), Outcome::idle());
    EXPECT_TRUE(store.exists()) << "deleting is tried again at every tick";
    store.refusesRemoval = false;
    EXPECT_EQ(tickAfter(15), Outcome::idle());
    EXPECT_FALSE(store.exists());
    EXPECT_EQ(logged(LogLevel::notice).back(), "deleted the ended session's state");
}

} // namespace
} // namespace mirelund::daemon::testing
