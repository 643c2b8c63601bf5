/*
 * Tests running a tool with a time limit. The waiting logic, boundedWait, is driven against a
 * virtual tool whose clock jumps to the moment something happens, so time-outs of many seconds
 * cost no real time. The run function is then tried on small system programs for exit status,
 * output, input, truncation and start failure. The last test checks that a tool ignoring its input
 * leaves the calling thread's signal state as it was.
 */
#include "DaemonCore/BoundedProcess.h"

#include "Platform/Testing/TempRoot.h"

#include <gtest/gtest.h>

#include <csignal>
#include <optional>
#include <pthread.h>
#include <vector>

namespace mirelund::daemon::BoundedProcess {

// GoogleTest finds this through the namespace of Result, so it has to stay outside the unnamed
// namespace below.
void PrintTo(const Result& result, std::ostream* out) { *out << result.status << " \"" << result.output << '"'; }

namespace {

using platform::PumpGoal;

struct SignalSent {
    double at = 0;
    int number = 0;
    bool operator==(const SignalSent&) const = default;
};

// A tool on virtual time, starting at 0: it ends on its own at `endsAt`, `endsAfterTerm` seconds after a
// SIGTERM, at once on SIGKILL, and never where a field is empty; its output ends `outputEndsAfter` seconds
// after the tool did. A wait moves the clock to the moment its goal is reached, or by the whole wait.
class VirtualTool final : public RunningTool {
public:
    struct Script {
        std::optional<double> endsAt;
        std::optional<double> endsAfterTerm;
        std::optional<double> outputEndsAfter;
    };

    // endedAt_ is a planned moment that may still lie ahead; the tool has ended once now_ has
    // reached it.
    explicit VirtualTool(Script script) : script_(script), endedAt_(script.endsAt) {}

    bool waitFor(PumpGoal goal, double seconds) override {
        // Waiting for the output as well needs both moments. If the tool has no end or its output
        // has none, the goal is never reached and the wait uses its full length.
        std::optional<double> reachedAt = endedAt_;
        if (goal == PumpGoal::exitedAndOutputEnded) {
            reachedAt = endedAt_ && script_.outputEndsAfter ? std::optional(*endedAt_ + *script_.outputEndsAfter)
                                                            : std::nullopt;
        }
        // A goal reached exactly at the end of the wait counts as reached.
        if (reachedAt && *reachedAt <= now_ + seconds) {
            // The goal may have been reached before this wait began, and the clock must not run
            // backwards then.
            now_ = std::max(now_, *reachedAt);
            return true;
        }
        now_ += seconds;
        return false;
    }
    void signal(int signalNumber) override {
        signals_.push_back({now_, signalNumber});
        // A signal to a tool that has already ended is still recorded but cannot move its end.
        if (endedAt_ && *endedAt_ <= now_) return;
        if (signalNumber == SIGKILL) endedAt_ = now_;
        if (signalNumber == SIGTERM && script_.endsAfterTerm) endedAt_ = now_ + *script_.endsAfterTerm;
    }
    std::int32_t status() const override { return 7; }
    std::string output() const override { return "printed"; }
    bool outputCut() const override { return false; }

