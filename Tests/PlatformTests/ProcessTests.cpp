/*
 * Runs real child processes and checks what is reported of them: how they ended, what they
 * printed, and what happens when they cannot start, ignore a signal or are let go while running. A
 * child makes progress for the test through pumping, which feeds its input, collects its output
 * and notices its end until a goal or a deadline is reached. Exit and end of output are separate
 * goals, because a child can be gone while its output is still open.
 */
#include "Platform/Process/Subprocess.h"
#include "Platform/Testing/TempRoot.h"

#include <gtest/gtest.h>

#include <fstream>
#include <signal.h>
#include <vector>

namespace mirelund::platform {

void PrintTo(const Termination& termination, std::ostream* out) {
    *out << (termination.reason == TerminationReason::exit ? "exit " : "signal ") << termination.status;
}

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using Arguments = std::vector<std::string>;

// A bound for children that end on their own at once; reaching it is a failure, not a wait.
constexpr auto kSafetyBound = 10s;

// Signal 0 only asks whether the process can be signalled. Any error but ESRCH, such as EPERM,
// still means it exists, and so does a zombie, so false shows that a child was reaped too.
[[nodiscard]] bool processExists(pid_t pid) { return ::kill(pid, 0) == 0 || errno != ESRCH; }

// Whether `goal` was reached by `deadline`; a failed pump fails the test.
[[nodiscard]] bool reached(Subprocess& child, PumpGoal goal, Clock::time_point deadline) {
    // A deadline that passes gives false without failing the test, so a test can also expect a
    // goal not to be reached.
    const auto done = child.pumpUntil(goal, deadline);
    if (!done) ADD_FAILURE() << done.error().describe();
    return done && *done;
}

class SubprocessTest : public ::testing::Test {
protected:
    // The test process stands in for the daemon, which ignores SIGPIPE.
    static void SetUpTestSuite() { ignoreBrokenPipeSignal(); }

    // The termination stays empty when the child never started, which then differs from any ending
    // a case expects.
    struct Finished {
        std::optional<Termination> termination;
        std::string output;
    };

