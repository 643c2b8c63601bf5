/*
 * Decides whether the background component may be removed, from its registration, the daemon's
 * health, any session, the state of an update handover and the hosts file. The verdict tests pass
 * all of these in as one reading and expect either an allowed kind of removal or a refusal with
 * its reason. The assess tests go a layer higher: there the handover comes from a session monitor
 * that remembers when it began, so the order and times of the calls matter. Refusals are also
 * checked as the sentences a user reads. Times are passed in as fixed values, so no result depends
 * on the real clock.
 */
#include "AppFeature/Removal/RemovalGuard.h"
#include "DaemonClient/SessionMonitor.h"
#include "MirelundCore/Calendar/Calendar.h"

#include <gtest/gtest.h>

#include <cmath>

namespace mirelund::app {
namespace {

using GuardRegistration = DaemonInstallationStatus::Kind;
using GuardRefusal = RemovalRefusal::Case;

// Lies 20 seconds past a whole minute, counted in seconds from the reference date (800,000,000 =
// 60 x 13,333,333 + 20). Ends derived from it therefore show whether the rounding up to a minute
// happens.
const Date kGuardNow{800'000'000};

// The defaults describe a healthy daemon without a session. The build is what tells an older
// daemon from the application's own: the assess tests give the application build "7", so "6"
// stands for a daemon from another build.
[[nodiscard]] DaemonHealth guardAnswer(std::optional<std::string> build, bool session = false, bool manages = true) {
    return DaemonHealth{
        .version = "1.0", .build = std::move(build), .hasActiveSession = session, .canManageBlock = manages};
}

// What is left of the session is total minus consumed, counted from lastTick and not from the
// present. Some cases consume more than the total on purpose.
[[nodiscard]] SessionState guardSession(double total, double consumed, Date lastTick) {
    SessionState session;
    session.totalDuration = total;
    session.consumed = consumed;
    session.lastTick.wallClock = lastTick;
    return session;
}

// Fills in a path only for a bundle outside the Applications folder, where the refusal has to
// repeat it.
[[nodiscard]] RemovalReading guardReading(GuardRegistration registration, DaemonHealthState health,
                                          DaemonHandover handover, HostsBlock hosts,
                                          std::optional<SessionState> session = std::nullopt) {
    return {{registration, registration == GuardRegistration::appNotInApplicationsFolder ? "/home/a/Mirelund.app" : ""},
            std::move(health),
            std::move(session),
            handover,
            hosts};
}

// The cases pin the order of the checks as well as their results, by giving several reasons at
// once and expecting the first. The bundle's place comes before all else. Without a registered or
// approved component only the hosts file decides, whatever the daemon or session says. With an
// enabled component that answers, a session outranks an unfinished update, and a daemon that can't
// manage its block is named before the block itself.
TEST(RemovalGuardVerdict, JudgesEveryRegistrationHealthSessionHandoverAndHostsFile) {
    const auto ours = DaemonHealthState::ok(guardAnswer("7"));
    // Has 3500 seconds left at kGuardNow, so it ends at 800,003,500. That is 40 seconds into a
    // minute, and rounding up adds 20, which gives the 800,003,520 expected in the case where a
    // session comes before the update.
    const auto running = guardSession(3600, 100, kGuardNow);
    const auto allowed = [](RemovalKind kind) { return RemovalVerdict::allowed(kind); };
    const auto refused = [](RemovalRefusal refusal) { return RemovalVerdict::refused(std::move(refusal)); };
    const auto of = [](GuardRefusal is) { return RemovalRefusal::of(is); };
    struct Case {
        const char* name;
        RemovalReading reading;
        RemovalVerdict verdict;
    };
    // With a silent daemon, the same block leads to different refusals depending on the cause of
    // the silence: not allowed, restart needed or not responding. A session counts when either
    // source knows of it, the health answer or the session read. If the read failed, or the
    // computed end has already passed, the refusal stands but names no time. An older build blocks
    // removal only while the handover is finishing; after that its answer is as good as the
    // application's own.
    const Case cases[] = {
        {"outside Applications, with a block, a session and no hosts file",
         guardReading(GuardRegistration::appNotInApplicationsFolder, ours, DaemonHandover::inStep,
                      HostsBlock::unreadable, running),
         refused(RemovalRefusal::notInApplications("/home/a/Mirelund.app"))},
        {"nothing registered, no block",
         guardReading(GuardRegistration::notRegistered, {}, DaemonHandover::unknown, HostsBlock::absent),
         allowed(RemovalKind::nothingRegistered())},
        {"nothing registered, a block",
         guardReading(GuardRegistration::notRegistered, {}, DaemonHandover::unknown, HostsBlock::present),
         refused(of(GuardRefusal::strandedBlock))},
        {"nothing registered, hosts unreadable",
         guardReading(GuardRegistration::notRegistered, {}, DaemonHandover::unknown, HostsBlock::unreadable),
         refused(of(GuardRefusal::hostsUnreadable))},
        {"no units in the bundle, no block",
         guardReading(GuardRegistration::plistNotFound, {}, DaemonHandover::unknown, HostsBlock::absent),
         allowed(RemovalKind::nothingRegistered())},
        {"no units in the bundle, a block",
         guardReading(GuardRegistration::plistNotFound, {}, DaemonHandover::unknown, HostsBlock::present),
         refused(of(GuardRefusal::strandedBlock))},
        {"awaiting approval, whatever the daemon says",
         guardReading(GuardRegistration::requiresApproval, DaemonHealthState::ok(guardAnswer("6", true)),
                      DaemonHandover::finishing, HostsBlock::absent, running),
         allowed(RemovalKind::daemonSilent(DaemonSilence::notAllowed))},
        {"awaiting approval, a block",
         guardReading(GuardRegistration::requiresApproval, {}, DaemonHandover::unknown, HostsBlock::present),
         refused(RemovalRefusal::blockInPlace(DaemonSilence::notAllowed))},
        {"awaiting approval, hosts unreadable",
         guardReading(GuardRegistration::requiresApproval, {}, DaemonHandover::unknown, HostsBlock::unreadable),
         refused(of(GuardRefusal::hostsUnreadable))},
        {"enabled, unreachable while an update finishes",
         guardReading(GuardRegistration::enabled, DaemonHealthState::unreachable("gone"), DaemonHandover::finishing,
                      HostsBlock::absent),
         refused(of(GuardRefusal::updateFinishing))},
        {"enabled, refused past the grace, no block",
         guardReading(GuardRegistration::enabled, DaemonHealthState::refused(), DaemonHandover::restartNeeded,
                      HostsBlock::absent),
         allowed(RemovalKind::daemonSilent(DaemonSilence::restartNeeded))},
        {"enabled, refused past the grace, a block",
         guardReading(GuardRegistration::enabled, DaemonHealthState::refused(), DaemonHandover::restartNeeded,
                      HostsBlock::present),
         refused(RemovalRefusal::blockInPlace(DaemonSilence::restartNeeded))},
        {"enabled, unreachable, a session read but not consulted",
         guardReading(GuardRegistration::enabled, DaemonHealthState::unreachable("gone"), DaemonHandover::unknown,
                      HostsBlock::absent, running),
         allowed(RemovalKind::daemonSilent(DaemonSilence::notResponding))},
        {"enabled, unreachable, a block",
         guardReading(GuardRegistration::enabled, DaemonHealthState::unreachable("gone"), DaemonHandover::unknown,
                      HostsBlock::present),
         refused(RemovalRefusal::blockInPlace(DaemonSilence::notResponding))},
        {"enabled, nothing asked, hosts unreadable",
         guardReading(GuardRegistration::enabled, {}, DaemonHandover::unknown, HostsBlock::unreadable),
         refused(of(GuardRefusal::hostsUnreadable))},
        {"the daemon answers, all clear",
         guardReading(GuardRegistration::enabled, ours, DaemonHandover::inStep, HostsBlock::absent),
         allowed(RemovalKind::daemonAnswers())},
        {"the daemon answers, a block no session accounts for",
         guardReading(GuardRegistration::enabled, ours, DaemonHandover::inStep, HostsBlock::present),
         refused(of(GuardRefusal::orphanBlock))},
        {"the daemon can't manage its block, even with a block",
         guardReading(GuardRegistration::enabled, DaemonHealthState::ok(guardAnswer("7", false, false)),
                      DaemonHandover::inStep, HostsBlock::present),
         refused(of(GuardRefusal::cannotManageBlock))},
        {"the daemon answers, hosts unreadable",
         guardReading(GuardRegistration::enabled, ours, DaemonHandover::inStep, HostsBlock::unreadable),
         refused(of(GuardRefusal::hostsUnreadable))},
        {"a reported session whose read failed",
         guardReading(GuardRegistration::enabled, DaemonHealthState::ok(guardAnswer("7", true)), DaemonHandover::inStep,
                      HostsBlock::absent),
         refused(RemovalRefusal::sessionRunning(std::nullopt))},
        {"a session comes before the update's finish",
         guardReading(GuardRegistration::enabled, DaemonHealthState::ok(guardAnswer("6", true)),
                      DaemonHandover::finishing, HostsBlock::present, running),
         refused(RemovalRefusal::sessionRunning(Date{800'003'520}))},
        {"a session read while the daemon says none",
         guardReading(GuardRegistration::enabled, ours, DaemonHandover::inStep, HostsBlock::absent,
                      guardSession(60, 100, kGuardNow - 30)),
         refused(RemovalRefusal::sessionRunning(std::nullopt))},
        {"another build without a session, within the grace",
         guardReading(GuardRegistration::enabled, DaemonHealthState::ok(guardAnswer("6")), DaemonHandover::finishing,
                      HostsBlock::absent),
         refused(of(GuardRefusal::updateFinishing))},
        {"another build without a session, past the grace",
         guardReading(GuardRegistration::enabled, DaemonHealthState::ok(guardAnswer("6")),
                      DaemonHandover::restartNeeded, HostsBlock::absent),
         allowed(RemovalKind::daemonAnswers())},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto verdict = RemovalGuard::verdict(c.reading, kGuardNow);
        EXPECT_EQ(verdict, c.verdict);
        // A verdict has a kind exactly when it is allowed, so callers can use kind() to tell the
        // two apart.
        EXPECT_EQ(verdict.kind().has_value(), c.verdict.isAllowed());
    }
    EXPECT_EQ(RemovalVerdict::allowed(RemovalKind::daemonSilent(DaemonSilence::notAllowed)).kind(),
              RemovalKind::daemonSilent(DaemonSilence::notAllowed));
}

TEST(RemovalGuardVerdict, ExpectsASessionToEndAtItsLastTickPlusWhatIsLeftRoundedUp) {
    const Date tick = kGuardNow - 50; // the last reading, by the wall clock
    // The daemon reports a session here, so the refusal is certain and only its end time varies.
    const auto reading = [&](SessionState session) {
        return guardReading(GuardRegistration::enabled, DaemonHealthState::ok(guardAnswer("7", true)),
                            DaemonHandover::inStep, HostsBlock::absent, std::move(session));
    };
    // 25 minutes left from a reading at :10 seconds ends at :10 and shows as the next whole minute.
    const Date atTen = Date{std::floor(tick.sinceReferenceDate / 60) * 60 + 10};
    // atTen is 799,999,930, and 1500 seconds later is 800,001,430, which is 10 seconds into a
    // minute. The missing 50 seconds bring it to 800,001,480, the next whole minute.
    EXPECT_EQ(RemovalGuard::verdict(reading(guardSession(3000, 1500, atTen)), kGuardNow),
              RemovalVerdict::refused(RemovalRefusal::sessionRunning(atTen + 1500 + 50)));
    // With nothing left the session ends at its tick, 799,999,950, which rounds up to 799,999,980.
    // That is still 20 seconds before kGuardNow, so no end is named.
    EXPECT_EQ(RemovalGuard::verdict(reading(guardSession(60, 90, tick)), kGuardNow),
              RemovalVerdict::refused(RemovalRefusal::sessionRunning(std::nullopt)))
        << "more consumed than its total counts as nothing left, which lies in the past";
}

// The sentence takes its time zone from the calendar and its clock style from the locale. With
// Berlin and en_GB the end reads 14:26, on the 24-hour clock.
TEST(RemovalRefusalSentence, SaysEachRefusalAsOneSentenceWithTheEndInTheLocalesShortTime) {
    const auto calendar = Calendar::inZone("Europe/Berlin").value();
    // 2026-03-02 14:26:00 in Berlin (UTC+1).
    const Date end = Date::fromUnixSeconds(1'772'457'960);
    // The three blockInPlace rows share a beginning but give different advice, because the way out
    // depends on why the daemon is silent: allow it, or restart to finish the update, or restart
    // and then ask for support.
    const struct {
        RemovalRefusal refusal;
        const char* sentence;
    } cases[] = {
        {RemovalRefusal::notInApplications("/tmp/x"), "Open Mirelund from your Applications folder, then try again."},
        {RemovalRefusal::sessionRunning(std::nullopt), "A session is running. Try again after it ends."},
        {RemovalRefusal::sessionRunning(end), "A session is running until about 14:26. Try again after it ends."},
        {RemovalRefusal::blockInPlace(DaemonSilence::notAllowed),
         "A block is in place, and Mirelund's background component isn't allowed to run. Allow it in System Settings "
         "\u2192 General \u2192 Login Items & Extensions, and it clears the block when the session's time is up. Then "
         "try "
         "again."},
        {RemovalRefusal::blockInPlace(DaemonSilence::restartNeeded),
         "A block is in place, and the background component from before the update is still running. Restart your Mac "
         "to finish updating, and the block clears when the session's time is up. Then try again."},
        {RemovalRefusal::blockInPlace(DaemonSilence::notResponding),
         "A block is in place, and Mirelund's background component isn't responding. Restart your Mac, then try again. "
         "If it still doesn't respond, write to support."},
        {RemovalRefusal::of(GuardRefusal::updateFinishing), "An update is finishing. Try again in a minute."},
        {RemovalRefusal::of(GuardRefusal::hostsUnreadable),
         "Mirelund couldn't read /etc/hosts to check whether a block is in place, so it won't remove anything. Try "
         "again, and if this keeps happening, write to support."},
        {RemovalRefusal::of(GuardRefusal::strandedBlock),
         "A block is in place, and there's no background component to clear it. Set the component up again, and it "
         "clears the block once the session's time is up. Then try again."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sentence);
        EXPECT_EQ(c.refusal.sentence(calendar, "en_GB"), c.sentence);
    }
}

// Keeps one monitor across calls, so a mark set by one assessment is still there for the next. A
// fresh world for each call would start the grace again every time.
struct GuardMonitorWorld {
    std::shared_ptr<SessionMonitor> monitor =
        std::make_shared<SessionMonitor>(DaemonSessionClient::preview(), SessionDoorbellClient::test());

    // Always passes an enabled component and no session that was read. A session can therefore
    // show up only through the health answer, and its refusal has no end time. "7" is the
    // application's build.
    [[nodiscard]] RemovalVerdict assess(DaemonHealthState health, HostsBlock hosts, Date at) {
        return RemovalGuard::assess({{GuardRegistration::enabled, ""}, std::move(health), std::nullopt, hosts},
                                    *monitor, "7", at);
    }
};

// One continuous story on one monitor, with times that only move forward or stand still. Each step
// depends on the mark left by those before it, so the calls can't be reordered or taken out
// singly.
TEST(RemovalGuardAssess, MarksTheHandoverAndRefusesUntilItsGraceHasPassed) {
    GuardMonitorWorld world;
    const auto other = DaemonHealthState::ok(guardAnswer("6"));
    // The first answer from another build sets the mark at the time passed in, and removal has to
    // wait while the update may still be finishing.
    EXPECT_EQ(world.assess(other, HostsBlock::absent, kGuardNow),
              RemovalVerdict::refused(RemovalRefusal::of(GuardRefusal::updateFinishing)));
    EXPECT_EQ(world.monitor->handoverDueSince(), kGuardNow);
    EXPECT_EQ(world.assess(DaemonHealthState::unreachable("gone"), HostsBlock::absent, kGuardNow + 30),
              RemovalVerdict::refused(RemovalRefusal::of(GuardRefusal::updateFinishing)))
        << "unreachable within the grace of the mark";
    // The grace is over 60 seconds after the mark. The older daemon still answers and has no
    // session, so it can be removed.
    EXPECT_EQ(world.assess(other, HostsBlock::absent, kGuardNow + 60),
              RemovalVerdict::allowed(RemovalKind::daemonAnswers()));
    EXPECT_EQ(world.monitor->handoverDueSince(), kGuardNow) << "a later answer keeps the first mark";
    EXPECT_EQ(world.assess(DaemonHealthState::ok(guardAnswer("7")), HostsBlock::absent, kGuardNow + 61),
              RemovalVerdict::allowed(RemovalKind::daemonAnswers()));
    EXPECT_EQ(world.monitor->handoverDueSince(), std::nullopt) << "the application's build clears the mark";

    // The mark was cleared at +61, so this refused connection begins a new grace at +100. The
    // block isn't mentioned yet: during the grace the update is the only reason given.
    EXPECT_EQ(world.assess(DaemonHealthState::refused(), HostsBlock::present, kGuardNow + 100),
              RemovalVerdict::refused(RemovalRefusal::of(GuardRefusal::updateFinishing)));
    // 60 seconds after the second mark the refusal changes to the block, with a restart as the way
    // out.
    EXPECT_EQ(world.assess(DaemonHealthState::refused(), HostsBlock::present, kGuardNow + 160),
              RemovalVerdict::refused(RemovalRefusal::blockInPlace(DaemonSilence::restartNeeded)));
    // The same moment without a block: nothing would be left behind, so the silent daemon may be
    // removed.
    EXPECT_EQ(world.assess(DaemonHealthState::refused(), HostsBlock::absent, kGuardNow + 160),
              RemovalVerdict::allowed(RemovalKind::daemonSilent(DaemonSilence::restartNeeded)));
    // Another build again, but with a session. The session gives the reason, and the mark goes
    // with it, so a new grace could start only from a later answer.
    EXPECT_EQ(world.assess(DaemonHealthState::ok(guardAnswer("6", true)), HostsBlock::absent, kGuardNow + 170),
              RemovalVerdict::refused(RemovalRefusal::sessionRunning(std::nullopt)));
    EXPECT_EQ(world.monitor->handoverDueSince(), std::nullopt) << "an answer with a session clears the mark";
    // With no mark, an unreachable daemon counts as not responding instead of finishing an update.
    // At +30 the same health was refused, because the mark from the start was still in place.
    EXPECT_EQ(world.assess(DaemonHealthState::unreachable("gone"), HostsBlock::absent, kGuardNow + 200),
              RemovalVerdict::allowed(RemovalKind::daemonSilent(DaemonSilence::notResponding)));
    EXPECT_EQ(world.monitor->handoverDueSince(), std::nullopt) << "an unreachable daemon leaves the mark alone";
}

} // namespace
} // namespace mirelund::app
