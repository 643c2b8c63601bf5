#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>

namespace mirelund::platform {

// Makes a write to a pipe whose reader has gone fail with EPIPE instead of ending the process. A daemon
// calls it once at start, before it feeds any child; children get the default action back (see `spawn`).
void ignoreBrokenPipeSignal();

struct ProcessError {
    std::string call;    // the system call that failed
    std::string subject; // the executable it concerned
    int code = 0;        // errno

    // For example "posix_spawn /sbin/pfctl: No such file or directory".
    [[nodiscard]] std::string describe() const;
    bool operator==(const ProcessError&) const = default;
};

enum class TerminationReason { exit, uncaughtSignal };

// How a child ended: its exit status, or the number of the signal that ended it.
struct Termination {
    TerminationReason reason = TerminationReason::exit;
    int status = 0;

    bool operator==(const Termination&) const = default;
};

// What `pumpUntil` waits for. A child can end while a process it started still holds its output open, so
// waiting for the end of the output is a separate, possibly much later, goal.
enum class PumpGoal { exited, exitedAndOutputEnded };

// One child process: its standard input fed from a buffer, its standard output and standard error merged
// into one capture in the order written, and its identity held as a pidfd, so that a signal can never reach
// another process that reused its pid. Nothing runs in the background: the owner moves input and output
// along by calling `pump`/`pumpUntil` from whatever thread it likes, one thread at a time, so a child that
// prints a lot never stalls on a full pipe while the owner waits for it.
//
// The child is reaped by this object alone: the owning process must not ignore SIGCHLD or wait for any child
// (waitpid(-1, …)). A child still running when its Subprocess is destroyed is killed and reaped then, so no
// child outlives its owner unnoticed.
//
// At most `outputLimit` bytes of output are kept. What comes after is still read, so that the child never
// stalls on a full pipe, but dropped, and `outputCut` says so: a cut listing is not the whole truth.
class Subprocess {
public:
    using Deadline = std::chrono::steady_clock::time_point;

    // A tool's listing can grow with what users do (every connection they open is a line of the packet
    // filter's state listing); far more than any listing the daemon reads, far less than its memory.
    static constexpr std::size_t outputLimit = 16 * 1024 * 1024;

    // Starts `executable` (a path; no shell, no search) with `arguments` after it in its argument list, the
    // caller's environment and working directory. The child gets no descriptor of the caller's beyond its
    // three standard ones, the default action for SIGPIPE and an empty signal mask. It sees end of file on
    // its standard input once `input` has been written (at once when `input` is empty). Fails when the
    // executable cannot be started (absent, not executable, …), naming the failed call and errno.
    [[nodiscard]] static std::expected<Subprocess, ProcessError>
    spawn(const std::filesystem::path& executable, std::span<const std::string> arguments, std::string input = {});

    Subprocess(Subprocess&& other) noexcept;
    Subprocess& operator=(Subprocess&&) = delete;
    ~Subprocess();

    [[nodiscard]] pid_t pid() const { return pid_; }

    // Waits until the child ends, output arrives or ends, or input can be written, or until `deadline`; then
    // handles whatever is ready and returns. Input the child no longer reads (its end closed, the child gone)
    // is dropped. Returns at once when nothing is left to wait for.
    [[nodiscard]] std::expected<void, ProcessError> pump(Deadline deadline);
    // Pumps until `goal` is reached (true) or `deadline` passes (false).
    [[nodiscard]] std::expected<bool, ProcessError> pumpUntil(PumpGoal goal, Deadline deadline);

    // Sends `signalNumber` through the pidfd. A child that has already been reaped is not signalled, and
    // that is not an error.
    [[nodiscard]] std::expected<void, ProcessError> signal(int signalNumber);

    // Set once the child has ended and been reaped by a pump.
    [[nodiscard]] const std::optional<Termination>& termination() const { return termination_; }
    [[nodiscard]] bool outputEnded() const { return output_ < 0; }
    // The merged output read so far, as raw bytes: all of it, or its first `outputLimit` bytes once cut.
    [[nodiscard]] const std::string& output() const { return captured_; }
    // Whether output beyond `outputLimit` was dropped.
    [[nodiscard]] bool outputCut() const { return outputCut_; }

private:
    Subprocess(std::string executable, pid_t pid, int pidfd, int input, int output, std::string pendingInput);

    [[nodiscard]] bool reached(PumpGoal goal) const;
    void feedInput();
    [[nodiscard]] std::expected<void, ProcessError> drainOutput();
    [[nodiscard]] std::expected<void, ProcessError> reap();
    [[nodiscard]] ProcessError failure(const char* call, int code) const;

    std::string executable_;
    pid_t pid_ = -1;
    int pidfd_ = -1;
    int input_ = -1;  // our end of the child's standard input; -1 once closed
    int output_ = -1; // our end of the merged output; -1 once it reached end of file
    std::string pendingInput_;
    std::size_t written_ = 0;
    std::string captured_;
    bool outputCut_ = false;
    std::optional<Termination> termination_;
};

} // namespace mirelund::platform
