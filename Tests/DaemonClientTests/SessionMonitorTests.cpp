/*
 * Drives the session monitor through its reads, run loop, follow-up looks and doorbell listening,
 * on a virtual clock. A test queues daemon answers, starts work through refresh() or a TaskProbe
 * and then advances the clock; the monitor takes the answers through a fake daemon client that
 * counts reads, and the notices it posts land in a list of effects. Answers have to be queued
 * before the clock reaches the read meant to take them, because an empty queue answers with no
 * session, which the monitor can take for a session's end. Loops started with run() are cancelled
 * and drained before the case or test finishes.
 */
#include "DaemonClient/SessionMonitor.h"
#include "Platform/Runtime/AsyncStream.h"
#include "Platform/Runtime/OneShot.h"
#include "Platform/Testing/ManualClock.h"
#include "Platform/Testing/TaskProbe.h"

#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

namespace mirelund::app {
namespace {
namespace monitor_tests {

using namespace std::chrono_literals;
using platform::testing::ManualClock;
using platform::testing::TaskProbe;
using Answer = DaemonResult<std::optional<SessionState>>;
using Effects = std::vector<std::string>;

const Uuid kSessionID = *Uuid::parse("E621E1F8-C36C-495A-93FC-0C247A3E6E5F");
const Uuid kOtherID = *Uuid::parse("0A6B2C5E-1F3D-4E8A-9B7C-2D4E6F8A0B1C");
constexpr Date kStart{819'115'200};
// Seconds the machine has already been up when a test starts: the continuous clock begins at
// 10,000 and the boot time lies 10,000 s before kStart.
constexpr double kUp = 10'000;

// Wall and continuous clocks moving with the virtual clock's boot clock, so through its suspensions too, in boot
// "BOOT-A".
class VirtualTime final : public TimeSource {
public:
    explicit VirtualTime(const ManualClock& clock) : clock_(clock) {}
    [[nodiscard]] Date wallClock() const override { return kStart + elapsed(); }
    [[nodiscard]] Date bootTime() const override { return kStart - kUp; }
    [[nodiscard]] std::string bootID() const override { return "BOOT-A"; }
    [[nodiscard]] double continuous() const override { return kUp + elapsed(); }

private:
    [[nodiscard]] double elapsed() const { return std::chrono::duration<double>(clock_.bootClock()).count(); }
    // Held by reference, so the clock has to outlive this object; in the fixture it is declared
    // first and destroyed last.
    const ManualClock& clock_;
};

// A session as the daemon reports it, ticked `tickedAgo` seconds before the read in boot `boot`.
[[nodiscard]] SessionState session(double total, double consumed, std::vector<BreakWindow> breaks = {},
                                   std::string boot = "BOOT-A", double tickContinuous = kUp, Uuid id = kSessionID) {
    // With the default boot and tick, the session was ticked at the very start of the test, so any
    // time the clock has moved since counts as consumed. Tests that want counting to begin at the
    // read pass "BOOT-B" instead.
    SessionState state;
    state.id = id;
    state.domains = {"example.com"};
    state.totalDuration = total;
    state.consumed = consumed;
    state.breaks = std::move(breaks);
    state.lastTick.bootID = std::move(boot);
    state.lastTick.continuous = tickContinuous;
    return state;
}

[[nodiscard]] Answer failing(DaemonConnectionError::Kind kind) { return std::unexpected(DaemonConnectionError{kind}); }

boost::asio::awaitable<Answer> answering(Answer answer) { co_return answer; }

// The monitor on a virtual clock, against a daemon that gives the queued answers in turn (no session once they
// run out), with every effect on its surroundings written down.
class MonitorWorld : public ::testing::Test {
protected:
    // The order of these members matters: the queue, time and alarms are made from the clock, and
    // the monitor's settings use all of them, so the monitor comes last.
    ManualClock clock;
    std::unique_ptr<platform::SerialQueue> queue = clock.makeQueue("main");
    platform::TaskQueue main{*queue};
    std::shared_ptr<VirtualTime> time = std::make_shared<VirtualTime>(clock);
    std::shared_ptr<platform::Alarms> alarms = clock.makeAlarms(*queue);
    std::deque<Answer> answers;
    // Counts calls to the daemon, failed ones included, which is how the tests tell that a look
    // took place.
    int reads = 0;
    Effects effects;
    bool enabled = true;
    HostsRegionState hosts = HostsRegionState::blocking;
    bool notifiesEnds = true;
    bool notifiesBreaks = true;
    // Stands for a stored setting; empty means it was never written, which differs from a stored
    // false.
    std::optional<bool> seen;
    std::optional<std::string> firstEnd;
    // Empty until the monitor subscribes to the doorbell, so a test must let listen() run before
    // it rings.
    std::optional<platform::StreamFeed<SessionDoorbellClient::Ring>> ring;

