#include "DaemonService/Handover.h"

#include "Platform/Process/OwnCommandLine.h"
#include "Platform/Runtime/UniqueFd.h"
#include "Platform/Services/SocketActivatedStart.h"
#include "Platform/Text/WholeNumber.h"

#include <fmt/format.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <system_error>
#include <vector>

extern char** environ;

namespace mirelund::daemon {
namespace {

// Names the descriptor on which a successor says that it serves.
constexpr std::string_view kReadyVariable = "MIRELUND_HANDOVER_READY";
// A successor takes its locks, binds its sockets and settles the stored session in well under a second.
constexpr int kServingLimitMilliseconds = 20'000;
// The manager deals with its messages as they come; this only bounds a manager that has stopped hearing.
constexpr std::chrono::milliseconds kManagerLimit{5'000};
// Far more than a manager hands over and the pipe after them.
constexpr int kLastReadyDescriptor = 64;

[[nodiscard]] std::string failed(std::string_view call, int error) {
    return fmt::format("{}: {}", call, std::generic_category().message(error));
}

[[noreturn]] void endProcess() {
    std::fflush(stdout);
    std::fflush(stderr);
    ::_exit(0);
}

// This process's environment, with the variable that names the pipe at `ready`.
[[nodiscard]] std::vector<std::string> successorEnvironment(int ready) {
    const auto named = fmt::format("{}=", kReadyVariable);
    std::vector<std::string> environment;
    for (char** entry = environ; *entry; ++entry) {
        if (!std::string_view(*entry).starts_with(named)) environment.emplace_back(*entry);
    }
    environment.push_back(fmt::format("{}{}", named, ready));
    return environment;
}

// Empty once the successor has said that it serves; otherwise why it did not.
[[nodiscard]] std::string awaitServing(int heard) {
    pollfd wait{heard, POLLIN, 0};
    int ready = 0;
    while ((ready = ::poll(&wait, 1, kServingLimitMilliseconds)) < 0 && errno == EINTR) {}
    if (ready < 0) return failed("poll", errno);
    if (ready == 0) return fmt::format("the successor did not serve within {} s", kServingLimitMilliseconds / 1000);
    char word = 0;
    if (::read(heard, &word, 1) == 1) return {};
    return "the successor ended before it served";
}

// Empty once the successor serves and, under a manager, the manager has taken it as the daemon.
[[nodiscard]] std::string handOverTo(pid_t successor, int heard, const Handover::Launch& launch) {
    auto served = awaitServing(heard);
    if (!served.empty() || !launch.manager) return served;
    if (auto told = launch.manager->tell(fmt::format("MAINPID={}", successor), kManagerLimit); !told) {
        return fmt::format("the service manager did not take the successor as the daemon: {}", told.error().describe());
    }
    // The manager refuses a successor that has ended as gone, and would then take this daemon's end for the
    // service's. Looked at without reaping it, so that its number names no other process before it is killed.
    siginfo_t ended{};
    if (::waitid(P_PID, static_cast<id_t>(successor), &ended, WEXITED | WNOHANG | WNOWAIT) == 0 && ended.si_pid != 0) {
        return "the successor ended before the service manager took it as the daemon";
    }
    return {};
}

} // namespace

Handover::Outcome Handover::run() const {
    const auto replacement = verdict();
    // Servability only matters once there is somewhere to hand over to, and checking it costs a self-check.
    const bool servable = replacement == HandoverPolicy::Replacement::validated ? stillServable() : true;
    const bool stuck = isStuck();
    if (!HandoverPolicy::shouldRetire(replacement, stuck, sinceLastRequest(), servable)) return Outcome::nothingToDo;

    Outcome outcome = Outcome::requestArrived;
    const bool settled = whileSettled([&](bool sessionInForce) {
        // A request may have come in while we waited for the lock; its client must not be cut off.
        if (!HandoverPolicy::nothingToInterrupt(sinceLastRequest(), servable)) return;
        outcome = Outcome::retiring;
        retire(sessionInForce, servable);
    });
    return settled ? outcome : Outcome::unsettled;
}

void Handover::logRetiring(const platform::Logger& lifecycle, bool sessionInForce, bool servable) {
    if (!servable) lifecycle.notice("handing over without waiting for a quiet moment: no client can hear this daemon");
    if (sessionInForce) {
        lifecycle.notice("another daemon is at our path — handing over mid-session; launchd starts it at once, "
                         "since session.json exists, and its launch reconcile resumes the session");
    } else {
        lifecycle.notice("another daemon is at our path — handing over; launchd starts it on the next message, "
                         "or at once if a schedule exists");
    }
}

void Handover::logDeferral(const platform::Logger& lifecycle, Outcome outcome) {
    switch (outcome) {
    case Outcome::unsettled: lifecycle.notice("handover deferred: a stuck block or a teardown is in flight"); break;
    case Outcome::requestArrived: lifecycle.notice("handover deferred: a request arrived since the decision"); break;
    case Outcome::nothingToDo:
    case Outcome::retiring: break;
    }
}

void Handover::tellServing() {
    const char* told = std::getenv(kReadyVariable.data());
    if (!told) return;
    const auto ready = platform::wholeNumber<int>(told);
    ::unsetenv(kReadyVariable.data());
    if (!ready || *ready <= STDERR_FILENO || *ready > kLastReadyDescriptor) return;
    // Whoever started this process wrote the variable: only the writing end of a pipe is told anything, and only
    // closed once it was.
    struct stat status {};
    if (::fstat(*ready, &status) != 0 || !S_ISFIFO(status.st_mode)) return;
    if ((::fcntl(*ready, F_GETFL) & O_ACCMODE) != O_WRONLY) return;
    (void)!::write(*ready, "1", 1);
    ::close(*ready);
}

std::string Handover::startSuccessor(const std::filesystem::path& path, const Launch& launch) {
    if (!launch.manager && !launch.sockets.empty()) endProcess();
    auto arguments = platform::ownCommandLine();
    if (arguments.empty()) arguments.push_back(path.string());

    // The successor says on this pipe that it serves; it ends without a word when it does not.
    int pipe[2];
    if (::pipe2(pipe, O_CLOEXEC) != 0) return failed("pipe2", errno);
    const platform::UniqueFd heard(pipe[0]);
    platform::UniqueFd told(pipe[1]);
    const int ready = STDERR_FILENO + 1 + static_cast<int>(launch.sockets.size());
    std::fflush(stdout);
    std::fflush(stderr);
    const int toldEnd[] = {told.get()};
    const auto started = platform::startSocketActivated(path, std::move(arguments), successorEnvironment(ready),
                                                        launch.sockets, toldEnd);
    if (!started) return started.error().describe();
    told.reset(); // only the successor's end is left, so its end reads as the end of the pipe
    const auto why = handOverTo(*started, heard.get(), launch);
    if (why.empty()) endProcess();
    (void)::kill(*started, SIGKILL);
    while (::waitpid(*started, nullptr, 0) < 0 && errno == EINTR) {}
    return why;
}

} // namespace mirelund::daemon
