/*
 * Starts a child with posix_spawn over two pipes and drives it from its owner's calls. `spawn`
 * hands the pidfd and our pipe ends to a Subprocess, whose `pump` makes one ppoll over the
 * descriptors still of interest and passes the ready ones to `feedInput`, `drainOutput` and
 * `reap`. These record progress by setting closed descriptors to -1 and by filling `termination_`;
 * `pumpUntil` tests that same state, and the next poll leaves out what is done. The destructor
 * kills and reaps a child that no pump has reaped.
 */
#include "Platform/Process/Subprocess.h"

#include "Platform/Runtime/UniqueFd.h"

#include <fmt/format.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

// glibc 2.36 declares these without C linkage for C++.
extern "C" {
#include <sys/pidfd.h>
}

#include <algorithm>
#include <array>
#include <system_error>
#include <utility>
#include <vector>

namespace mirelund::platform {
namespace {

using Clock = std::chrono::steady_clock;

// The -1 left behind is the mark of a closed end: a second call does nothing, and `pump` no longer
// watches it.
void closeIfOpen(int& fd) {
    if (fd >= 0) ::close(fd);
    fd = -1;
}

struct Pipe {
    UniqueFd readEnd;
    UniqueFd writeEnd;
};

// Both ends close on exec and sit above the standard descriptors: were one of them 0, 1 or 2 (a daemon
// started with closed standard streams), the child's redirections could overwrite each other.
[[nodiscard]] std::expected<void, int> makePipe(Pipe& pipe) {
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0) return std::unexpected(errno);
    pipe.readEnd.reset(ends[0]);
    pipe.writeEnd.reset(ends[1]);
    // pipe2 takes the lowest free numbers. With only 0 closed and 3 free it returns 0 and 3; the 0
    // is then duplicated to the first free number from 3 up, here 4.
    for (UniqueFd* end : {&pipe.readEnd, &pipe.writeEnd}) {
        if (end->get() > STDERR_FILENO) continue;
        const int moved = ::fcntl(end->get(), F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
        if (moved < 0) return std::unexpected(errno);
        end->reset(moved);
    }
    return {};
}

// Meant for our two pipe ends: `feedInput` and `drainOutput` loop until EAGAIN, and on a blocking
// descriptor they would hang inside `pump` past its deadline. The child's ends have their own
// status flags and stay blocking.
[[nodiscard]] bool setNonBlocking(int fd) {
    const int flags = ::fcntl(fd, F_GETFL);
    return flags >= 0 && ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) == 0;
}

// Owns the spawn attributes and file actions for one launch.
class LaunchSettings {
public:
    LaunchSettings() {
        status_ = ::posix_spawn_file_actions_init(&actions_);
        if (status_ == 0) status_ = ::posix_spawnattr_init(&attributes_);
    }
    LaunchSettings(const LaunchSettings&) = delete;
    LaunchSettings& operator=(const LaunchSettings&) = delete;
    ~LaunchSettings() {
        ::posix_spawn_file_actions_destroy(&actions_);
        ::posix_spawnattr_destroy(&attributes_);
    }

