#include "DaemonService/Handover.h"

#include "Platform/Process/OwnCommandLine.h"
#include "Platform/Runtime/UniqueFd.h"

#include <fmt/format.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <system_error>
#include <vector>

extern char** environ;

namespace mirelund::daemon {
namespace {

// Names the descriptor on which a successor started by hand says that it serves.
constexpr std::string_view kReadyVariable = "MIRELUND_HANDOVER_READY";
// Set aside for the pipe: the daemon started by hand inherits no other descriptor past the standard three.
constexpr int kReadyDescriptor = 3;
// A successor takes its locks, binds its sockets and settles the stored session in well under a second.
constexpr int kServingLimitMilliseconds = 20'000;

[[nodiscard]] std::string failed(std::string_view call, int error) {
    return fmt::format("{}: {}", call, std::generic_category().message(error));
}

// This process's environment, with the variable that names the pipe.
[[nodiscard]] std::vector<std::string> successorEnvironment() {
    const auto named = fmt::format("{}=", kReadyVariable);
    std::vector<std::string> environment;
    for (char** entry = environ; *entry; ++entry) {
        if (!std::string_view(*entry).starts_with(named)) environment.emplace_back(*entry);
    }
    environment.push_back(fmt::format("{}{}", named, kReadyDescriptor));
    return environment;
}

// Empty once the successor has said that it serves; otherwise why it did not.
[[nodiscard]] std::string awaitServing(int heard, platform::UniqueFd told) {
    told.reset(); // only the successor's end is left, so its end reads as the end of the pipe
    pollfd wait{heard, POLLIN, 0};
    int ready = 0;
    while ((ready = ::poll(&wait, 1, kServingLimitMilliseconds)) < 0 && errno == EINTR) {}
    if (ready < 0) return failed("poll", errno);
    if (ready == 0) return fmt::format("the successor did not serve within {} s", kServingLimitMilliseconds / 1000);
    char word = 0;
    if (::read(heard, &word, 1) == 1) return {};
    return "the successor ended before it served";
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
    if (!told || std::string_view(told) != std::to_string(kReadyDescriptor)) return;
    ::unsetenv(kReadyVariable.data());
    (void)!::write(kReadyDescriptor, "1", 1);
    ::close(kReadyDescriptor);
}

std::string Handover::startSuccessor(const std::filesystem::path& path, Starter starter) {
    if (starter == Starter::serviceManager) {
        std::fflush(stderr);
        ::_exit(0);
    }
    auto arguments = platform::ownCommandLine();
    if (arguments.empty()) arguments.push_back(path.string());
    std::vector<char*> argv;
    for (auto& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);

    // The successor says on this pipe that it serves; it ends without a word when it does not.
    int pipe[2];
    if (::pipe2(pipe, O_CLOEXEC) != 0) return failed("pipe2", errno);
    const platform::UniqueFd heard(pipe[0]);
    // Above the number it is given in the successor: duplicated onto itself it would stay close-on-exec.
    platform::UniqueFd told(::fcntl(pipe[1], F_DUPFD_CLOEXEC, kReadyDescriptor + 1));
    const int duplicated = errno;
    ::close(pipe[1]);
    if (!told) return failed("fcntl", duplicated);
    // A descriptor some library opened without close-on-exec would live on in the successor, which knows
    // nothing of it: a listening socket or the instance lock held for ever.
    if (::close_range(3, ~0U, CLOSE_RANGE_CLOEXEC) != 0) return failed("close_range", errno);
    auto environment = successorEnvironment();
    std::vector<char*> envp;
    for (auto& entry : environment) envp.push_back(entry.data());
    envp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    ::posix_spawn_file_actions_init(&actions);
    ::posix_spawnattr_init(&attributes);
    // The successor starts with the signal mask of a fresh process, not that of the ticker's thread.
    sigset_t none;
    sigemptyset(&none);
    int status = ::posix_spawn_file_actions_adddup2(&actions, told.get(), kReadyDescriptor);
    if (status == 0) status = ::posix_spawnattr_setsigmask(&attributes, &none);
    if (status == 0) status = ::posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK);
    pid_t successor = -1;
    std::fflush(stdout);
    std::fflush(stderr);
    if (status == 0) status = ::posix_spawn(&successor, path.c_str(), &actions, &attributes, argv.data(), envp.data());
    ::posix_spawn_file_actions_destroy(&actions);
    ::posix_spawnattr_destroy(&attributes);
    if (status != 0) return failed(fmt::format("posix_spawn {}", path.string()), status);

    const auto served = awaitServing(heard.get(), std::move(told));
    if (served.empty()) {
        std::fflush(stderr);
        ::_exit(0);
    }
    (void)::kill(successor, SIGKILL);
    while (::waitpid(successor, nullptr, 0) < 0 && errno == EINTR) {}
    return served;
}

} // namespace mirelund::daemon
