/*
 * Tests how a daemon gives way to another at its path. The decision is run over scripted callbacks
 * that record their order, then over a real replacement check with a retire step that only logs.
 * The start of a successor is tested with real processes: a forked child starts a shell script,
 * and the child's exit status, the script's report and the messages to the manager show what was
 * handed on and when the child ended. The fork is needed because a successful start ends the
 * process that asked for it.
 */
#include "DaemonService/Handover.h"

#include "DaemonService/ReplacementCheck.h"
#include "MirelundCore/Identities.h"
#include "Platform/Ipc/Socket.h"
#include "Platform/Runtime/UniqueFd.h"
#include "Platform/Testing/CaptureLogSink.h"
#include "Platform/Testing/FileHelpers.h"
#include "Platform/Testing/NotifyListener.h"
#include "Platform/Testing/StubCodeChecker.h"
#include "Platform/Testing/TempRoot.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <ostream>
#include <regex>
#include <string>
#include <vector>

namespace mirelund::daemon {

// GoogleTest finds this by argument-dependent lookup and prints the name of an outcome in a
// failure. It must stay in the namespace of `Handover`, outside the unnamed one, which that lookup
// does not search.
void PrintTo(Handover::Outcome outcome, std::ostream* out) {
    switch (outcome) {
    case Handover::Outcome::nothingToDo: *out << "nothingToDo"; break;
    case Handover::Outcome::requestArrived: *out << "requestArrived"; break;
    case Handover::Outcome::unsettled: *out << "unsettled"; break;
    case Handover::Outcome::retiring: *out << "retiring"; break;
    }
}

namespace {

using HandoverPolicy::Replacement;
using Outcome = Handover::Outcome;
using platform::LogLevel;

// The last request came at continuous second 1,000.
RequestQuiet quietFor(double seconds) { return {.lastRequest = 1'000, .now = 1'000 + seconds}; }

// The defaults describe a handover that goes through: a validated replacement, ten minutes of
// quiet and nothing in the way. A case names only the facts it changes.
struct Situation {
    Replacement verdict = Replacement::validated;
    bool servable = true;
    bool stuck = false;
    double quiet = 600;
    // The quiet read again inside the settled step.
    double quietAtStep = 600;
    // When false, `whileSettled` reports false without running the step.
    bool settles = true;
    bool sessionInForce = false;
};

// A handover over scripted facts that records every operation it is asked for, in order.
struct Recorded {
    std::vector<std::string> calls;
    int quietReads = 0;