    [[nodiscard]] double now() const { return now_; }
    [[nodiscard]] const std::vector<SignalSent>& signals() const { return signals_; }

private:
    Script script_;
    std::optional<double> endedAt_;
    double now_ = 0;
    std::vector<SignalSent> signals_;
};

TEST(BoundedProcess, EndsAToolThatOverstaysAndReturnsInBoundedTime) {
    struct Case {
        const char* name;
        VirtualTool::Script script;
        double timeout;
        Result result;
        double returnsAt;
        std::vector<SignalSent> signals;
    };
    const Result ended{7, "printed"};
    const Result timedOut{Result::timedOut, "/sbin/tool did not exit within 10 s"};
    // With the output held open, the tool ends at 2 and the wait for its output lasts another 10
    // seconds, so the call returns at 12 with the tool's own result and no signal. A tool that
    // overstays gets SIGTERM at 10 and, if still running a second later, SIGKILL at 11. A limit of
    // 2.9 is cut to 2 in the message, while the signals keep to 2.9 and 3.9.
    const Case cases[] = {
        {"ends in time", {.endsAt = 3, .outputEndsAfter = 0}, 10, ended, 3, {}},
        {"a process it started holds the output open", {.endsAt = 2}, 10, ended, 12, {}},
        {"output ends a little after the tool", {.endsAt = 2, .outputEndsAfter = 1}, 10, ended, 3, {}},
        {"ends on SIGTERM", {.endsAfterTerm = 0}, 10, timedOut, 10, {{10, SIGTERM}}},
        {"ends within the grace second", {.endsAfterTerm = 0.5}, 10, timedOut, 10.5, {{10, SIGTERM}}},
        {"ignores SIGTERM", {}, 10, timedOut, 11, {{10, SIGTERM}, {11, SIGKILL}}},
        {"a fractional time-out is named in whole seconds",
         {},
         2.9,
         {Result::timedOut, "/sbin/tool did not exit within 2 s"},
         3.9,
         {{2.9, SIGTERM}, {3.9, SIGKILL}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        VirtualTool tool(c.script);
        EXPECT_EQ(boundedWait(tool, "/sbin/tool", c.timeout), c.result);
        EXPECT_DOUBLE_EQ(tool.now(), c.returnsAt);
        EXPECT_EQ(tool.signals(), c.signals);
    }
}

// Real tools that end on their own at once: no test waits for a time-out to pass.
TEST(BoundedProcess, RunsRealToolsAndCollectsWhatTheyPrint) {
    struct Case {
        const char* name;
        Invocation invocation;
        Result result;
    };
    // Standard error is collected with the output, and a tool ended by a signal reports the
    // signal's number as its status. The octal escape prints byte 0xFF, which becomes the three
    // bytes of U+FFFD; the expected literal is split because a b straight after \xBD would be read
    // as another hex digit.
    const Case cases[] = {
        {"standard error only, nonzero exit", {"/bin/sh", {"-c", "echo 'no anchor' >&2; exit 3"}}, {3, "no anchor\n"}},
        {"no input is end of file at once", {"/bin/cat", {}}, {0, ""}},
        {"input reaches the tool", {"/bin/cat", {}, "table cut\n"}, {0, "table cut\n"}},
        {"bytes that are not UTF-8 are replaced",
         {"/usr/bin/printf", {"a\\377b"}},
         {0, "a\xEF\xBF\xBD"
             "b"}},
        {"ended by a signal", {"/bin/sh", {"-c", "kill -TERM $$"}}, {SIGTERM, ""}},
        {"a zero time-out ends the tool at once",
         {"/bin/sleep", {"1000"}, std::nullopt, 0},
         {Result::timedOut, "/bin/sleep did not exit within 0 s"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(run(c.invocation), c.result);
    }
}

TEST(BoundedProcess, SaysWhenItCutWhatAToolPrinted) {
    // One byte more than is kept is the smallest output that must be cut. The status is still that
    // of the tool, so a cut shows in outputCut alone.
    const auto printed = std::to_string(platform::Subprocess::outputLimit + 1);
    const auto result = run({"/usr/bin/head", {"-c", printed, "/dev/zero"}});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.output.size(), platform::Subprocess::outputLimit);
    EXPECT_TRUE(result.outputCut);
    EXPECT_FALSE(run({"/bin/echo", {"whole"}}).outputCut);
}

TEST(BoundedProcess, AToolThatCannotStartSaysWhy) {
    platform::testing::TempRoot folder;
    // The temporary folder is new and empty, so the path is sure to be missing whatever the
    // machine has installed.
    const auto missing = (folder / "pfctl").string();
    EXPECT_EQ(run({missing, {"-s", "info"}}),
              (Result{Result::couldNotStart, "posix_spawn " + missing + ": No such file or directory"}));
}

TEST(BoundedProcess, InputAToolDoesNotReadNeverRaisesSigpipe) {
    // SIGPIPE keeps its default action here: were it raised, it would end the test process.
    ASSERT_EQ(std::signal(SIGPIPE, SIG_DFL), SIG_DFL);
    // A mebibyte is more than a pipe holds by default, so writing is still under way when the tool
    // exits without reading, and the write meets a closed pipe.
    EXPECT_EQ(run({"/bin/true", {}, std::string(1 << 20, 'x')}), (Result{0, ""}));

    // A null new set makes this call read the mask without changing it. SIGPIPE must be neither
    // blocked nor pending in this thread after the run: a signal left pending would strike once it
    // was unblocked.
    sigset_t mask;
    ASSERT_EQ(::pthread_sigmask(SIG_SETMASK, nullptr, &mask), 0);
    EXPECT_FALSE(sigismember(&mask, SIGPIPE));
    sigset_t pending;
    ASSERT_EQ(::sigpending(&pending), 0);
    EXPECT_FALSE(sigismember(&pending, SIGPIPE));
}

} // namespace
} // namespace mirelund::daemon::BoundedProcess
