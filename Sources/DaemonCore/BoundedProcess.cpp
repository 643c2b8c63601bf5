#include "DaemonCore/BoundedProcess.h"

#include "MirelundCore/Text/Unicode.h"

#include <fmt/format.h>

#include <chrono>
#include <csignal>
#include <ctime>
#include <pthread.h>

namespace mirelund::daemon::BoundedProcess {
namespace {

// How long a tool asked to end with SIGTERM gets before SIGKILL.
constexpr double kGraceSeconds = 1;

// Holds SIGPIPE back from the calling thread for the length of a run, so that feeding a tool that has closed
// its input fails with EPIPE instead of ending the daemon. A SIGPIPE raised meanwhile is taken back before
// the old mask returns; one that was pending before the run is left to the caller.
class BrokenPipeShield {
public:
    BrokenPipeShield() {
        sigemptyset(&brokenPipe_);
        sigaddset(&brokenPipe_, SIGPIPE);
        ::pthread_sigmask(SIG_BLOCK, &brokenPipe_, &previous_);
        sigset_t pending;
        sigemptyset(&pending);
        ::sigpending(&pending);
        wasPending_ = sigismember(&pending, SIGPIPE) == 1;
    }
    BrokenPipeShield(const BrokenPipeShield&) = delete;
    BrokenPipeShield& operator=(const BrokenPipeShield&) = delete;
    ~BrokenPipeShield() {
        if (!wasPending_) {
            const timespec immediately{};
            while (::sigtimedwait(&brokenPipe_, nullptr, &immediately) == SIGPIPE) {}
        }
        ::pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
    }

private:
    sigset_t brokenPipe_{};
    sigset_t previous_{};
    bool wasPending_ = false;
};

class LiveTool final : public RunningTool {
public:
    explicit LiveTool(platform::Subprocess child) : child_(std::move(child)) {}

    bool waitFor(platform::PumpGoal goal, double seconds) override {
        using Clock = std::chrono::steady_clock;
        const auto limit = std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
        const auto reached = child_.pumpUntil(goal, Clock::now() + limit);
        return reached && *reached;
    }
    void signal(int signalNumber) override { (void)child_.signal(signalNumber); }
    std::int32_t status() const override { return child_.termination()->status; }
    std::string output() const override { return child_.output(); }
    bool outputCut() const override { return child_.outputCut(); }

private:
    platform::Subprocess child_;
};

} // namespace

Result boundedWait(RunningTool& tool, std::string_view executable, double timeout) {
    if (!tool.waitFor(platform::PumpGoal::exited, timeout)) {
        tool.signal(SIGTERM);
        if (!tool.waitFor(platform::PumpGoal::exited, kGraceSeconds)) tool.signal(SIGKILL);
        return {Result::timedOut,
                fmt::format("{} did not exit within {} s", executable, static_cast<long long>(timeout))};
    }
    // The tool has ended, but a process it started may still hold the output open: wait for the rest only
    // so long, and report what arrived by then.
    (void)tool.waitFor(platform::PumpGoal::exitedAndOutputEnded, timeout);
    return {tool.status(), decodeUtf8Lossy(tool.output()), tool.outputCut()};
}

Result run(const Invocation& invocation) {
    const BrokenPipeShield shield;
    auto child = platform::Subprocess::spawn(invocation.executable, invocation.arguments,
                                             invocation.input.value_or(std::string()));
    if (!child) return {Result::couldNotStart, child.error().describe()};
    LiveTool tool(std::move(*child));
    return boundedWait(tool, invocation.executable, invocation.timeout);
}

} // namespace mirelund::daemon::BoundedProcess