    // The callbacks copy `s` but point back to this object, so it must outlive the handover and
    // stay where it is, while the situation may be a temporary.
    Handover over(const Situation& s) {
        return Handover{
            .verdict =
                [this, s] {
                    calls.push_back("verdict");
                    return s.verdict;
                },
            .stillServable =
                [this, s] {
                    calls.push_back("stillServable");
                    return s.servable;
                },
            .isStuck =
                [this, s] {
                    calls.push_back("isStuck");
                    return s.stuck;
                },
            .sinceLastRequest =
                [this, s] {
                    calls.push_back("sinceLastRequest");
                    // The first read serves the decision and later ones the step, so a case can
                    // let a request arrive in between, as with 6 seconds first and 0.5 after.
                    return quietFor(quietReads++ == 0 ? s.quiet : s.quietAtStep);
                },
            .whileSettled =
                [this, s](const std::function<void(bool)>& step) {
                    calls.push_back("whileSettled");
                    if (s.settles) step(s.sessionInForce);
                    return s.settles;
                },
            .retire =
                [this](bool sessionInForce, bool servable) {
                    calls.push_back(fmt::format("retire session={} servable={}", sessionInForce, servable));
                },
        };
    }
};

// What is asked, in order, when the file at the path is a validated replacement. Every fact is
// read even where an early one would settle the matter, as in the stuck case.
const std::vector<std::string> kDecided = {"verdict", "stillServable", "isStuck", "sinceLastRequest"};

std::vector<std::string> decidedThen(std::vector<std::string> more) {
    auto calls = kDecided;
    calls.insert(calls.end(), more.begin(), more.end());
    return calls;
}

struct RunCase {
    const char* name;
    Situation situation;
    Outcome outcome;
    std::vector<std::string> calls;
};

TEST(Handover, DecidesThenDecidesAgainBetweenStepsBeforeRetiring) {
    // Without a validated replacement, the running daemon's own standing is not asked about. The
    // third row shows this matters: `servable` is false there, yet the daemon stays because the
    // other file fails the requirement.
    const std::vector<std::string> unasked = {"verdict", "isStuck", "sinceLastRequest"};
    // The rows around 5 seconds fix the limit: 4.9 is too short, 5 is enough. The quiet is read
    // again inside the settled step, so 6 seconds at the decision and 0.5 at the step end in
    // `requestArrived` without a retirement. An unservable daemon reads the quiet too but does not
    // wait for it: 3 seconds, then 0, still retires.
    const RunCase cases[] = {
        {"our own file", {.verdict = Replacement::sameFile}, Outcome::nothingToDo, unasked},
        {"nothing at our path", {.verdict = Replacement::missing}, Outcome::nothingToDo, unasked},
        {"a file that fails our requirement",
         {.verdict = Replacement::unvalidated, .servable = false},
         Outcome::nothingToDo,
         unasked},
        {"validated, request 3 s ago", {.quiet = 3}, Outcome::nothingToDo, kDecided},
        {"validated, quiet 4.9 s", {.quiet = 4.9}, Outcome::nothingToDo, kDecided},
        {"validated but stuck", {.stuck = true}, Outcome::nothingToDo, kDecided},
        {"validated, quiet 5 s, no session",
         {.quiet = 5, .quietAtStep = 5},
         Outcome::retiring,
         decidedThen({"whileSettled", "sinceLastRequest", "retire session=false servable=true"})},
        {"validated, quiet, mid-session",
         {.sessionInForce = true},
         Outcome::retiring,
         decidedThen({"whileSettled", "sinceLastRequest", "retire session=true servable=true"})},
        {"unservable, request 3 s ago",
         {.servable = false, .quiet = 3, .quietAtStep = 3},
         Outcome::retiring,
         decidedThen({"whileSettled", "sinceLastRequest", "retire session=false servable=false"})},
        {"unservable, a request meanwhile",
         {.servable = false, .quiet = 3, .quietAtStep = 0},
         Outcome::retiring,
         decidedThen({"whileSettled", "sinceLastRequest", "retire session=false servable=false"})},
        {"a request between decision and step",
         {.quiet = 6, .quietAtStep = 0.5},
         Outcome::requestArrived,
         decidedThen({"whileSettled", "sinceLastRequest"})},
        {"stuck or tearing down at the step", {.settles = false}, Outcome::unsettled, decidedThen({"whileSettled"})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new recorder for each row, so that the count of quiet reads starts at 0 and the first
        // read is again the decision's.
        Recorded recorded;
        EXPECT_EQ(recorded.over(c.situation).run(), c.outcome);
        EXPECT_EQ(recorded.calls, c.calls);
    }
}

// Builds the whole record, so a line logged with another category or level fails the comparison
// even if its text is right.
platform::LogRecord lifecycleLine(std::string message) {
    return {LogSubsystem::daemon(), "lifecycle", LogLevel::notice, std::move(message)};
}

const std::string kMidSession = "another daemon is at our path — handing over mid-session; launchd starts it at once, "
                                "since session.json exists, and its launch reconcile resumes the session";
const std::string kNoSession = "another daemon is at our path — handing over; launchd starts it on the next message, "
                               "or at once if a schedule exists";
// Logged ahead of the session's line, and only when the daemon is no longer servable.
const std::string kUnheard = "handing over without waiting for a quiet moment: no client can hear this daemon";

struct LinesCase {
    const char* name;
    std::function<void(const platform::Logger&)> log;
    std::vector<std::string> lines;
};

TEST(Handover, LogsWhyItRetiresOrWaits) {
    // The two flags of `logRetiring` are whether a session is in force and whether the daemon is
    // still servable. The last row expects no line, since having nothing to do is not a deferral.
    const LinesCase cases[] = {
        {"mid-session", [](const auto& log) { Handover::logRetiring(log, true, true); }, {kMidSession}},
        {"no session", [](const auto& log) { Handover::logRetiring(log, false, true); }, {kNoSession}},
        {"unheard, mid-session",
         [](const auto& log) { Handover::logRetiring(log, true, false); },
         {kUnheard, kMidSession}},
        {"unsettled",
         [](const auto& log) { Handover::logDeferral(log, Outcome::unsettled); },
         {"handover deferred: a stuck block or a teardown is in flight"}},
        {"request arrived",
         [](const auto& log) { Handover::logDeferral(log, Outcome::requestArrived); },
         {"handover deferred: a request arrived since the decision"}},
        {"nothing to do", [](const auto& log) { Handover::logDeferral(log, Outcome::nothingToDo); }, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto sink = std::make_shared<platform::testing::CaptureLogSink>();
        c.log(platform::Logger(sink, LogSubsystem::daemon(), "lifecycle"));
        std::vector<platform::LogRecord> expected;
        for (const auto& text : c.lines) expected.push_back(lifecycleLine(text));
        EXPECT_EQ(sink->records(), expected);
    }
}

// The daemon's wiring in small: a replacement check over a file at our path, and a retire step that logs and
// records instead of ending the process.
TEST(Handover, HandsOverAtOnceToAValidatedReplacementWhenNoClientCanHearUs) {
    platform::testing::TempRoot root;
    const auto path = root / "mirelund-daemon";
    platform::testing::writeFile(path, "the daemon as launched", 0755);
    platform::testing::StubCodeChecker checker;
    auto sink = std::make_shared<platform::testing::CaptureLogSink>();
    const platform::CodeRequirement requirement{"com.example.mirelund.daemon", "A1B2C3D4E5"};
    // Takes the identity and digest of the file as launched, so it must be made before the rename
    // below; made later, it would take the replacement for its own file.
    ReplacementCheck check({path, ReplacementCheck::identity(path), ReplacementCheck::digest(path)}, requirement,
                           checker, sink);
    const platform::Logger lifecycle(sink, LogSubsystem::daemon(), "lifecycle");

    // Written beside the path and renamed over it, so that the path leads to a different file
    // rather than to the same one with new contents.
    platform::testing::writeFile(root / "incoming", "the updated daemon", 0755);
    std::filesystem::rename(root / "incoming", path);
    // The file now at the path meets the requirement by both identifier and team, which makes the
    // replacement a validated one.
    checker.setFile(path, platform::CodeIdentity{requirement.identifier, requirement.team});
    // The running daemon's check of itself fails, so it is no longer servable. That is what lets
    // the handover go ahead although the last request was only 3 seconds ago.
    checker.setSelf(std::unexpected(platform::CodeCheckError{platform::CodeCheckProblem::replaced, "gone"}));

    std::vector<std::string> retired;
    const Handover handover{
        .verdict = [&] { return check.replacement(); },
        .stillServable = [&] { return check.stillServable(); },
        .isStuck = [] { return false; },
        .sinceLastRequest = [] { return quietFor(3); },
        .whileSettled =
            [](const auto& step) {
                // Runs the step at once with no session in force, and true says that it ran.
                step(false);
                return true;
            },
        .retire =
            [&](bool sessionInForce, bool servable) {
                Handover::logRetiring(lifecycle, sessionInForce, servable);
                retired.push_back("exit 0");
            },
    };
    const auto outcome = handover.run();
    // Adds no line for a retirement: the messages below end with those of the retire step.
    Handover::logDeferral(lifecycle, outcome);

    EXPECT_EQ(outcome, Outcome::retiring);
    EXPECT_EQ(retired, std::vector<std::string>{"exit 0"});
    // The replacement check's three lines come first, as the decision precedes the retire step.
    EXPECT_EQ(sink->messages(), (std::vector<std::string>{
                                    "another daemon is at " + path.string() + " and satisfies our requirement",
                                    "the self-check's status: 4",
                                    "this daemon no longer meets the requirement its clients pin — no client can "
                                    "hear it, so it does not wait for a quiet moment",
                                    kUnheard,
                                    kNoSession,
                                }));
}

// What a successor saw of itself, written where the test reads it.
constexpr std::string_view kSuccessorReport = R"script(#!/bin/sh
# Read by the shell itself before it starts anything: it blocks signals for a moment at each command it starts.
while read -r key value; do [ "$key" = SigBlk: ] && blocked=$value; done < /proc/$$/status
{{
echo "listening ${{LISTEN_FDS:-none}} for ${{LISTEN_PID:-none}}, ready on ${{MIRELUND_HANDOVER_READY:-none}}"
echo "self $$ parent $PPID"
for n in 3 4 5 6 {0}; do printf "%s " $n; readlink /proc/$$/fd/$n || echo; done
echo "SigBlk: $blocked"
}} > {1}
{2})script";

// The socket as /proc names a descriptor of it.
[[nodiscard]] std::string describedSocket(int socket) {
    // The link in /proc carries the socket's inode number, which stays the same through dup2, fork
    // and exec. The text therefore identifies the socket itself, whatever number its descriptor
    // has in the successor.
    struct stat status {};
    EXPECT_EQ(::fstat(socket, &status), 0);
    return fmt::format("socket:[{}]", status.st_ino);
}

// Says that it serves, then serves until the test closes its input.
constexpr std::string_view kSuccessorServes = "printf 1 >&$MIRELUND_HANDOVER_READY\nread held\n";
// Without the `read`, the script ends as soon as it has said that it serves.
constexpr std::string_view kSuccessorServesAndEnds = "printf 1 >&$MIRELUND_HANDOVER_READY\n";

// Until `pid`, not a child of this process, has ended; at most a few seconds.
void awaitSuccessorEnd(pid_t pid) {
    // waitpid works only for a process's own children, whereas a pidfd turns readable when its
    // process ends, whoever the parent is. The limit of 5 seconds turns a hang into a failed
    // expectation.
    const platform::UniqueFd process(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)));
    pollfd ended{process.get(), POLLIN, 0};
    EXPECT_EQ(::poll(&ended, 1, 5'000), 1) << pid << " did not end";
}

// The successor starts beside this process with the service manager's sockets as the manager handed them, the
// pipe on which it says that it serves after them, nothing else past the standard three and no signal blocked.
// This process ends only once the successor has said so and a manager has taken it as the daemon, and comes back
// with why otherwise.
TEST(HandoverSuccessor, EndsThisProcessOnlyOnceTheSuccessorServesAndTheManagerHasTakenIt) {
    // `none` starts the successor without a notify socket, `listening` has the test answer as the
    // manager, and `gone` gives an address whose socket has been removed.
    enum class Manager { none, listening, gone };
    struct Case {
        const char* name;
        bool sockets;
        Manager manager;
        // The tail of the script, run after its report is written.
        std::string_view says;
        // The child's exit status: 0 when the start itself ended the child, and 3, 4 or 5 for the
        // reason with which it came back.
        int status;
    };
    const Case cases[] = {
        {"by hand, says it serves", false, Manager::none, kSuccessorServes, 0},
        {"by hand, ends without a word", false, Manager::none, "", 3},
        {"under a manager, says it serves", true, Manager::listening, kSuccessorServes, 0},
        {"under a manager that is gone", true, Manager::gone, kSuccessorServes, 4},
        {"under a manager, ends before the manager takes it", true, Manager::listening, kSuccessorServesAndEnds, 5},
    };
    // This descriptor would pass through an exec unless it is closed on purpose, so the script
    // looks at it by number and must find nothing there.
    constexpr int kOpenWithoutCloseOnExec = 57;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const platform::testing::TempRoot root;
        const auto successor = root / "successor";
        const auto report = root / "report";
        // Fills in the number of the extra descriptor, the path of the report and the tail, in
        // that order; the doubled braces in the text become the shell's own single ones.
        platform::testing::writeFile(
            successor, fmt::format(kSuccessorReport, kOpenWithoutCloseOnExec, report.string(), c.says), 0755);
        auto control = platform::sockets::listenAt(root / "control");
        auto rules = platform::sockets::listenAt(root / "rules");
        ASSERT_TRUE(control && rules);
        std::optional<platform::testing::NotifyListener> listener;
        Handover::Launch launch;
        // The numbers to which the child moves the two sockets after the fork.
        if (c.sockets) launch.sockets = {3, 4};
        if (c.manager != Manager::none) {
            listener.emplace((root / "notify").string());
            launch.manager = platform::NotifySocket::at(listener->address()).value();
            // Removed only after the address was taken, so the launch still has a manager but
            // sending to it fails, which is status 4.
            if (c.manager == Manager::gone) std::filesystem::remove(listener->address());
        }
        // The read end becomes the successor's standard input and the test keeps the write end, so
        // `read held` blocks until the test lets go. Close-on-exec keeps the write end out of the
        // successor, which would otherwise hold its own input open and never see it end.
        int held[2];
        ASSERT_EQ(::pipe2(held, O_CLOEXEC), 0);
        const platform::UniqueFd holdRead(held[0]);
        platform::UniqueFd holding(held[1]);

        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // Where the manager's sockets arrive and the daemon keeps them, close-on-exec.
            for (const auto& [socket, at] : {std::pair{control->get(), 3}, std::pair{rules->get(), 4}}) {
                ::dup2(socket, at);
                ::fcntl(at, F_SETFD, FD_CLOEXEC);
            }
            ::dup2(::open("/dev/null", O_RDONLY), kOpenWithoutCloseOnExec);
            ::dup2(holdRead.get(), STDIN_FILENO);
            // A signal mask survives both fork and exec, so blocking a signal here makes the zero
            // mask in the report prove that it was cleared for the successor.
            sigset_t blocked;
            sigemptyset(&blocked);
            sigaddset(&blocked, SIGUSR1);
            ::sigprocmask(SIG_BLOCK, &blocked, nullptr);
            // Comes back only with a reason for failure; on success the child ends inside this
            // call, with status 0.
            const auto why = Handover::startSuccessor(successor, launch);
            // `_exit` leaves at once, without running the exit handlers the fork copied from the
            // test. A reason that matches none of these ends in 127, which no row expects.
            if (why == "the successor ended before it served") ::_exit(3);
            if (why.starts_with("the service manager did not take the successor as the daemon: sendmsg")) ::_exit(4);
            if (why == "the successor ended before the service manager took it as the daemon") ::_exit(5);
            ::_exit(127);
        }
        std::vector<platform::testing::NotifyListener::Message> told;
        if (c.manager == Manager::listening) {
            // The first message names the successor as the main process.
            told.push_back(listener->receive());
            // Waiting here, before the barrier is released, makes the order certain: the successor
            // has ended while the child still waits for the manager, so the child must report 5.
            if (c.says == kSuccessorServesAndEnds)
                awaitSuccessorEnd(std::stoi(told.back().text.substr(std::strlen("MAINPID="))));
            told.push_back(listener->receive());
            // The barrier message carries a descriptor, and closing it is how a manager says that
            // it has processed everything sent before. The child waits for that, so keeping it
            // open would hold up the waitpid below.
            told.back().descriptor.reset();
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        // Only now may a serving successor end: closing the last write end ends its `read`. Let go
        // any earlier, it could end before the manager had taken it and turn a 0 into a 5.
        holding.reset();
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == c.status) << status;

        // The script finishes its report before it says that it serves or ends, so the report is
        // complete once the child has waited for either.
        const auto seen = platform::testing::contentsOf(report);
        // The successor's pid is known only from its own report, and the number is read up to the
        // space before "parent".
        const auto selfAt = seen.find("self ");
        ASSERT_NE(selfAt, std::string::npos) << seen;
        const auto self = static_cast<pid_t>(std::stol(seen.substr(selfAt + 5)));
        // With the manager's sockets at 3 and 4, the pipe comes next at 5; without them it takes
        // 3. A number followed by nothing is a closed descriptor. LISTEN_PID must be the
        // successor's own pid, not that of the child that started it, and the parent must be that
        // child.
        const auto expected =
            c.sockets ? fmt::format("listening 2 for {0}, ready on 5\nself {0} parent {1}\n3 {2}\n4 {3}\n5 pipe\n6 \n",
                                    self, child, describedSocket(control->get()), describedSocket(rules->get()))
                      : fmt::format("listening none for none, ready on 3\nself {0} parent {1}\n3 pipe\n4 \n5 \n6 \n",
                                    self, child);
        // The pipe's inode number changes from run to run, so it is cut out, while those of the
        // sockets are known and stay in the comparison. The sixteen zeros mean that no signal is
        // blocked.
        EXPECT_EQ(std::regex_replace(seen, std::regex(R"(pipe:\[\d+\])"), "pipe"),
                  fmt::format("{}{} \nSigBlk: 0000000000000000\n", expected, kOpenWithoutCloseOnExec));
        if (c.manager == Manager::listening) {
            ASSERT_EQ(told.size(), 2u);
            // The pid told to the manager must be the one the script reports for itself, and it
            // must come before the barrier that confirms it.
            EXPECT_EQ(told[0].text, fmt::format("MAINPID={}", self));
            EXPECT_EQ(told[1].text, "BARRIER=1");
        }
    }
}

} // namespace
} // namespace mirelund::daemon