    // The child reads `input` and writes both output streams to `output`; nothing else of ours leaks into
    // it. It starts with the default SIGPIPE action (ours is ignored) and no blocked signals.
    [[nodiscard]] int prepare(int input, int output) {
        sigset_t defaults;
        sigemptyset(&defaults);
        sigaddset(&defaults, SIGPIPE);
        sigset_t none;
        sigemptyset(&none);
        // The child carries these out in the order added. The three dup2 calls must come before
        // the closefrom, which closes the original pipe ends too; the copies made by dup2 lose
        // close-on-exec and so survive into the new program.
        if (status_ == 0) status_ = ::posix_spawn_file_actions_adddup2(&actions_, input, STDIN_FILENO);
        if (status_ == 0) status_ = ::posix_spawn_file_actions_adddup2(&actions_, output, STDOUT_FILENO);
        if (status_ == 0) status_ = ::posix_spawn_file_actions_adddup2(&actions_, output, STDERR_FILENO);
        if (status_ == 0) status_ = ::posix_spawn_file_actions_addclosefrom_np(&actions_, STDERR_FILENO + 1);
        if (status_ == 0) status_ = ::posix_spawnattr_setsigdefault(&attributes_, &defaults);
        if (status_ == 0) status_ = ::posix_spawnattr_setsigmask(&attributes_, &none);
        // posix_spawn ignores the signal set and the mask unless their flags are set.
        if (status_ == 0) {
            status_ = ::posix_spawnattr_setflags(&attributes_, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
        }
        return status_;
    }

    [[nodiscard]] const posix_spawn_file_actions_t* actions() const { return &actions_; }
    [[nodiscard]] const posix_spawnattr_t* attributes() const { return &attributes_; }

private:
    posix_spawn_file_actions_t actions_{};
    posix_spawnattr_t attributes_{};
    // The first error number met, or 0. Once it is set the remaining steps in `prepare` are
    // skipped and it is returned; the posix_spawn family returns its errors instead of setting
    // errno.
    int status_ = 0;
};

// A deadline already past gives zero, a poll that doesn't wait, because ppoll rejects a negative
// timeout. With 2.5 s left the result is 2 s and 500000000 ns.
[[nodiscard]] timespec remainingUntil(Subprocess::Deadline deadline) {
    const auto left = std::max(deadline - Clock::now(), Clock::duration::zero());
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(left);
    const auto nanoseconds = std::chrono::duration_cast<std::chrono::nanoseconds>(left - seconds);
    return timespec{static_cast<time_t>(seconds.count()), static_cast<long>(nanoseconds.count())};
}

// Blocks until the child has ended, and reaps it. On false, errno still holds the reason from
// waitid.
[[nodiscard]] bool waitForEnd(int pidfd, siginfo_t& info) {
    while (::waitid(P_PIDFD, static_cast<id_t>(pidfd), &info, WEXITED) != 0) {
        if (errno != EINTR) return false;
    }
    return true;
}

} // namespace

// An ignored signal stays ignored across exec, which is why `LaunchSettings::prepare` has to reset
// SIGPIPE for the child.
void ignoreBrokenPipeSignal() {
    struct sigaction action {};
    action.sa_handler = SIG_IGN;
    sigemptyset(&action.sa_mask);
    ::sigaction(SIGPIPE, &action, nullptr);
}

std::string ProcessError::describe() const {
    return fmt::format("{} {}: {}", call, subject, std::generic_category().message(code));
}

std::expected<Subprocess, ProcessError> Subprocess::spawn(const std::filesystem::path& executable,
                                                          std::span<const std::string> arguments, std::string input) {
    std::string path = executable.string();
    const auto fail = [&](const char* call, int code) { return std::unexpected(ProcessError{call, path, code}); };

    Pipe in;
    Pipe out;
    if (auto made = makePipe(in); !made) return fail("pipe2", made.error());
    if (auto made = makePipe(out); !made) return fail("pipe2", made.error());
    if (!setNonBlocking(in.writeEnd.get()) || !setNonBlocking(out.readEnd.get())) return fail("fcntl", errno);

    LaunchSettings settings;
    if (const int status = settings.prepare(in.readEnd.get(), out.writeEnd.get()); status != 0) {
        return fail("posix_spawn", status);
    }
    std::vector<std::string> argv{path};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    // These pointers lead into the strings of `argv`, which must therefore be complete before the
    // loop: growing it later could move the strings. The null pointer at the end is how the new
    // program finds the end of its list.
    std::vector<char*> argvPointers;
    for (auto& argument : argv) argvPointers.push_back(argument.data());
    argvPointers.push_back(nullptr);

    pid_t pid = -1;
    const int status =
        ::posix_spawn(&pid, path.c_str(), settings.actions(), settings.attributes(), argvPointers.data(), environ);
    if (status != 0) return fail("posix_spawn", status);

    // Until it is reaped, the child keeps its pid, so opening the pidfd by pid cannot pick up a stranger.
    const int pidfd = ::pidfd_open(pid, 0);
    if (pidfd < 0) {
        // Saved first, since kill and waitpid may overwrite errno. The child already runs at this
        // point, so it is ended and reaped here, there being no Subprocess to do it later.
        const int code = errno;
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
        return fail("pidfd_open", code);
    }
    // With no input our end closes on return, and the child reads end of file at once.
    const int inputEnd = input.empty() ? -1 : in.writeEnd.release();
    // The child's ends stay behind in `in` and `out` and close on return. Were our copy of the
    // output's write end kept open, `output_` would never reach end of file.
    return Subprocess(std::move(path), pid, pidfd, inputEnd, out.readEnd.release(), std::move(input));
}

Subprocess::Subprocess(std::string executable, pid_t pid, int pidfd, int input, int output, std::string pendingInput)
    : executable_(std::move(executable)), pid_(pid), pidfd_(pidfd), input_(input), output_(output),
      pendingInput_(std::move(pendingInput)) {}

// The source is left with -1 in its descriptors, so its destructor returns early. Otherwise
// destroying it would kill the child that now belongs to the new object.
Subprocess::Subprocess(Subprocess&& other) noexcept
    : executable_(std::move(other.executable_)), pid_(std::exchange(other.pid_, -1)),
      pidfd_(std::exchange(other.pidfd_, -1)), input_(std::exchange(other.input_, -1)),
      output_(std::exchange(other.output_, -1)), pendingInput_(std::move(other.pendingInput_)),
      written_(other.written_), captured_(std::move(other.captured_)), outputCut_(other.outputCut_),
      termination_(other.termination_) {}

Subprocess::~Subprocess() {
    closeIfOpen(input_);
    closeIfOpen(output_);
    if (pidfd_ < 0) return;
    // Once `termination_` is set there is nothing left to kill or wait for. Otherwise this blocks
    // until the killed child is gone, so that it doesn't remain a zombie.
    if (!termination_) {
        ::pidfd_send_signal(pidfd_, SIGKILL, nullptr, 0);
        siginfo_t info{};
        (void)waitForEnd(pidfd_, info);
    }
    closeIfOpen(pidfd_);
}

std::expected<void, ProcessError> Subprocess::pump(Deadline deadline) {
    std::array<pollfd, 3> fds{};
    nfds_t count = 0;
    const auto watch = [&](int fd, short events) -> const pollfd* {
        if (fd < 0) return nullptr;
        fds[count] = pollfd{fd, events, 0};
        return &fds[count++];
    };
    // A pidfd stays readable after the child has ended, so watching it past the reaping would make
    // each later ppoll return at once.
    const pollfd* child = termination_ ? nullptr : watch(pidfd_, POLLIN);
    const pollfd* out = watch(output_, POLLIN);
    const pollfd* in = watch(input_, POLLOUT);
    if (count == 0) return {};

    const timespec timeout = remainingUntil(deadline);
    if (::ppoll(fds.data(), count, &timeout, nullptr) < 0) {
        // An interrupted wait counts as a pass in which nothing was ready; `pumpUntil` checks its
        // goal and deadline again and goes on.
        if (errno == EINTR) return {};
        return std::unexpected(failure("ppoll", errno));
    }
    // Any event counts, not just the one asked for: a closed far end may show up as POLLHUP or
    // POLLERR alone, and the read or write is what finds that out and closes our end. Output is
    // drained before the child is reaped, so that what was ready together with the exit is in
    // `captured_` when `termination_` gets set.
    if (in != nullptr && in->revents != 0) feedInput();
    if (out != nullptr && out->revents != 0) {
        if (auto drained = drainOutput(); !drained) return drained;
    }
    if (child != nullptr && child->revents != 0) return reap();
    return {};
}

std::expected<bool, ProcessError> Subprocess::pumpUntil(PumpGoal goal, Deadline deadline) {
    // The goal is tested before the clock, so a goal already reached gives true even when the
    // deadline has passed. One pump is seldom enough, as it returns after any event.
    while (!reached(goal)) {
        if (Clock::now() >= deadline) return false;
        if (auto pumped = pump(deadline); !pumped) return std::unexpected(std::move(pumped.error()));
    }
    return true;
}

std::expected<void, ProcessError> Subprocess::signal(int signalNumber) {
    if (termination_) return {};
    // ESRCH can only mean that our own, not yet reaped, child has ended.
    if (::pidfd_send_signal(pidfd_, signalNumber, nullptr, 0) != 0 && errno != ESRCH) {
        return std::unexpected(failure("pidfd_send_signal", errno));
    }
    return {};
}

bool Subprocess::reached(PumpGoal goal) const {
    switch (goal) {
    case PumpGoal::exited: return termination_.has_value();
    case PumpGoal::exitedAndOutputEnded: return termination_.has_value() && outputEnded();
    }
    return false;
}

void Subprocess::feedInput() {
    while (written_ < pendingInput_.size()) {
        const auto count = ::write(input_, pendingInput_.data() + written_, pendingInput_.size() - written_);
        if (count > 0) {
            written_ += static_cast<std::size_t>(count);
            continue;
        }
        if (count < 0 && errno == EINTR) continue;
        // The pipe is full; `written_` keeps the place for the next pass. Of 100000 bytes for an
        // empty pipe holding 65536, the first pass writes 65536 and later ones the other 34464.
        if (count < 0 && errno == EAGAIN) return;
        break; // EPIPE and the like: the child will never read the rest
    }
    // Reached when everything is written and when writing failed. Closing is what gives the child
    // its end of file.
    closeIfOpen(input_);
    pendingInput_ = {};
}

std::expected<void, ProcessError> Subprocess::drainOutput() {
    std::array<char, 65536> buffer;
    for (;;) {
        const auto count = ::read(output_, buffer.data(), buffer.size());
        if (count > 0) {
            // `captured_` never grows past `outputLimit`, so the subtraction can't wrap. With
            // 16777000 bytes captured and 1000 just read, 216 are kept, 784 dropped and the cut is
            // noted.
            const auto kept = std::min(static_cast<std::size_t>(count), outputLimit - captured_.size());
            captured_.append(buffer.data(), kept);
            if (kept < static_cast<std::size_t>(count)) outputCut_ = true;
            continue;
        }
        // Zero means that every write end is closed, including those inherited by processes the
        // child started.
        if (count == 0) {
            closeIfOpen(output_);
            return {};
        }
        if (errno == EINTR) continue;
        if (errno == EAGAIN) return {};
        return std::unexpected(failure("read", errno));
    }
}

std::expected<void, ProcessError> Subprocess::reap() {
    siginfo_t info{};
    if (!waitForEnd(pidfd_, info)) return std::unexpected(failure("waitid", errno));
    // `si_status` is an exit status or a signal number depending on `si_code`: exit(3) gives
    // `exit` with 3, a SIGKILL gives `uncaughtSignal` with 9. A death with a core dump counts as a
    // signal too.
    termination_ = info.si_code == CLD_EXITED ? Termination{TerminationReason::exit, info.si_status}
                                              : Termination{TerminationReason::uncaughtSignal, info.si_status};
    return {};
}

ProcessError Subprocess::failure(const char* call, int code) const { return ProcessError{call, executable_, code}; }

} // namespace mirelund::platform
