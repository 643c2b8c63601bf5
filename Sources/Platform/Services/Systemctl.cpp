/*
 * Runs systemctl once, blocking until it exits or the limit passes, and turns every outcome but an
 * exit with status 0 into a UnitsError of the step "run", whose subject is the whole command line.
 */
#include "Platform/Services/Systemctl.h"

#include "Platform/Process/Subprocess.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <chrono>
#include <csignal>
#include <filesystem>

namespace mirelund::platform {

std::expected<void, UnitsError> runSystemctl(const std::vector<std::string>& arguments, Duration limit,
                                             std::string& output) {
    const auto subject = fmt::format("systemctl {}", fmt::join(arguments, " "));
    auto process = Subprocess::spawn(std::filesystem::path("/usr/bin/systemctl"), arguments);
    if (!process) return std::unexpected(UnitsError{"run", subject, process.error().describe()});
    const auto ended = process->pumpUntil(PumpGoal::exited, std::chrono::steady_clock::now() + limit);
    // A failed wait and a passed deadline end alike. The second wait gives the killed process up
    // to five seconds to end before its output is copied; its result is ignored, as the run has
    // failed either way.
    if (!ended || !*ended) {
        (void)process->signal(SIGKILL);
        (void)process->pumpUntil(PumpGoal::exited, std::chrono::steady_clock::now() + std::chrono::seconds(5));
        output = process->output();
        return std::unexpected(UnitsError{"run", subject, "did not finish"});
    }
    output = process->output();
    const auto& end = *process->termination();
    if (end.reason == TerminationReason::exit && end.status == 0) return {};
    return std::unexpected(UnitsError{"run", subject, fmt::format("ended with status {}", end.status)});
}

} // namespace mirelund::platform
