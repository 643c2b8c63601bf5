// Ticks, breaks and the break cut, verification, and the launch reconcile.

#include "DaemonCoreTests/CoordinatorHarness.h"
#include "MirelundCore/HostsRegions.h"

namespace mirelund::daemon::testing {
namespace {

using Lines = std::vector<std::string>;

const std::vector<std::string> kNames = {"example.com", "www.example.com"};
// The event the harness records for a lookup. It lists the www variant too, so the lookups cover
// the same names as the hosts block.
const std::string kLookUp = "look up example.com www.example.com";

using CoordinatorTick = CoordinatorTest;

// Follows one session through its whole life. The consumed time after each tick is 15, 1,500,
// 1,515, 1,803, 1,818, 1,905, 1,920, 1,935 and 3,600 s, and the events taken after a tick show
// what that step alone caused.
TEST_F(CoordinatorTick, RunsASessionThroughABreakToItsEnd) {
    // One break, from 1,500 s to 1,800 s of session time.
    const SessionState session = startPlain(3'600, BreakPattern::shortBreaks);
    ASSERT_EQ(session.breaks, (std::vector<BreakWindow>{{1'500, 300}}));
    EXPECT_EQ(events.take(), (Lines{"rules changed", "flush"}));

    auto ticked = tickAfter(15);
    ASSERT_EQ(ticked.kind, Kind::running);
    EXPECT_EQ(ticked.state->consumed, 15);
    EXPECT_EQ(storedSession(), *ticked.state);
    EXPECT_EQ(events.take(), Lines{});

    // Into the break: the block keeps only its marker lines, the cut is checked, the names are looked up.
    ticked = tickAfter(1'485);
    EXPECT_TRUE(ticked.state->isOnBreak());
    EXPECT_EQ(hosts(), hostsWithBlock(session.id, {}));
    EXPECT_EQ(coordinator->filterRules().state, FilterRuleSet::State::idle);
    EXPECT_EQ(events.take(), (Lines{"rules changed", "pf check", "flush", kLookUp}));
    EXPECT_EQ(coordinator->breakCutStatus(), BreakCutStatus::ready);
    EXPECT_EQ(logged(LogLevel::notice).back(), "break started");
    // Names are looked up again at every tick of the break, as their addresses can change. The cut
    // afterwards needs all those that could have been reached.
    tickAfter(15);
    EXPECT_EQ(events.take(), Lines{kLookUp});

    // Out of the break: the names come back and the addresses seen during the break are cut, in phases.
    tickAfter(288);
    EXPECT_EQ(hosts(), hostsWithBlock(session.id, kNames));
    EXPECT_EQ(events.take(), (Lines{"rules changed", "pf cut closing 192.0.2.10 kill", "flush"}));
    // At 1,818 s the cut moves on to holding, which leaves the states alone.
    tickAfter(15);
    EXPECT_EQ(events.take(), Lines{"pf cut holding 192.0.2.10 keep"});
    // 1,905 s is 105 s after the break and still in the holding phase. The packet filter is loaded
    // when the phase changes, not at every tick.
    tickAfter(87);
    EXPECT_EQ(events.take(), Lines{});
    // 1,920 s is 120 s after the break, where the cut settles and kills the states once more.
    tickAfter(15);
    EXPECT_EQ(events.take(), Lines{"pf cut settled 192.0.2.10 kill"});
    tickAfter(15);
    EXPECT_EQ(events.take(), Lines{});
    const auto sessionLog = logged(LogLevel::notice);
    EXPECT_EQ(std::ranges::count(sessionLog, "break ended"), 1);
    EXPECT_EQ(std::ranges::count(sessionLog, "break cut: holding"), 1);

    // The natural end: the block is removed, the cut goes for good, the files go last.
    ticked = tickAfter(1'665);
    ASSERT_EQ(ticked.kind, Kind::ended);
    EXPECT_EQ(ticked.state->consumed, 3'600);
    EXPECT_EQ(hosts(), kBaseHosts);
    EXPECT_EQ(events.take(), (Lines{"rules changed", "pf uncut release", "flush", "delete state"}));
    EXPECT_FALSE(std::filesystem::exists(support / "session.json"));
    // The addresses gathered during the break are forgotten with the session, so they cannot find
    // their way into a later session's cut.
    EXPECT_EQ(addresses->addresses(session.id), std::set<std::string>{});
    EXPECT_EQ(coordinator->current(), std::nullopt);
    EXPECT_EQ(coordinator->breakCutStatus(), std::nullopt);
    const auto endLog = logged(LogLevel::notice);
    EXPECT_EQ(Lines(endLog.end() - 2, endLog.end()),
              (Lines{fmt::format("session {} ended at tick", session.id.text()), "break cut: rules removed"}));
    EXPECT_EQ(tickAfter(15), Outcome::idle());
    EXPECT_EQ(events.take(), Lines{});
}

TEST_F(CoordinatorTick, ASecondBreakEmptiesTheCutAndAnUnavailableCutIsRecorded) {
    startPlain(7'200, BreakPattern::shortBreaks);
    tickAfter(1'500);
    // 1,500 + 420 = 1,920, which jumps over the rest of the break and lands 120 s after its end.
    tickAfter(420); // settled after the first break
    events.clear();
    packetFilter.checkAnswer = BreakCutStatus::unavailable;
    tickAfter(1'380); // 3,300 s: the second break
    // The old cut has to go before the second break can let the names through, so the uncut comes
    // before the check.
    EXPECT_EQ(events.take(), (Lines{"rules changed", "pf uncut keep", "pf check", "flush", kLookUp}));
    EXPECT_EQ(coordinator->breakCutStatus(), BreakCutStatus::unavailable);
    const auto sessionLog = logged(LogLevel::notice);
    EXPECT_EQ(sessionLog.back(), "break cut: unavailable");
    // The first break had no rules to remove, so the line appears once although there were two
    // breaks.
    EXPECT_EQ(std::ranges::count(sessionLog, "break cut: rules removed"), 1);
}

TEST_F(CoordinatorTick, NoCutWithoutBreaksOrWithoutAddresses) {
    startPlain(600);
    events.clear();
    tickAfter(600);
    EXPECT_EQ(events.take(), (Lines{"rules changed", "flush", "delete state"}));

    // Leaves the lookups without results. The break then collects no address, and its end at 1,803
    // s has nothing to cut, where the full run above loads the closing phase.
    resolved.clear();
    startPlain(3'600, BreakPattern::shortBreaks);
    tickAfter(1'500);
    events.clear();
    tickAfter(303);
    EXPECT_EQ(events.take(), (Lines{"rules changed", "flush"}));
}

TEST_F(CoordinatorTick, RepairsAModifiedBlock) {
    const SessionState session = startPlain();
    events.clear();
    // Drops one of the two names but keeps the markers, as a hand edit might. The repair flushes
    // the caches but rings no rule change, because the rules themselves stayed the same.
    writeFile(hostsPath, hostsWithBlock(session.id, {"example.com"}));
    tickAfter(15);
    EXPECT_EQ(hosts(), hostsWithBlock(session.id, kNames));
    EXPECT_EQ(events.take(), Lines{"flush"});
    EXPECT_EQ(logged(LogLevel::notice).back(), "tick: repaired a modified block");
}

TEST_F(CoordinatorTick, AFailedTickKeepsTheSessionUntilATickSucceeds) {
    const SessionState session = startPlain();
    tickAfter(15);
    events.clear();
    Outcome failed;
    {
        // The intact hosts file is not written at this tick, so the limit hits the session file
        // alone. The scope ends before the next tick, which can then save again.
        FileSizeLimit limit(64); // the session file no longer fits
        failed = tickAfter(15);
    }
    EXPECT_EQ(failed, Outcome::stuck(DaemonError::hostsWriteFailed));
    EXPECT_TRUE(logged(LogLevel::fault).front().starts_with("tick FAILED: "));
    // The failed tick's 15 s are not published, so memory still matches the last state that
    // reached the disk.
    EXPECT_EQ(coordinator->current()->consumed, 15);
    EXPECT_TRUE(coordinator->isStuck());
    // Outside a break the stuck rule set still blocks: nothing to tell the filter.
    EXPECT_EQ(events.take(), Lines{});

    auto recovered = tickAfter(15);
    ASSERT_EQ(recovered.kind, Kind::running);
    // 15 + 15 + 15 = 45: the recovering tick counts from the last successful one, so the time of
    // the failed tick is charged after all.
    EXPECT_EQ(recovered.state->consumed, 45);
    EXPECT_FALSE(coordinator->isStuck());
    EXPECT_EQ(storedSession(), *recovered.state);
    (void)session;
}

TEST_F(CoordinatorTick, AStuckSessionAfterABreakKeepsTheStrictCut) {
    startPlain(3'600, BreakPattern::shortBreaks);
    tickAfter(1'500);
    tickAfter(420);
    events.clear();
    writeSparseFile(hostsPath, defaultReadLimit + 1); // unreadable: a missing or odd one is written anew
    EXPECT_EQ(tickAfter(15).kind, Kind::stuck);
    // The cut had settled 120 s after the break. Once the block can no longer be vouched for, the
    // cut goes back to its strictest phase.
    EXPECT_EQ(events.take(), Lines{"pf cut closing 192.0.2.10 kill"});
    EXPECT_EQ(tickAfter(15).kind, Kind::stuck);
    // The strict cut is already loaded, so a second failure does not load it again.
    EXPECT_EQ(events.take(), Lines{});
    EXPECT_EQ(logged(LogLevel::fault).size(), 4); // each failure and each stuck state
}

TEST_F(CoordinatorTick, StuckDuringABreakBlocksForTheFilter) {
    startPlain(3'600, BreakPattern::shortBreaks);
    tickAfter(1'500);
    events.clear();
    writeSparseFile(hostsPath, defaultReadLimit + 1); // unreadable: a missing or odd one is written anew
    // At 1,515 s the break would still have 285 s to go. Being stuck overrides it: the rules turn
    // from idle to blocking and no names are looked up.
    EXPECT_EQ(tickAfter(15).kind, Kind::stuck);
    EXPECT_EQ(coordinator->filterRules().state, FilterRuleSet::State::blocking);
    EXPECT_EQ(events.take(), Lines{"rules changed"});
}

TEST_F(CoordinatorTick, VerificationPutsBackWhatWasEdited) {
    const SessionState session = startPlain();
    events.clear();
    const std::string blocked = hosts();

    // Someone else's line outside the block is theirs.
    writeFile(hostsPath, "10.0.0.1\tprinter\n" + blocked);
    // The clock has not moved since the start, so the outcome can be compared with the session as
    // it was first returned.
    EXPECT_EQ(coordinator->verify(), Outcome::running(session));
    EXPECT_EQ(hosts(), "10.0.0.1\tprinter\n" + blocked);
    EXPECT_EQ(events.take(), Lines{});

    std::filesystem::remove(support / "session.json");
    writeFile(hostsPath, std::string(kBaseHosts));
    // Both files are restored from the session in memory. Rewriting the session file leaves no
    // event, so the single flush belongs to the block.
    EXPECT_EQ(coordinator->verify(), Outcome::running(session));
    EXPECT_EQ(storedSession(), session);
    EXPECT_EQ(hosts(), blocked);
    EXPECT_EQ(events.take(), Lines{"flush"});
    const auto sessionLog = logged(LogLevel::notice);
    EXPECT_EQ(Lines(sessionLog.end() - 2, sessionLog.end()),
              (Lines{"watcher: repaired the block", "watcher: rewrote the session file"}));

    // A deleted hosts file is written anew with the block; one that cannot be read or replaced sticks.
    std::filesystem::remove(hostsPath);
    EXPECT_EQ(coordinator->verify(), Outcome::running(session));
    EXPECT_TRUE(HostsRegions::contains(hosts())) << hosts();
    writeSparseFile(hostsPath, defaultReadLimit + 1);
    EXPECT_EQ(coordinator->verify(), Outcome::stuck(DaemonError::hostsWriteFailed));
    EXPECT_TRUE(logged(LogLevel::fault).front().starts_with("verify FAILED: "));
}

TEST_F(CoordinatorTick, ResumesASessionAfterTheDaemonCrashed) {
    const SessionState session = startPlain();
    tickAfter(300);
    // Down for 100 s in the same boot, and the block was lost meanwhile.
    restartDaemon();
    writeFile(hostsPath, std::string(kBaseHosts));
    events.clear();
    clock.advance(100);
    auto resumed = coordinator->reconcileOnLaunch();
    ASSERT_EQ(resumed.kind, Kind::running);
    EXPECT_EQ(resumed.state->id, session.id);
    // 300 + 100 = 400: within the same boot the time without a daemon counts in full, so stopping
    // the daemon does not prolong the session.
    EXPECT_EQ(resumed.state->consumed, 400);
    EXPECT_EQ(coordinator->current(), resumed.state);
    EXPECT_EQ(storedSession(), resumed.state);
    EXPECT_EQ(hosts(), hostsWithBlock(session.id, kNames));
    EXPECT_EQ(events.take(), (Lines{"rules changed", "flush"}));
    EXPECT_EQ(logged(LogLevel::notice).back(), "launch: reasserted the block for the live session");
}

// An hour with the machine off credits 600 s at most. 3,300 + 600 passes the total, so the session
// ends at 3,600, while 2,400 + 600 = 3,000 leaves it running.
TEST_F(CoordinatorTick, CreditsAtMostTenMinutesOfARestartOfTheMachine) {
    struct Case {
        const char* name;
        double consumed;
        Kind kind;
        double after;
        const char* bootID;
    };
    // The boot IDs must differ from case to case. The second case starts in the boot the first one
    // left behind, so BOOT-B again would look like the same boot.
    const Case cases[] = {
        {"5 minutes left", 3'300, Kind::ended, 3'600, "BOOT-B"},
        {"20 minutes left", 2'400, Kind::running, 3'000, "BOOT-C"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        writeFile(hostsPath, std::string(kBaseHosts));
        const SessionState session = startPlain();
        tickAfter(c.consumed);
        restartDaemon();
        // Off for an hour.
        clock.reboot(3'600, c.bootID);
        auto launched = coordinator->reconcileOnLaunch();
        EXPECT_EQ(launched.kind, c.kind);
        EXPECT_EQ(launched.state->consumed, c.after);
        if (c.kind == Kind::ended) {
            EXPECT_EQ(logged(LogLevel::notice).back(), fmt::format("session {} ended at launch", session.id.text()));
            EXPECT_EQ(hosts(), kBaseHosts);
            EXPECT_FALSE(store.exists());
        }
        // Runs out whatever session is left, as the next case's startPlain would otherwise be
        // refused.
        clock.advance(3'600);
        coordinator->tick();
    }
}

TEST_F(CoordinatorTick, ALaunchWithoutASessionClearsAnOrphanedBlock) {
    // A block whose ID belongs to no stored session, as if the session file had been lost. A
    // launch may clear it, since it can read that there is no session.
    writeFile(hostsPath, hostsWithBlock(Uuid::random(), kNames));
    EXPECT_EQ(coordinator->reconcileOnLaunch(), Outcome::idle());
    EXPECT_EQ(hosts(), kBaseHosts);
    EXPECT_EQ(events.take(), (Lines{"rules changed", "pf uncut release", "flush"}));
    EXPECT_EQ(logged(LogLevel::notice).front(), "launch: cleared an orphaned block");

    restartDaemon();
    EXPECT_EQ(coordinator->reconcileOnLaunch(), Outcome::idle());
    // With no block in the hosts file there is nothing to flush. The cut is released all the same,
    // because packet filter rules could outlast the daemon that loaded them.
    EXPECT_EQ(events.take(), (Lines{"rules changed", "pf uncut release"}));
}

TEST_F(CoordinatorTick, AnUnreadableSessionFileMakesTheLaunchStuckAndStaysPut) {
    std::filesystem::create_directories(support);
    // Well-formed JSON with a schema version that the store does not accept, which counts as
    // unreadable just like broken JSON.
    writeFile(support / "session.json", "{\"schemaVersion\":9}", 0600);
    writeFile(hostsPath, hostsWithBlock(Uuid::random(), kNames));
    const std::string hostsBefore = hosts();

    EXPECT_EQ(coordinator->reconcileOnLaunch(), Outcome::stuck(DaemonError::stateUnreadable));
    EXPECT_EQ(contentsOf(support / "session.json"), "{\"schemaVersion\":9}");
    // Unlike the orphaned block above, this one may belong to the session that cannot be read, so
    // it stays. The filter likewise gets an unknown state rather than a claim that nothing is
    // blocked.
    EXPECT_EQ(hosts(), hostsBefore);
    EXPECT_EQ(events.take(), Lines{"rules changed"});
    EXPECT_EQ(coordinator->filterRules().state, FilterRuleSet::State::unknown);

    // Tried again at every tick, and left alone while it stays unreadable.
    EXPECT_EQ(tickAfter(15), Outcome::stuck(DaemonError::stateUnreadable));
    EXPECT_EQ(coordinator->verify(), Outcome::stuck(DaemonError::stateUnreadable));
    EXPECT_EQ(contentsOf(support / "session.json"), "{\"schemaVersion\":9}");
    EXPECT_EQ(events.take(), Lines{});
}

// The session file's write fails once at launch (a full disk refusing the chown of its temporary file).
TEST_F(CoordinatorTick, AFailedLaunchIsMadeAgainSoTheStoredSessionStillEndsAtItsTime) {
    enum class Next { tick, start };
    struct Case {
        const char* name;
        double after;
        bool savesKeepFailing;
        Next next;
    };
    // The session lasts 60 s, so 15 s later it must resume and 60 s later it must be over. The
    // second case works although saves still fail, because an ending tick has nothing to save.
    const Case cases[] = {
        {"the next tick resumes the session", 15, false, Next::tick},
        {"its end lifts the block while saves still fail", 60, true, Next::tick},
        {"a start after its end is admitted", 60, false, Next::start},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        writeFile(hostsPath, std::string(kBaseHosts));
        const SessionState session = startPlain(60);
        restartDaemon();
        store.refusesSaves = true;
        EXPECT_EQ(coordinator->reconcileOnLaunch(), Outcome::stuck(DaemonError::hostsWriteFailed));
        EXPECT_TRUE(coordinator->isStuck());
        // A failed launch leaves the block in place: being stuck never lifts it early.
        EXPECT_EQ(hosts(), hostsWithBlock(session.id, kNames));

        store.refusesSaves = c.savesKeepFailing;
        clock.advance(c.after);
        if (c.next == Next::start) {
            // No tick runs before this start, so start has to repeat the launch itself, find the
            // stored session used up and end it before it admits the new one.
            const auto started = coordinator->start({"example.org"}, 600, std::nullopt, {});
            ASSERT_TRUE(started) << describe(started.error());
            EXPECT_NE(started->id, session.id);
            EXPECT_EQ(storedSession()->id, started->id);
        } else if (c.after < 60) {
            // Calls tick directly because the clock was already advanced for all the cases above.
            const auto resumed = coordinator->tick();
            ASSERT_EQ(resumed.kind, Kind::running);
            EXPECT_EQ(resumed.state->consumed, 15);
            EXPECT_EQ(hosts(), hostsWithBlock(session.id, kNames));
        } else {
            EXPECT_EQ(coordinator->tick().kind, Kind::ended);
            EXPECT_EQ(hosts(), kBaseHosts);
            EXPECT_EQ(coordinator->current(), std::nullopt);
        }
        EXPECT_FALSE(coordinator->isStuck());
        // Clears the way for the next case: saves work again, and an hour is enough to finish the
        // 60 s or the 600 s session.
        store.refusesSaves = false;
        clock.advance(3'600);
        coordinator->tick();
    }
}

TEST_F(CoordinatorTick, ALaunchReloadsTheCutForWhereTheSessionStands) {
    packetFilter.table = {"192.0.2.20"};
    const SessionState session = startPlain(3'600, BreakPattern::shortBreaks);

    // On the break: no phase to load yet, and the names are looked up at once.
    tickAfter(1'505);
    restartDaemon();
    events.clear();
    clock.advance(5);
    // 1,505 + 5 = 1,510, still on the break. The hosts block was already down to its markers, so
    // the launch flushes nothing.
    EXPECT_TRUE(coordinator->reconcileOnLaunch().state->isOnBreak());
    EXPECT_EQ(events.take(), (Lines{"rules changed", "pf uncut keep", kLookUp}));

    // 30 s after the break ended: holding, for the addresses the anchor's table kept, with states left alone.
    tickAfter(320);
    restartDaemon();
    events.clear();
    // 1,510 + 320 = 1,830. The launch works out the phase from the session time, so it loads
    // holding directly and does not go back to closing, which would kill connections again.
    EXPECT_EQ(coordinator->reconcileOnLaunch().state->consumed, 1'830);
    EXPECT_EQ(events.take(), (Lines{"rules changed", "pf table", "pf cut holding 192.0.2.20 keep"}));
    // The next tick goes on from the phase the launch loaded.
    tickAfter(15);
    EXPECT_EQ(events.take(), Lines{});
    (void)session;
}

} // namespace
} // namespace mirelund::daemon::testing