    std::shared_ptr<SessionMonitor> monitor = std::make_shared<SessionMonitor>(SessionMonitor::Settings{
        .daemon = daemon(),
        .doorbell = {[this] {
            auto ends = platform::makeStream<SessionDoorbellClient::Ring>(1);
            // Keeps the sending end for the test while the monitor gets the stream; a later
            // subscription would replace the feed held here.
            ring.emplace(ends.feed);
            return std::move(ends.stream);
        }},
        .timeSource = time,
        .now = [this] { return time->wallClock(); },
        .sleep = [this](platform::Duration delay) { return alarms->sleep(delay); },
        .sleepForLook = [this](platform::Duration delay) { return alarms->sleep(delay); },
        .surroundings = surroundings(),
    });

    [[nodiscard]] DaemonSessionClient daemon() {
        DaemonSessionClient client = DaemonSessionClient::test([](std::string_view) {});
        client.currentSession = [this] {
            ++reads;
            // An optional without a value is a successful answer that says no session is running,
            // not a failure.
            Answer answer = std::optional<SessionState>();
            if (!answers.empty()) {
                answer = answers.front();
                answers.pop_front();
            }
            return answering(answer);
        };
        return client;
    }

    [[nodiscard]] SessionMonitorSurroundings surroundings() {
        return {
            .componentEnabled = [this] { return enabled; },
            .hostsState = [this] { return hosts; },
            .dueBreak =
                [](const SessionState& s, double consumed, const std::set<std::string>& posted, Date now) {
                    for (const auto& w : s.breaks) {
                        const auto id = "break." + std::to_string(static_cast<int>(w.start));
                        // The window includes its start and excludes its end: a break of 300 s at
                        // 1500 is due from 1500 up to, but not at, 1800. An id already in the
                        // posted set is passed over, so a later window can still be found.
                        if (w.start <= consumed && consumed < w.start + w.length && !posted.contains(id))
                            return std::optional(
                                BreakNotification{id, "Break", std::to_string(now.sinceReferenceDate)});
                    }
                    return std::optional<BreakNotification>();
                },
            .endNotice = [](const SessionState& ended, double overdue) -> std::optional<SessionEndNotification> {
                // The limit itself still gives a notice: 120 s overdue is announced, 121 s is not.
                if (overdue > 120) return std::nullopt;
                return SessionEndNotification{"session-end." + ended.id.text(), "Session over", ""};
            },
            .postBreak = [this](BreakNotification n) -> boost::asio::awaitable<void> {
                effects.push_back("posted " + n.id);
                co_return;
            },
            .postSessionEnd = [this](SessionEndNotification n) -> boost::asio::awaitable<void> {
                effects.push_back("posted " + n.id);
                co_return;
            },
            .notifiesWhenSessionEnds = [this] { return notifiesEnds; },
            .notifiesOnBreaks = [this] { return notifiesBreaks; },
            .hasSeenBlock = [this] { return seen; },
            .setHasSeenBlock = [this](bool value) { seen = value; },
            .firstBlockEnd = [this] { return firstEnd; },
            .setFirstBlockEnd = [this](std::string value) { firstEnd = std::move(value); },
        };
    }

