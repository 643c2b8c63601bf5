#include "DaemonService/Handover.h"


#include "Platform/Process/OwnCommandLine.h"

#include <fmt/format.h>

#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <system_error>
#include <vector>

extern char** environ;

namespace mirelund::daemon {
namespace {

[[nodiscard]] std::string failed(std::string_view call, int error) {
    return fmt::format("{}: {}", call, std::generic_category().message(error));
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

    // A descriptor some library opened without close-on-exec would live on in the successor, which knows
    // nothing of it: a listening socket or the instance lock held for ever.
    if (::close_range(3, ~0U, CLOSE_RANGE_CLOEXEC) != 0) return failed("close_range", errno);
    // The successor starts with the signal mask of a fresh process, not that of the ticker's thread.
    sigset_t none;
    sigset_t kept;
    sigemptyset(&none);
    (void)::pthread_sigmask(SIG_SETMASK, &none, &kept);
    std::fflush(stdout);
    std::fflush(stderr);
    ::execve(path.c_str(), argv.data(), environ);
    const int error = errno;
    (void)::pthread_sigmask(SIG_SETMASK, &kept, nullptr);
    return failed(fmt::format("execve {}", path.string()), error);
}

} // namespace mirelund::daemon
