#include "FilterService/MirelundFilterMain.h"

#include <csignal>
#include <cstdio>
#include <future>

#include <unistd.h>

namespace mirelund::filter {
namespace {

[[nodiscard]] sigset_t stopSignals() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGINT);
    return set;
}

} // namespace

std::expected<platform::InstanceLock, platform::InstanceLockError>
MirelundFilterMain::claimInstance(const platform::SystemRoot& root) {
    return platform::InstanceLock::claim(platform::runtimeFolder(root) / "filter", "filter");
}

void MirelundFilterMain::blockStopSignals() {
    const auto set = stopSignals();
    ::pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

void MirelundFilterMain::run(MirelundFilterProvider::Environment environment,
                             std::function<void(MirelundFilterProvider&)> started, std::function<void()> stopping) {
    auto log = environment.log;
    auto provider = MirelundFilterProvider::make(std::move(environment));
    // The packets reach the provider before its first rules are applied and reported, so that no report says
    // rules are in force while nothing is filtered yet.
    if (started) started(*provider);
    // The start's outcome is logged by the provider; a filter that did not start keeps serving verdicts.
    provider->startFilter([](std::optional<platform::FilterError>) {});
    const auto set = stopSignals();
    int signal = 0;
    while (::sigwait(&set, &signal) != 0) {}
    if (stopping) stopping();
    std::promise<void> stopped;
    provider->stopFilter(platform::FilterStopReason::none, [&stopped] { stopped.set_value(); });
    stopped.get_future().wait();
    std::fflush(stderr);
    // Other threads may be inside the provider; nothing is torn down on the way out.
    ::_exit(0);
}

} // namespace mirelund::filter
