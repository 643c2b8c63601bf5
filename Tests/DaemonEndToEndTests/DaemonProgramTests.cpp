// MirelundDaemon as the system runs it, under a sandbox root, talked to over its sockets by peers that carry
// the application's and the filter's identities.

#include "DaemonEndToEndTests/RunningDaemonTest.h"
#include "DaemonEndToEndTests/UserLocks.h"
#include "MirelundCore/Coding/Json.h"
#include "MirelundCore/DaemonError.h"
#include "MirelundCore/DaemonHealth.h"
#include "MirelundCore/DaemonRequests.h"
#include "MirelundCore/Identities.h"
#include "MirelundCore/FilterReport.h"
#include "MirelundCore/FilterRuleSet.h"
#include "MirelundCore/Schedule.h"
#include "MirelundCore/ScheduleSet.h"
#include "MirelundCore/SessionState.h"
#include "MirelundCore/ServiceProtocols.h"
#include "Platform/CodeSigning/LiveCodeChecker.h"
#include "Platform/Ipc/Connection.h"
#include "Platform/Paths/SystemPaths.h"
#include "Platform/Runtime/LiveSerialQueue.h"
#include "Platform/Testing/FileHelpers.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <sys/file.h>

#include <fstream>
#include <future>
#include <sstream>

