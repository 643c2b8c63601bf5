/*
 * Hands an update package to a separate tool started through pkexec and turns the way that process
 * ends into a result. The encoded package goes to the tool's standard input, the call blocks until
 * the tool exits or the limit passes, and the exit status then decides between success, a refusal
 * and a failure told in the tool's own words.
 */
#include "Platform/Updates/ToolInstall.h"

#include "Platform/Process/Subprocess.h"

#include <fmt/format.h>

#include <signal.h>

#include <string>
#include <vector>

namespace mirelund::platform {

namespace {

// pkexec's statuses when the person dismissed the request, or no administrator approved it.
constexpr int kDismissed = 126;
constexpr int kNotAuthorized = 127;

// Trailing newlines and spaces go first; otherwise output that ends in a newline would give an
// empty last line.
[[nodiscard]] std::string lastLine(std::string_view output) {
    while (!output.empty() && (output.back() == '\n' || output.back() == ' ')) output.remove_suffix(1);
    const auto start = output.rfind('\n');
    return std::string(start == std::string_view::npos ? output : output.substr(start + 1));
}

[[nodiscard]] UpdateError failed(std::string why) {
    return {UpdateError::Code::installFailed, fmt::format("The update could not be installed: {}", why)};
}

} // namespace

std::expected<InstalledUpdate, UpdateError> installThroughTool(const ToolInstallSettings& settings,
                                                               const UpdatePackage& package) {
    const std::vector<std::string> arguments{settings.tool.string(), std::string(kInstallUpdateVerb)};
    auto process = Subprocess::spawn(settings.pkexec, arguments, encodeUpdatePackage(package));
    if (!process) return std::unexpected(failed(process.error().describe()));
    const auto ended = process->pumpUntil(PumpGoal::exited, std::chrono::steady_clock::now() + settings.limit);
    // A wait that failed and one that ran out of time are treated alike: the process is killed,
    // then given up to five seconds to be seen exiting.
    if (!ended || !*ended) {
        (void)process->signal(SIGKILL);
        (void)process->pumpUntil(PumpGoal::exited, std::chrono::steady_clock::now() + std::chrono::seconds(5));
        return std::unexpected(
            UpdateError{UpdateError::Code::installRefused, "No administrator approved the update in time."});
    }
    const auto& end = *process->termination();
    // The tool reports no paths back, so success returns the ones the caller expected.
    if (end.reason == TerminationReason::exit && end.status == 0) return settings.expected;
    if (end.reason == TerminationReason::exit && (end.status == kDismissed || end.status == kNotAuthorized))
        return std::unexpected(
            UpdateError{UpdateError::Code::installRefused, "An administrator did not approve the update."});
    // Also reached when a signal ended the tool; with no output, a fixed phrase stands in.
    const auto why = lastLine(process->output());
    return std::unexpected(failed(why.empty() ? "the installer stopped." : why));
}

} // namespace mirelund::platform