    // Runs one read to completion without moving time. If the probe has no value, a default
    // SessionRead comes back, which is also what the tests expect of a failed read.
    SessionRead refresh() {
        TaskProbe<SessionRead> probe(main, monitor->refresh());
        clock.runReady();
        EXPECT_TRUE(probe.ended());
        return probe.value() ? *probe.value() : SessionRead{};
    }

    // Each follow-up look, as the seconds from now at which it reads.
    [[nodiscard]] std::vector<double> readsWithin(double seconds) {
        std::vector<double> at;
        const auto from = clock.now();
        // Moves in steps of one second so that a read can be placed in time; two reads within the
        // same second would be listed as one.
        for (int second = 1; second <= seconds; ++second) {
            const int before = reads;
            clock.advance(1s);
            if (reads != before) at.push_back(std::chrono::duration<double>(clock.now() - from).count());
        }
        return at;
    }
};

TEST_F(MonitorWorld, ReckonsFromTheTimeSourceInTheTicksBootElseFromTheRead) {
    const struct {
        const char* name;
        std::string boot;
        double tickedAgo; // by the continuous clock, at the read
        double consumed;
        double remaining; // at the read
    } cases[] = {
        {"same boot: the tick's age counts", "BOOT-A", 30, 130, 470},
        {"another boot: counted from the read", "BOOT-B", 30, 100, 500},
        {"no boot identifier: counted from the read", "", 30, 100, 500},
        {"a tick ahead of the time source counts as none", "BOOT-A", -500, 100, 500},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The tick is set relative to the present continuous time, because the clock keeps its
        // position from one case to the next. In the first case the tick is 30 s old, so 100
        // consumed becomes 130 and 470 of 600 remain.
        answers = {session(600, 100, {}, c.boot, time->continuous() - c.tickedAgo)};
        ASSERT_EQ(refresh().kind, SessionRead::Kind::running);
        ASSERT_TRUE(monitor->remaining() && monitor->consumed() && monitor->phase());
        EXPECT_DOUBLE_EQ(*monitor->consumed(), c.consumed);
        EXPECT_DOUBLE_EQ(*monitor->remaining(), c.remaining);
        EXPECT_EQ(monitor->phase(), SessionPhase::blocking(600));

        TaskProbe<void> loop(main, monitor->run());
        clock.advance(10s);
        // In the last case the tick lies 500 s ahead at the read and still 490 s ahead ten seconds
        // later, so nothing is added to the consumed time.
        const double moved = c.tickedAgo < 0 ? 0 : 10; // a tick still ahead of the time source counts as none
        EXPECT_DOUBLE_EQ(*monitor->consumed(), c.consumed + moved);
        EXPECT_DOUBLE_EQ(*monitor->remaining(), c.remaining - moved);
        // Ends this case's loop before the next case starts its own, so that two loops never run
        // on the one monitor.
        loop.cancel();
        clock.runReady();
    }
    // The daemon may report more consumed than the total: 700 of 600 is held at 600, with 0
    // remaining rather than -100.
    answers = {session(600, 700, {}, "BOOT-B")};
    ASSERT_EQ(refresh().kind, SessionRead::Kind::running);
    EXPECT_EQ(monitor->remaining(), 0.0) << "consumed past the total";
    EXPECT_EQ(monitor->consumed(), 600.0);
}

TEST_F(MonitorWorld, ReadsOnlyOnceTheTimeHasRunOutAndAnnouncesTheEndOnce) {
    // Marks a guided first block as under way, so the test can see that it turns to "ended"
    // together with the announced end and not before.
    firstEnd = "waiting";
    // The other boot makes the time count from this read, so the three seconds run out three
    // seconds from now.
    answers = {session(3, 0, {}, "BOOT-B")};
    ASSERT_EQ(refresh().kind, SessionRead::Kind::running);
    EXPECT_EQ(seen, true);
    TaskProbe<void> loop(main, monitor->run());
    clock.runReady();
    clock.advance(2s);
    EXPECT_EQ(reads, 1) << "passes make no daemon call while time is left";

    // Two answers with all the time consumed keep the session alive for two more passes; the pass
    // after them finds the queue empty and so learns of the end.
    answers = {session(3, 3, {}, "BOOT-B"), session(3, 3, {}, "BOOT-B")}; // the daemon has not ended it yet
    clock.advance(1s);
    EXPECT_EQ(reads, 2) << "the pass that finds no time left reads";
    clock.advance(1s);
    EXPECT_EQ(reads, 3) << "and so does every pass until the daemon reports no session";
    EXPECT_EQ(effects, Effects{});
    EXPECT_EQ(firstEnd, "waiting");

    clock.advance(1s); // no more answers: no session
    EXPECT_EQ(reads, 4);
    EXPECT_EQ(effects, Effects{"posted session-end." + kSessionID.text()});
    EXPECT_EQ(firstEnd, "ended");
    EXPECT_EQ(monitor->session(), std::nullopt);
    EXPECT_EQ(monitor->menuBarText(), std::nullopt);
    clock.advance(20s);
    EXPECT_EQ(reads, 4) << "with no session the loop asks nothing";
    loop.cancel();
    clock.runReady();
    EXPECT_TRUE(loop.ended());

    // A new id matters here: the first session's end was already posted, so reusing its id would
    // hide a wrongly posted notice.
    answers = {session(600, 0, {}, "BOOT-B", kUp, kOtherID)};
    ASSERT_EQ(refresh().kind, SessionRead::Kind::running);
    // Adopting nothing drops the session before the next read, so that read has no running session
    // whose end it could announce.
    monitor->adopt(std::nullopt);
    EXPECT_EQ(monitor->session(), std::nullopt);
    ASSERT_EQ(refresh().kind, SessionRead::Kind::none);
    EXPECT_EQ(effects, Effects{"posted session-end." + kSessionID.text()})
        << "an adoption without a session forgets it silently";
}

TEST_F(MonitorWorld, OneSessionsEndIsPostedOnceWhateverReadsFindIt) {
    // The second round brings the same id back as running and ends it again; the posted end is
    // remembered by session, so the effects still hold a single entry.
    for (int round = 0; round < 2; ++round) {
        answers = {session(600, 0, {}, "BOOT-B")};
        ASSERT_EQ(refresh().kind, SessionRead::Kind::running);
        ASSERT_EQ(refresh().kind, SessionRead::Kind::none);
    }
    EXPECT_EQ(effects, Effects{"posted session-end." + kSessionID.text()});
}

TEST_F(MonitorWorld, AnEndIsAnnouncedOnlyWhenItIsNewsAndTheNoticeIsOn) {
    const struct {
        const char* name;
        double noticedAfter; // seconds after the session ran out
        bool notifies;
        bool posted;
    } cases[] = {
        {"on time", 0, true, true},
        {"two minutes late", 120, true, true},
        {"later than that", 121, true, false},
        {"notice switched off", 0, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        effects.clear();
        notifiesEnds = c.notifies;
        // Each case needs an id of its own, since an end already posted for a session would not be
        // posted again and would spoil the later cases.
        const Uuid id = Uuid::random();
        answers = {session(60, 0, {}, "BOOT-B", 0, id)};
        ASSERT_EQ(refresh().kind, SessionRead::Kind::running);
        // Lets the 60 s session run out and go unnoticed for the rest: 60 + 120 leaves it exactly
        // 120 s overdue at the read, and 60 + 121 puts it past the notice's limit.
        clock.advance(
            std::chrono::duration_cast<platform::Duration>(std::chrono::duration<double>(60 + c.noticedAfter)));
        ASSERT_EQ(refresh().kind, SessionRead::Kind::none);
        EXPECT_EQ(effects.size(), c.posted ? 1U : 0U);
    }
}

// A reply that does not decode says nothing about the session: taking it for "no session" announced an end
// while the daemon still blocked, and closed the guided first block early.
TEST_F(MonitorWorld, AnUnreadableAnswerIsAFailedReadThatAnnouncesNothingAndLooksAgain) {
    firstEnd = "waiting";
    answers = {session(600, 0), failing(DaemonConnectionError::Kind::unreadableReply), session(600, 40)};
    ASSERT_EQ(refresh().kind, SessionRead::Kind::running);
    clock.advance(20s);
    // A failed read equals a default SessionRead, of kind unknown, which keeps it apart from the
    // kind none that ends a session.
    EXPECT_EQ(refresh(), SessionRead{});
    EXPECT_EQ(monitor->session(), std::nullopt);
    EXPECT_EQ(monitor->remaining(), std::nullopt);
    EXPECT_EQ(effects, Effects{});
    EXPECT_EQ(firstEnd, "waiting");
    EXPECT_EQ(readsWithin(40), std::vector<double>{30}) << "one look 30 s after the failure";
    // The stored session is the one the daemon sent, with 40 consumed; time reckoned since then
    // does not get written into it.
    EXPECT_EQ(monitor->session(), session(600, 40));
}

TEST_F(MonitorWorld, LooksAgainAfterFailuresOncePerRunWhileTheComponentIsEnabled) {
    const auto down = failing(DaemonConnectionError::Kind::notConnected);
    struct Step {
        const char* name;
        std::deque<Answer> answers;
        bool enabled;
        std::vector<double> looks;
    };
    // The steps run in order on one monitor and depend on what the earlier ones left behind: a
    // failure uses up the one look until a success, or a failure while the component is off, makes
    // another possible.
    const Step steps[] = {
        {"a failure while enabled: one look at 30 s, which fails too", {down, down}, true, {30}},
        {"that failed look plans no other", {}, true, {}},
        {"a failure while not enabled plans none and clears the mark", {down}, false, {}},
        {"so the next failure while enabled looks again", {down, session(600, 0)}, true, {30}},
        {"a success plans nothing", {}, true, {}},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.name);
        enabled = step.enabled;
        answers = step.answers;
        // A step without answers makes no read of its own and just watches for looks left over
        // from the step before.
        if (!answers.empty()) (void)refresh();
        EXPECT_EQ(readsWithin(100), step.looks);
    }
}

TEST_F(MonitorWorld, WhatFallsDueWhileTheMachineSleepsHappensAtTheWake) {
    answers = {failing(DaemonConnectionError::Kind::notConnected)};
    ASSERT_EQ(refresh().kind, SessionRead::Kind::unknown);
    clock.advance(10s);
    // The look is due 20 s into the suspension. It happens on waking, without the clock being
    // advanced any further.
    clock.suspend(10min);
    EXPECT_EQ(reads, 2) << "the look 30 s after the failure";

    // The tick has to carry the present continuous time; the default would be 610 s old by now and
    // use up the remaining 300 s at once.
    answers = {session(600, 300, {}, "BOOT-A", time->continuous())};
    ASSERT_EQ(refresh().kind, SessionRead::Kind::running);
    TaskProbe<void> loop(main, monitor->run());
    clock.runReady();
    clock.suspend(10min);
    // The third read was the refresh above. With 300 s left and 600 s asleep, the loop wakes to an
    // expired session and makes the fourth.
    EXPECT_EQ(reads, 4) << "the loop's pass finds the session's time run out and reads";
    loop.cancel();
    clock.runReady();
}

TEST_F(MonitorWorld, ARefusedReadMarksTheHandoverOnceAndLooksAtThirtyAndSixtySeconds) {
    const auto refused = failing(DaemonConnectionError::Kind::refused);
    answers = {session(600, 0), refused};
    ASSERT_EQ(refresh().kind, SessionRead::Kind::running);
    EXPECT_EQ(refresh(), SessionRead{});
    // No time passes between the refusal and this line, so the wall clock still shows the moment
    // the mark was set.
    const Date firstRefusal = time->wallClock();
    EXPECT_EQ(monitor->handoverDueSince(), firstRefusal);
    EXPECT_EQ(monitor->session(), std::nullopt);

    clock.advance(10s);
    answers = {refused, refused, refused};
    (void)refresh(); // refused again 10 s later: the mark stays; looks at due + 30 and due + 60
    EXPECT_EQ(monitor->handoverDueSince(), firstRefusal);
    // The looks are tied to the first refusal, now 10 s in the past, so 30 and 60 s after it are
    // 20 and 50 s from here.
    EXPECT_EQ(readsWithin(120), (std::vector<double>{20, 50})) << "then none";

    // Met again after both marks, having followed this handover: no more looks.
    answers = {refused, refused};
    (void)refresh();
    EXPECT_EQ(readsWithin(120), std::vector<double>{});

    // An answer from the expected build completes the handover and removes the mark.
    monitor->daemonReported(DaemonHealth{.build = "7"}, "7", [] { return Date{}; });
    EXPECT_EQ(monitor->handoverDueSince(), std::nullopt);
}

TEST_F(MonitorWorld, ARefusalFirstMetPastBothMarksGetsOneLastLook) {
    // Sets the mark without a read, so no looks have been made for this handover when the refresh
    // meets the refusal 100 s later, past both the 30 s and 60 s marks.
    monitor->daemonRefused([this] { return time->wallClock(); });
    clock.advance(100s);
    answers = {failing(DaemonConnectionError::Kind::refused), failing(DaemonConnectionError::Kind::refused)};
    (void)refresh();
    // The second queued refusal answers this look, and being refused again plans no further one.
    EXPECT_EQ(readsWithin(100), std::vector<double>{30});
}

TEST_F(MonitorWorld, HealthAnswersSetOrClearTheHandoverMark) {
    const struct {
        const char* name;
        DaemonHealth health;
        bool markedBefore;
        bool marked;
    } cases[] = {
        {"our build clears it", {.build = "7"}, true, false},
        {"another build running a session clears it", {.build = "6", .hasActiveSession = true}, true, false},
        {"another build without a session sets it", {.build = "6"}, false, true},
        {"no build without a session sets it", {}, false, true},
        {"a mark set earlier stays as it was", {.build = "6"}, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Clears whatever mark the previous case left, since the cases share one monitor.
        monitor->daemonReported(DaemonHealth{.build = "7"}, "7", [] { return Date{}; });
        // The two dates differ so that the result shows which call set the mark: 5 for the earlier
        // refusal, 9 for the health answer.
        if (c.markedBefore) monitor->daemonRefused([] { return Date{5}; });
        monitor->daemonReported(c.health, "7", [] { return Date{9}; });
        EXPECT_EQ(monitor->handoverDueSince(),
                  c.marked ? std::optional(Date{c.markedBefore ? 5.0 : 9.0}) : std::nullopt);
    }
}

TEST_F(MonitorWorld, BreakNoticesArePostedOnceAndOneDueWhileTheComponentIsOffIsDropped) {
    // Ten seconds short of the first break, with the second 600 s after the first; the times below
    // are chosen to land inside them.
    answers = {session(3000, 1490, {{1500, 300}, {2100, 300}}, "BOOT-B")};
    TaskProbe<void> loop(main, monitor->run());
    ASSERT_EQ(refresh().kind, SessionRead::Kind::running);
    // Brings consumed to 1510, inside the first break. The loop makes many passes there, yet the
    // notice appears once.
    clock.advance(20s);
    EXPECT_EQ(effects, Effects{"posted break.1500"});
    EXPECT_TRUE(monitor->isOnBreak());
    EXPECT_TRUE(monitor->showsBreak());

    enabled = false;
    clock.advance(600s); // into the second break, while the component is off
    enabled = true;
    // Consumed is now 2170, still inside the break from 2100 to 2400, so the notice would be due
    // if it had merely been put off while the component was away.
    clock.advance(60s);
    EXPECT_EQ(effects, Effects{"posted break.1500"}) << "dropped for good";

    loop.cancel();
    clock.runReady();
}

TEST_F(MonitorWorld, TheHostsFileDecidesTheShownBreakWhileTheComponentIsOff) {
    // With 100 consumed the session is far from its break at 1500, so a break shown below comes
    // from the hosts state and not from the schedule.
    answers = {session(3000, 100, {{1500, 300}}, "BOOT-B")};
    ASSERT_EQ(refresh().kind, SessionRead::Kind::running);
    const struct {
        HostsRegionState hosts;
        bool shows;
    } cases[] = {
        {HostsRegionState::blocking, false},
        {HostsRegionState::open, true},
        {HostsRegionState::absent, false},
        {HostsRegionState::unreadable, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.hosts));
        hosts = c.hosts;
        monitor->noteComponent(false);
        EXPECT_EQ(monitor->hostsWhileStranded(), c.hosts);
        EXPECT_EQ(monitor->showsBreak(), c.shows);
    }
    monitor->noteComponent(true);
    EXPECT_EQ(monitor->hostsWhileStranded(), std::nullopt);
}

TEST_F(MonitorWorld, TheMenuBarCountsDownToTheNextChange) {
    // Part seconds round up before the unit is chosen: 59.5 becomes 60 and reads "1m", and 3599.5
    // becomes 3600 and reads "1h 0m". Smaller units are then cut off, so 3725 s, or 62 min 5 s,
    // reads "1h 2m".
    const struct {
        double left;
        const char* text;
    } cases[] = {
        {0.3, "1s"}, {59, "59s"}, {59.5, "1m"}, {119.9, "2m"}, {3599.5, "1h 0m"}, {3725, "1h 2m"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.left);
        monitor->adopt(session(5000, 5000 - c.left, {}, "BOOT-B"));
        EXPECT_EQ(monitor->menuBarText(), c.text);
    }
    // The break is 1400 s away, which is 23 min 20 s, while the end is 4900 s away and would read
    // as over an hour.
    monitor->adopt(session(5000, 100, {{1500, 300}}, "BOOT-B"));
    EXPECT_EQ(monitor->menuBarText(), "23m") << "to the break, not to the end";
    monitor->adopt(std::nullopt);
    EXPECT_EQ(monitor->menuBarText(), std::nullopt);
}

TEST_F(MonitorWorld, AnUnansweredStartIsClearedByTheNextAnswerWhichReadsAgain) {
    TaskProbe<void> idle(main, monitor->daemonAnswered());
    clock.runReady();
    EXPECT_EQ(reads, 0) << "nothing was unanswered";

    // Records the wait that got no reply; from here the next sign of life from the daemon causes a
    // read and clears the record.
    monitor->startWentUnanswered(20s);
    EXPECT_EQ(monitor->unansweredStart(), platform::Duration(20s));
    answers = {session(600, 0)};
    TaskProbe<void> answered(main, monitor->daemonAnswered());
    clock.runReady();
    EXPECT_EQ(reads, 1);
    EXPECT_EQ(monitor->unansweredStart(), std::nullopt);
    EXPECT_TRUE(monitor->session());
}

TEST_F(MonitorWorld, TheDoorbellReadsOnEveryRingWhileTheComponentIsEnabled) {
    // Listening has to reach its subscription first, because that is what fills in the feed used
    // to ring below.
    TaskProbe<void> listening(main, monitor->listen());
    clock.runReady();
    EXPECT_EQ(reads, 1) << "one read on subscribing";
    ring->yield({});
    clock.runReady();
    EXPECT_EQ(reads, 2);
    enabled = false;
    // The ring is still taken from the stream but leads to no read, so the count stays at 2.
    ring->yield({});
    clock.runReady();
    EXPECT_EQ(reads, 2) << "not while the component is off";
    // Ending the stream is what lets listen() return; it needs no cancelling here.
    ring->finish();
    clock.runReady();
    EXPECT_TRUE(listening.ended());
}

} // namespace monitor_tests
} // namespace
} // namespace mirelund::app