namespace mirelund::daemon::testing {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// The line expected from a peer program when the daemon turns a request down: the word refused,
// the error's number and its sentence. For sessionAlreadyActive, say, both the number and the text
// must match, as the tests compare the whole line. The text comes from message(), so a reworded
// sentence needs no change here.
[[nodiscard]] std::string refusal(DaemonError error) {
    return fmt::format("refused {} {}", static_cast<int>(error), message(error));
}

// Takes the duration as well as the domains, so that a test can ask for one the daemon must
// refuse, such as 1e9.
[[nodiscard]] std::string startRequest(std::vector<std::string> domains, double duration) {
    return encodeJsonText(StartSessionRequest{.domains = std::move(domains), .duration = duration});
}

using DaemonProgramTest = RunningDaemonTest;

// The steps build on one another: the refusals below need the 600 session started here to be
// running, and the extension after them needs it unchanged by them.
TEST_F(DaemonProgramTest, StartsAndExtendsASessionAndRefusesWhatItMustWithTheDaemonsSentences) {
    EXPECT_EQ(asApp("session"), "ok none");
    const auto started = answered<SessionState>(asApp("start", startRequest({"example.com", "news.example.org"}, 600)));
    EXPECT_EQ(started.totalDuration, 600);
    EXPECT_TRUE(installation.hosts().contains("# BEGIN MIRELUND " + started.id.text())) << installation.hosts();
    // The tab before the name and the newline after it pin a complete hosts entry, so a longer
    // name that merely contains this one would not match.
    EXPECT_TRUE(installation.hosts().contains("127.0.0.1\tnews.example.org\n"));
    EXPECT_EQ(answered<SessionState>(asApp("session")).id, started.id);

    // Each case runs against the running session of length 600. The bad name and the excessive
    // duration are expected to get their own errors and not sessionAlreadyActive, so the daemon
    // has to judge the request itself before it looks at the session. In the extension cases one
    // field is wrong at a time: a random id with the right from of 600, then the right id with a
    // from of 300 where the session stands at 600.
    const struct {
        const char* name;
        std::string command;
        std::string argument;
        DaemonError error;
    } refusals[] = {
        {"another start", "start", startRequest({"example.net"}, 600), DaemonError::sessionAlreadyActive},
        {"a name that is none", "start", startRequest({"not a name!"}, 600), DaemonError::invalidDomain},
        {"too long", "start", startRequest({"example.net"}, 1e9), DaemonError::durationOutOfRange},
        {"another session's extension", "extend",
         encodeJsonText(ExtendSessionRequest{.sessionID = Uuid::random(), .from = 600, .by = 60}),
         DaemonError::noRunningSession},
        {"an extension of a length the caller did not see", "extend",
         encodeJsonText(ExtendSessionRequest{.sessionID = started.id, .from = 300, .by = 60}),
         DaemonError::sessionChanged},
    };
    for (const auto& r : refusals) {
        SCOPED_TRACE(r.name);
        EXPECT_EQ(asApp(r.command, r.argument), refusal(r.error));
    }

    // The caller states the length it saw, 600, and adds 300, which gives 900. This also checks
    // the refusals above: had one of them altered the length, from would no longer match and this
    // would be answered with sessionChanged.
    const auto extended = answered<SessionState>(
        asApp("extend", encodeJsonText(ExtendSessionRequest{.sessionID = started.id, .from = 600, .by = 300})));
    EXPECT_EQ(extended.id, started.id);
    EXPECT_EQ(extended.totalDuration, 900);

    const auto health = answered<DaemonHealth>(asApp("health"));
    EXPECT_EQ(health.version, "1.0.0");
    EXPECT_TRUE(health.hasActiveSession);
    EXPECT_TRUE(health.canManageBlock);
    // The daemon under test runs as root, which it needs in order to own its files and edit the
    // hosts file.
    EXPECT_EQ(health.uid, 0u);
}

TEST_F(DaemonProgramTest, SavesSchedulesAndReadsThemBack) {
    const auto paused = pausedSchedule();
    const auto saved = answered<ScheduleSet>(asApp("save", encodeJsonText(std::vector{paused})));
    ASSERT_EQ(saved.schedules.size(), 1u);
    EXPECT_EQ(saved.schedules[0].id, paused.id);
    EXPECT_EQ(answered<ScheduleSet>(asApp("schedules")), saved);

    // A copy of the schedule that was just accepted, with the name alone changed, so the refusal
    // can come from nothing but the blank name. Three spaces also show that a name of whitespace
    // counts as none.
    auto nameless = paused;
    nameless.name = "   ";
    EXPECT_EQ(asApp("save", encodeJsonText(std::vector{nameless})), refusal(DaemonError::invalidSchedule));
    EXPECT_EQ(answered<ScheduleSet>(asApp("schedules")), saved) << "a refused save keeps the stored set";
}

TEST_F(DaemonProgramTest, ServesTheFilterItsRulesAndTakesItsReports) {
    // Asked before a session exists, so the later blocking answer is known to come from the start
    // and not from a state the daemon was already in.
    EXPECT_EQ(answered<FilterRuleSet>(asFilter("rules")).state, FilterRuleSet::State::idle);
    EXPECT_FALSE(answered<DaemonHealth>(asApp("health")).filter) << "no report yet";

    const auto started = answered<SessionState>(asApp("start", startRequest({"example.com"}, 600)));
    const auto rules = answered<FilterRuleSet>(asFilter("rules"));
    EXPECT_EQ(rules.state, FilterRuleSet::State::blocking);
    EXPECT_EQ(rules.sessionID, started.id);
    EXPECT_EQ(rules.domains, std::vector<std::string>{"example.com"});

    // The report names the running session and its single rule, as a filter that had just applied
    // the rules above would.
    const auto report = FilterReport::capable(FilterReport::Outcome::applied, started.id, 1, "2.1", std::nullopt, 0);
    EXPECT_TRUE(asFilter("report", encodeJsonText(report)).starts_with("ok "));
    const auto health = answered<DaemonHealth>(asApp("health"));
    ASSERT_TRUE(health.filter);
    EXPECT_EQ(health.filter->report, report);
    // The age depends on how fast the test runs, so no more than a lower bound can be checked.
    EXPECT_GE(health.filter->secondsSinceReport, 0);
    EXPECT_TRUE(daemon->log().contains("filter reported: applied, 1 rules, filter 2.1, -"));
}

// The launch reconcile rings for the rules it publishes first; start-up rings once more when the filter can
// reach the daemon, so that a filter that missed the first ring fetches its rules.
TEST_F(DaemonProgramTest, RingsTheFilterOnceMoreAfterBothListenersServe) {
    // Waits for two rings, then uses positions in the log as the order of events. The searches
    // find the first ring, the next one after it, and then require that there is no third.
    const std::string ring = "rang the filter's doorbell";
    ASSERT_TRUE(daemon->awaitLog(ring, 2));
    const auto& log = daemon->log();
    const auto first = log.find(ring);
    const auto second = log.find(ring, first + 1);
    ASSERT_NE(second, std::string::npos) << log;
    EXPECT_EQ(log.find(ring, second + 1), std::string::npos) << log;
    EXPECT_LT(first, log.find("launch: no session"));
    // A listening line that is missing also fails here: find would return npos, the largest value,
    // which is not below the second ring's position.
    EXPECT_LT(log.find("listening on com.example.mirelund.daemon"), second);
    EXPECT_LT(log.find("listening on A1B2C3D4E5.com.example.mirelund.rules"), second);
}

// Each interface admits only its own peer, before a single frame of the other is read.
TEST_F(DaemonProgramTest, RefusesAPeerThatIsNotTheOneItsInterfaceServes) {
    // Each peer carries a genuine identity but asks on the other's interface. The answer begins
    // with failed and not with refused, since the daemon is not meant to read the request and so
    // has no DaemonError to send back.
    EXPECT_TRUE(asFilter("health").starts_with("failed ")) << "the filter on the control interface";
    EXPECT_TRUE(asApp("rules").starts_with("failed ")) << "the application on the rules interface";

    // This test program carries no identity at all.
    const platform::LiveCodeChecker checker;
    // Connects from the test process itself. It checks the daemon against the daemon's own
    // requirement, as a proper client would, so the call is expected to fail because of the
    // daemon's check of its peer and not because of this side's.
    platform::Connection stranger(
        {
            .socketPath = platform::socketPath(DaemonIdentity::machServiceName,
                                               platform::SystemRoot::at(installation.root()).value())
                              .value(),
            .interface = MirelundDaemonProtocol::interface,
            .checkPeer =
                platform::requirePeer(checker, platform::parseRequirement(CodeSigningRequirement::forDaemon()).value()),
            .log = {nullptr, "tests", "stranger"},
        },
        std::make_unique<platform::LiveSerialQueue>("stranger"));
    // The reply arrives in a callback on the connection's queue; the promise carries it to the
    // test's thread, where get() blocks until it is set. The call is given 10 s.
    std::promise<std::expected<platform::ReplyContents, platform::IpcError>> replied;
    stranger.call(MirelundDaemonProtocol::currentSession, std::nullopt, 10s,
                  [&](auto reply) { replied.set_value(std::move(reply)); });
    EXPECT_FALSE(replied.get_future().get()) << "answered a stranger";

    EXPECT_TRUE(daemon->awaitLog("refused a connection"));
    const auto& log = daemon->log();
    // No line of a handled request may be in the log, neither from the rules interface nor from
    // the control interface. A refusal that came after the request was read would leave one.
    EXPECT_FALSE(log.contains("filter asked")) << log;
    EXPECT_FALSE(log.contains("[requests]")) << log;
}

// The doorbells' counters are there for every user to read; a user who locks them must not stall the daemon's
// rings, nor the requests that ring them.
TEST_F(DaemonProgramTest, AUserWhoLocksTheDoorbellsStallsNothing) {
    std::filesystem::permissions(installation.root(), std::filesystem::perms(0755)); // as the real root is
    ASSERT_TRUE(daemon->awaitLog("rang the filter's doorbell", 2));                  // both counters are there
    const auto root = platform::SystemRoot::at(installation.root()).value();
    // Both kinds of lock are tried, because a shared flock is already enough to keep out anyone
    // who wants an exclusive one. The locks stay in scope until the test ends, so the start, the
    // ring and the query below run against them.
    const UserLocks locks({
        {platform::doorbellPath(FilterIdentity::rulesChangedNotification(), root).value(), LOCK_SH},
        {platform::doorbellPath(DaemonIdentity::sessionChangedNotification, root).value(), LOCK_EX},
    });

    const auto started = answered<SessionState>(asApp("start", startRequest({"example.com"}, 600)));
    // Start-up accounts for two rings, so the third is the one the new session causes while the
    // counters are locked.
    EXPECT_TRUE(daemon->awaitLog("rang the filter's doorbell", 3));
    EXPECT_EQ(answered<SessionState>(asApp("session")).id, started.id);
}

TEST_F(DaemonProgramTest, AStartedDaemonResumesTheStoredSession) {
    // The new daemon gets the same installation and with it the stored session. The id is what
    // tells a resumed session from a fresh one with the same domains.
    const auto started = answered<SessionState>(asApp("start", startRequest({"example.com"}, 600)));
    daemon->kill();
    daemon.reset();
    daemon.emplace(installation);
    EXPECT_TRUE(daemon->log().contains(fmt::format("launch: session {} resumed, ", started.id.text())))
        << daemon->log();
    EXPECT_EQ(answered<SessionState>(asApp("session")).id, started.id);
    EXPECT_TRUE(installation.hosts().contains("# BEGIN MIRELUND " + started.id.text()));
}

// What only schedules and replacements need stays out of a daemon that has none: its start and its memory pay
// for it otherwise. An extension weighs the schedules, and so brings the calendar in.
TEST_F(DaemonProgramTest, LoadsTheCalendarOnlyOnceSchedulesNeedIt) {
    // Reads the process's mappings anew on each call, so that the calls before and after a request
    // can be compared.
    const auto mapped = [&] {
        std::ifstream maps(fmt::format("/proc/{}/maps", daemon->pid()));
        std::stringstream text;
        text << maps.rdbuf();
        return text.str();
    };
    const auto idle = mapped();
    // Guards the two checks after it: if the maps could not be read the text would be empty, and
    // the absence of a library would prove nothing.
    ASSERT_TRUE(idle.contains("libc.so")) << idle;
    EXPECT_FALSE(idle.contains("libicui18n")) << idle;
    EXPECT_FALSE(idle.contains("libcrypto")) << idle;

    const auto started = answered<SessionState>(asApp("start", startRequest({"example.com"}, 600)));
    // Starting a session must not bring the calendar in; this places the loading between here and
    // the check after the extension.
    EXPECT_FALSE(mapped().contains("libicui18n"));
    const auto extended = answered<SessionState>(
        asApp("extend", encodeJsonText(ExtendSessionRequest{.sessionID = started.id, .from = 600, .by = 300})));
    EXPECT_EQ(extended.totalDuration, 900);
    EXPECT_TRUE(mapped().contains("libicui18n"));
}

// The daemon with one of its files failing as a failing disk would, while the test's switch file exists.
class FailingDiskTest : public ::testing::Test {
protected:
    // Starts no daemon, unlike the other fixture's tests expect, because each test first chooses
    // which call fails on which file.
    void SetUp() override {
        if (const auto why = installation.whyNotRunnable()) GTEST_SKIP() << *why;
    }

