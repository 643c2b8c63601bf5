/*
 * Tells whether the daemon's units are installed and enabled, and changes that through a tool run
 * with pkexec. status() checks the bundle first, then hands systemctl's listing to
 * parseUnitStates, which judges each unit and folds the verdicts into one answer. Registering and
 * unregistering differ only in the verb given to runTool, which turns the way pkexec ended into a
 * ServiceError. Both paths go through runFor and block the caller until the program exits or its
 * limit passes; only the settings are kept between calls.
 */
#include "Platform/Services/SystemdServiceManager.h"

#include "Platform/Process/Subprocess.h"
#include "Platform/Services/SystemdUnits.h"

#include <fmt/format.h>

#include <signal.h>

#include <map>
#include <optional>
#include <set>
#include <string>
#include <system_error>
#include <vector>

namespace mirelund::platform {
namespace {

// pkexec's line when an administrator refused (a note that the incident was reported may follow it). With the
// same status it reports an authority or agent it could not reach.
constexpr std::string_view kRefusalLine = "Error executing command as another user: Not authorized";

enum class UnitState { fine, needsApproval, unknown };

// Judges one unit's state against whether it should be enabled: "disabled" or "static" is fine for
// a unit that others start, but holds back one that must be enabled.
[[nodiscard]] UnitState judge(std::string_view state, bool toBeEnabled) {
    static const std::set<std::string_view> kEnabledStates{"enabled", "enabled-runtime"};
    static const std::set<std::string_view> kHeldBack{"disabled", "masked",         "masked-runtime",
                                                      "linked",   "linked-runtime", "indirect"};
    static const std::set<std::string_view> kPresent{"static", "alias", "generated", "transient"};
    if (kEnabledStates.contains(state)) return UnitState::fine;
    // Tested before kHeldBack, which lists the masked states too: a masked unit cannot be started
    // at all, so it is not fine even where enabling is not expected.
    if (state.starts_with("masked")) return UnitState::needsApproval;
    if (kHeldBack.contains(state)) return toBeEnabled ? UnitState::needsApproval : UnitState::fine;
    if (kPresent.contains(state)) return toBeEnabled ? UnitState::needsApproval : UnitState::fine;
    return UnitState::unknown;
}

// The last line the tool printed, which says why it stopped.
[[nodiscard]] std::string lastLine(std::string_view output) {
    while (!output.empty() && (output.back() == '\n' || output.back() == ' ')) output.remove_suffix(1);
    // With trailing newlines already cut, "a\nb\n" finds the newline after "a" and yields "b"; a
    // single line has none and is returned whole.
    const auto start = output.rfind('\n');
    return std::string(start == std::string_view::npos ? output : output.substr(start + 1));
}

struct Ran {
    std::optional<Termination> termination; // absent when the limit passed first
    std::string output;
};

// Fails only when the program could not be spawned or waited for. A timeout is a value without a
// termination, and a nonzero exit is a value too, so callers must look at both.
[[nodiscard]] std::expected<Ran, ProcessError>
runFor(const std::filesystem::path& program, const std::vector<std::string>& arguments, std::chrono::seconds limit) {
    auto process = Subprocess::spawn(program, arguments);
    if (!process) return std::unexpected(process.error());
    const auto deadline = std::chrono::steady_clock::now() + limit;
    const auto ended = process->pumpUntil(PumpGoal::exited, deadline);
    if (!ended) return std::unexpected(ended.error());
    if (!*ended) {
        (void)process->signal(SIGKILL);
        (void)process->pumpUntil(PumpGoal::exited, std::chrono::steady_clock::now() + std::chrono::seconds(5));
        return Ran{std::nullopt, process->output()};
    }
    return Ran{process->termination(), process->output()};
}

} // namespace

ServiceStatus SystemdServiceManager::parseUnitStates(std::string_view listing) {
    std::map<std::string, std::string, std::less<>> states;
    for (std::size_t start = 0; start < listing.size();) {
        auto end = listing.find('\n', start);
        if (end == std::string_view::npos) end = listing.size();
        const auto line = listing.substr(start, end - start);
        // For a last line without a newline this passes the listing's size, which ends the loop.
        start = end + 1;
        const auto nameEnd = line.find_first_of(" \t");
        if (nameEnd == std::string_view::npos) continue;
        const auto stateStart = line.find_first_not_of(" \t", nameEnd);
        if (stateStart == std::string_view::npos) continue;
        // In "x.socket enabled disabled" the name ends at 8 and the state spans 9 to 16; the
        // preset is dropped. When the state is the last word the search gives npos, which min cuts
        // to the line's length.
        const auto stateEnd = std::min(line.find_first_of(" \t", stateStart), line.size());
        // A name listed twice keeps its first state, since emplace does not overwrite.
        states.emplace(line.substr(0, nameEnd), line.substr(stateStart, stateEnd - stateStart));
    }
    std::size_t present = 0;
    bool unknown = false;
    bool heldBack = false;
    for (const auto& unit : daemonUnits()) {
        const auto found = states.find(unit.name);
        if (found == states.end()) continue;
        ++present;
        switch (judge(found->second, unit.enabled)) {
        case UnitState::fine: break;
        case UnitState::needsApproval: heldBack = true; break;
        case UnitState::unknown: unknown = true; break;
        }
    }
    // Half a set does not run the daemon; registering again installs the rest.
    if (present < daemonUnits().size()) return ServiceStatus::notRegistered;
    // An unknown state outranks a held-back one, whatever the order of the units.
    if (unknown) return ServiceStatus::other;
    return heldBack ? ServiceStatus::requiresApproval : ServiceStatus::enabled;
}

ServiceStatus SystemdServiceManager::status() {
    const auto bundleUnits = settings_.contents / kBundleUnitsFolder;
    for (const auto& unit : daemonUnits()) {
        std::error_code failure;
        // The error_code overload does not throw; a path that cannot be examined counts as
        // missing.
        if (!std::filesystem::is_regular_file(bundleUnits / unit.name, failure)) return ServiceStatus::notFound;
    }
    const auto ran = runFor(settings_.systemctl, unitStateArguments(settings_.root), settings_.listingLimit);
    // The exit status is not consulted: a run that ended without listing our units reads as
    // notRegistered.
    if (!ran || !ran->termination) return ServiceStatus::other;
    return parseUnitStates(ran->output);
}

std::expected<void, ServiceError> SystemdServiceManager::registerDaemon() { return runTool("register"); }

// The removal stops the daemon too, so that it can tell the daemon has gone.
std::expected<void, ServiceError> SystemdServiceManager::unregisterDaemon() { return runTool("remove"); }

std::expected<void, ServiceError> SystemdServiceManager::runTool(std::string_view verb) {
    const auto tool = settings_.contents / "MacOS" / kToolName;
    // The limit spans the administrator's answer and the tool's own work, since pkexec ends only
    // with the tool.
    const auto ran = runFor(settings_.pkexec, {tool.string(), std::string(verb)}, settings_.approvalLimit);
    if (!ran) {
        return std::unexpected(ServiceError{std::string(kToolErrorDomain), ran.error().code, ran.error().describe()});
    }
    if (!ran->termination) {
        return std::unexpected(ServiceError{std::string(kServiceErrorDomain), kServiceNotPermitted,
                                            "No administrator approved the change in time."});
    }
    const auto& end = *ran->termination;
    const auto why = lastLine(ran->output);
    if (end.reason == TerminationReason::exit) {
        if (end.status == 0) return {};
        // Status 126 is a refusal by itself, while 127 needs the refusal line, searched for in the
        // whole output because it need not be the last.
        const bool refused = end.status == kDismissed ||
                             (end.status == kNotAuthorized && ran->output.find(kRefusalLine) != std::string::npos);
        if (refused) {
            return std::unexpected(ServiceError{std::string(kServiceErrorDomain), kServiceNotPermitted,
                                                "An administrator did not approve the change."});
        }
        if (end.status == kNotAuthorized) {
            constexpr std::string_view kUnasked = "No administrator could be asked to approve the change";
            return std::unexpected(
                ServiceError{std::string(kToolErrorDomain), end.status,
                             why.empty() ? fmt::format("{}.", kUnasked) : fmt::format("{}: {}", kUnasked, why)});
        }
    }
    // Reached by the tool's other exit statuses and by an end that was no exit. A tool that exits
    // with 3 gives code 3 and its last line, or "mirelund-services register failed" when it
    // printed nothing.
    return std::unexpected(ServiceError{std::string(kToolErrorDomain), end.status,
                                        why.empty() ? fmt::format("{} {} failed", kToolName, verb) : why});
}

} // namespace mirelund::platform