    [[nodiscard]] static Finished runToEnd(const char* executable, const Arguments& arguments, std::string input = {}) {
        auto child = Subprocess::spawn(executable, arguments, std::move(input));
        if (!child) {
            ADD_FAILURE() << child.error().describe();
            return {};
        }
        // Waiting for the exit alone could miss bytes still lying in the pipe when the child ends.
        EXPECT_TRUE(reached(*child, PumpGoal::exitedAndOutputEnded, Clock::now() + kSafetyBound));
        return {child->termination(), child->output()};
    }
};

TEST_F(SubprocessTest, ReportsHowAChildEndedAndEverythingItPrinted) {
    struct Case {
        const char* name;
        const char* executable;
        Arguments arguments;
        std::string input;
        Termination termination;
        std::string output;
    };
    const Termination success{TerminationReason::exit, 0};
    // The SIGPIPE case leans on SetUpTestSuite: an ignored signal stays ignored across exec, so
    // unless spawning restores the default, the shell would live on and print "survived". In the
    // echo case the empty fourth argument shows as the space before the newline.
    const Case cases[] = {
        {"both streams in one capture, in order",
         "/bin/sh",
         {"-c", "echo out; echo err >&2; echo out2"},
         "",
         success,
         "out\nerr\nout2\n"},
        {"standard error only, nonzero exit",
         "/bin/sh",
         {"-c", "echo oops >&2; exit 3"},
         "",
         {TerminationReason::exit, 3},
         "oops\n"},
        {"input reaches standard input", "/bin/cat", {}, "line one\nline two", success, "line one\nline two"},
        {"no input is end of file at once", "/bin/cat", {}, "", success, ""},
        {"arguments reach the child untouched",
         "/bin/echo",
         {"a  b", "$HOME", "*", ""},
         "",
         success,
         "a  b $HOME * \n"},
        {"ended by a signal", "/bin/sh", {"-c", "kill -KILL $$"}, "", {TerminationReason::uncaughtSignal, SIGKILL}, ""},
        {"SIGPIPE has its default action again",
         "/bin/sh",
         {"-c", "kill -PIPE $$; echo survived"},
         "",
         {TerminationReason::uncaughtSignal, SIGPIPE},
         ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto finished = runToEnd(c.executable, c.arguments, c.input);
        EXPECT_EQ(finished.termination, c.termination);
        EXPECT_EQ(finished.output, c.output);
    }
}

TEST_F(SubprocessTest, MovesMegabytesBothWaysWithoutStalling) {
    // Far more than a pipe holds: a child blocked on a full output pipe stops reading its input.
    std::string input(1 << 20, '\0');
    // The repeating alphabet makes lost or reordered bytes show, where a run of equal bytes would
    // reveal only a wrong length.
    for (std::size_t i = 0; i < input.size(); ++i) input[i] = static_cast<char>('a' + i % 26);
    const auto echoed = runToEnd("/bin/cat", {}, input);
    EXPECT_EQ(echoed.termination, (Termination{TerminationReason::exit, 0}));
    // Compared inside EXPECT_TRUE so that a failure prints two sizes and not two megabyte strings.
    EXPECT_TRUE(echoed.output == input) << "echoed " << echoed.output.size() << " of " << input.size() << " bytes";

    // head leaves after five bytes with most of the input unwritten. The broken pipe this causes
    // must count neither as a failed pump nor as a bad ending.
    const auto partly = runToEnd("/usr/bin/head", {"-c", "5"}, input);
    EXPECT_EQ(partly.termination, (Termination{TerminationReason::exit, 0}));
    EXPECT_EQ(partly.output, "abcde");
}

// A listing that grows with what users do must not grow the daemon with it; the child still runs to its end.
TEST_F(SubprocessTest, KeepsOutputUpToTheLimitAndSaysWhenItCutTheRest) {
    struct Case {
        const char* name;
        std::size_t printed;
        bool cut;
    };
    const Case cases[] = {
        {"exactly the limit", Subprocess::outputLimit, false},
        {"far beyond it", Subprocess::outputLimit + (1 << 20), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto child = Subprocess::spawn("/usr/bin/head", Arguments{"-c", std::to_string(c.printed), "/dev/zero"});
        ASSERT_TRUE(child) << child.error().describe();
        ASSERT_TRUE(reached(*child, PumpGoal::exitedAndOutputEnded, Clock::now() + kSafetyBound));
        // A clean exit past the limit shows that the surplus was still drained: otherwise head
        // would block on a full pipe or fail to write.
        EXPECT_EQ(child->termination(), (Termination{TerminationReason::exit, 0}));
        EXPECT_EQ(child->output().size(), Subprocess::outputLimit);
        EXPECT_EQ(child->outputCut(), c.cut);
    }
}

TEST_F(SubprocessTest, RefusesExecutablesThatCannotStart) {
    testing::TempRoot folder;
    const auto plainFile = folder / "not-executable";
    // The temporary stream closes at the end of the statement, so the script is complete on disk
    // and only its missing execute permission can stop it.
    std::ofstream(plainFile) << "#!/bin/sh\necho hi\n";
    struct Case {
        const char* name;
        std::filesystem::path executable;
        int code;
    };
    // The bare "sh" is taken as a path relative to the working folder and not looked up in PATH,
    // so it is absent although /bin/sh exists.
    const Case cases[] = {
        {"absent", folder / "absent", ENOENT},
        {"a folder", folder.path(), EACCES},
        {"no execute permission", plainFile, EACCES},
        {"no search path", "sh", ENOENT},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto child = Subprocess::spawn(c.executable, Arguments{});
        ASSERT_FALSE(child);
        EXPECT_EQ(child.error(), (ProcessError{"posix_spawn", c.executable.string(), c.code}));
    }
    EXPECT_EQ(ProcessError({"posix_spawn", "/sbin/pfctl", ENOENT}).describe(),
              "posix_spawn /sbin/pfctl: No such file or directory");
}

TEST_F(SubprocessTest, SigkillEndsAChildThatIgnoresSigterm) {
    // "ready" is printed after the trap is set, so waiting for it keeps SIGTERM from arriving too
    // early. exec keeps both the pid and the ignored signal, so the signals below go to the sleep
    // itself.
    auto child = Subprocess::spawn("/bin/sh", Arguments{"-c", "trap '' TERM; echo ready; exec /bin/sleep 30"});
    ASSERT_TRUE(child) << child.error().describe();
    const auto readyBy = Clock::now() + kSafetyBound;
    while (child->output().empty() && Clock::now() < readyBy) ASSERT_TRUE(child->pump(readyBy));
    ASSERT_EQ(child->output(), "ready\n");

    ASSERT_TRUE(child->signal(SIGTERM));
    // This wait is meant to run out, hence the short bound.
    EXPECT_FALSE(reached(*child, PumpGoal::exited, Clock::now() + 20ms));
    ASSERT_TRUE(child->signal(SIGKILL));
    EXPECT_TRUE(reached(*child, PumpGoal::exited, Clock::now() + kSafetyBound));
    EXPECT_EQ(child->termination(), (Termination{TerminationReason::uncaughtSignal, SIGKILL}));
    EXPECT_FALSE(processExists(child->pid()));
    EXPECT_TRUE(child->signal(SIGKILL)) << "a reaped child is not signalled, and that is no failure";
}

TEST_F(SubprocessTest, ChildsEndIsSeenWhileAGrandchildHoldsTheOutputOpen) {
    // The background sleep inherits the shell's output and holds it open after the shell has
    // exited. Its pid is printed so that the test can end it afterwards.
    auto child = Subprocess::spawn("/bin/sh", Arguments{"-c", "/bin/sleep 30 & echo $!"});
    ASSERT_TRUE(child) << child.error().describe();
    EXPECT_TRUE(reached(*child, PumpGoal::exited, Clock::now() + kSafetyBound));
    EXPECT_EQ(child->termination(), (Termination{TerminationReason::exit, 0}));
    EXPECT_FALSE(reached(*child, PumpGoal::exitedAndOutputEnded, Clock::now() + 20ms));
    EXPECT_FALSE(child->outputEnded());
    // The check also guards the stoi below, which throws on an empty string.
    ASSERT_FALSE(child->output().empty()) << "what was printed before the deadline is kept";
    ::kill(std::stoi(child->output()), SIGKILL);
}

TEST_F(SubprocessTest, ReleasingARunningChildKillsAndReapsIt) {
    // Kept outside the block, since the child object is gone by the time the pid is looked up
    // again.
    pid_t pid = -1;
    {
        auto child = Subprocess::spawn("/bin/sleep", Arguments{"30"});
        ASSERT_TRUE(child) << child.error().describe();
        pid = child->pid();
        ASSERT_TRUE(processExists(pid));
    }
    EXPECT_FALSE(processExists(pid)) << "neither running nor left as a zombie";
}

} // namespace
} // namespace mirelund::platform