    // Runs the daemon through env with a preloaded library, which learns from the environment the
    // call, the file name and the switch to watch. Calling it again replaces the daemon. Whether
    // the call fails at first depends on whether the switch file exists by then.
    void startFailing(std::string_view call, std::string_view name) {
        daemon.emplace(installation, std::vector<std::string>{
                                         "/usr/bin/env",
                                         "LD_PRELOAD=" + std::string(MIRELUND_FAILING_FILES),
                                         fmt::format("MIRELUND_FAILING_CALL={}", call),
                                         fmt::format("MIRELUND_FAILING_NAME={}", name),
                                         "MIRELUND_FAILING_SWITCH=" + failing.string(),
                                     });
    }
    // The file's presence is the switch and its content does not matter, so a test can turn the
    // failure on and off under a running daemon.
    void setFailing(bool on) {
        if (on) platform::testing::writeFile(failing, "");
        else fs::remove(failing);
    }
    // Needs startFailing to have been called, as the daemon is empty until then.
    [[nodiscard]] std::string asApp(std::string_view command, std::string_view argument = {}) {
        return daemon->ask(installation.appPeer(), command, argument);
    }

    // The order matters: failing and state are built from the members above them, and the daemon,
    // declared last, is destroyed first, while the folders it uses still exist.
    Installation installation;
    platform::testing::TempRoot scratch;
    const fs::path failing = scratch / "failing";
    const fs::path state = installation.root() / "var/lib/com.example.mirelund.daemon";
    std::optional<RunningDaemon> daemon;
};

// A read that fails is not a file that does not decode: the schedules stay where they are, a save whose result
// cannot be read back is not answered as done, and the next read finds them again.
TEST_F(FailingDiskTest, AFailedReadOfTheSchedulesKeepsThem) {
    startFailing("open", "schedules.json");
    // The switch is still off, so this save succeeds and leaves a good file for the failing reads
    // to be tried on.
    const auto saved = answered<ScheduleSet>(asApp("save", encodeJsonText(std::vector{pausedSchedule()})));
    ASSERT_EQ(saved.schedules.size(), 1u);

    setFailing(true);
    EXPECT_EQ(asApp("schedules"), "failed The background component returned no data.")
        << "an unreadable store is no empty one";
    auto other = pausedSchedule();
    other.name = "Evenings";
    // Sends the stored schedule together with a new one, so the first is in the set whether or not
    // the write took effect.
    EXPECT_EQ(asApp("save", encodeJsonText(std::vector{saved.schedules.front(), other})),
              refusal(DaemonError::invalidSchedule))
        << "what was written could not be read back";

    setFailing(false);
    // Asks the same daemon without a restart. One or two schedules are both acceptable, since the
    // refused save may have reached the disk; what must hold is that the first is there unchanged.
    const auto after = answered<ScheduleSet>(asApp("schedules"));
    EXPECT_FALSE(after.schedules.empty());
    EXPECT_EQ(after.schedules.front(), saved.schedules.front());
    // Such a file would mean the failed read had been taken for a file that does not decode.
    EXPECT_FALSE(fs::exists(state / "schedules.json.broken")) << daemon->log();
}

// A session whose state file cannot be removed at its end is over all the same: the block is lifted and the
// next start is carried out.
TEST_F(FailingDiskTest, AnEndedSessionWhoseFileCannotBeRemovedRefusesNoStart) {
    startFailing("unlink", "session.json");
    const auto ended = answered<SessionState>(asApp("start", startRequest({"example.com"}, 600)));
    // The daemon must be gone before its state file is edited, or it could write its own copy over
    // the change.
    daemon->kill();
    daemon.reset();
    auto used = decodeJsonText<SessionState>(platform::testing::contentsOf(state / "session.json")).value();
    // Marks the session as used up, 600 of 600, so that the next daemon finds it already over and
    // the test need not wait for it to run out.
    used.consumed = used.totalDuration;
    platform::testing::writeFile(state / "session.json", encodeJsonText(used), 0600);

    // Switched on before the daemon starts, because the session can end, and its file be removed,
    // as soon as it is running.
    setFailing(true);
    startFailing("unlink", "session.json");
    ASSERT_TRUE(daemon->awaitLog(fmt::format("session {} ended at ", ended.id.text()))) << daemon->log();
    // Proves that the failure really took place; had the file been removed, the checks that follow
    // would test an ordinary ending.
    EXPECT_TRUE(fs::exists(state / "session.json")) << "the removal failed";
    EXPECT_FALSE(installation.hosts().contains("MIRELUND")) << installation.hosts();
    EXPECT_FALSE(answered<DaemonHealth>(asApp("health")).hasActiveSession);

    // The old file still lies there, so a daemon that judged by its existence would answer
    // sessionAlreadyActive. A new id, served and written to the hosts file, shows that the start
    // was carried out in full.
    const auto next = answered<SessionState>(asApp("start", startRequest({"example.org"}, 600)));
    EXPECT_NE(next.id, ended.id);
    EXPECT_EQ(answered<SessionState>(asApp("session")).id, next.id);
    EXPECT_TRUE(installation.hosts().contains("# BEGIN MIRELUND " + next.id.text()));
}

} // namespace
} // namespace mirelund::daemon::testing
