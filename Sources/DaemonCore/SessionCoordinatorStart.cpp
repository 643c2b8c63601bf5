// Start, extension and end of a session.

#include "DaemonCore/SessionCoordinator.h"

#include "MirelundCore/AppValidator.h"
#include "MirelundCore/DomainValidator.h"
#include "MirelundCore/HostsRegions.h"
#include "MirelundCore/SessionExtension.h"

#include <fmt/core.h>

namespace mirelund::daemon {
namespace {

using Refusal = SessionExtension::Refusal;

std::unexpected<SessionCoordinator::Error> failure(DaemonError error) {
    return std::unexpected(SessionCoordinator::Error(error));
}

} // namespace

std::expected<SessionState, SessionCoordinator::Error> SessionCoordinator::start(std::vector<std::string> domains,
                                                                                 double duration,
                                                                                 std::optional<BreakPattern> breaks,
                                                                                 std::vector<AppRule> apps) {
    if (auto valid = Timekeeper::validate(duration); !valid) return failure(valid.error());
    auto validApps = AppValidator::validate(apps);
    if (!validApps) return failure(validApps.error());
    // A session may block apps alone; then there are no names to check.
    std::vector<std::string> validDomains;
    if (!domains.empty() || validApps->empty()) {
        auto checked = DomainValidator::validate(domains);
        if (!checked) return failure(checked.error());
        validDomains = std::move(*checked);
    }
    auto windows = Timekeeper::breaks(breaks, duration);
    if (!windows) return failure(windows.error());
    // Asked before the lock: the answer may take a while to come.
    const FilterAnswer answer = validApps->empty() ? FilterAnswer::capable : filter_.ask();

    // A launch that failed is made again first, its effects included: the session it stored may have ended
    // meanwhile, and its file must be gone before another session's is written.
    (void)stepAndPerform(&SessionCoordinator::reconcileIfOwedLocked);

    std::expected<SessionState, Error> started = failure(DaemonError::sessionAlreadyActive);
    Effects effects;
    {
        const std::scoped_lock locked(BlockController::mutationLock());
        started = [&]() -> std::expected<SessionState, Error> {
            if (auto can = checkCanBeginLocked(); !can) return std::unexpected(can.error());
            if (answer == FilterAnswer::outdated) return failure(DaemonError::filterOutdatedForApps);
            if (answer == FilterAnswer::absent) return failure(DaemonError::filterNeededForApps);
            auto state = Timekeeper::start(std::move(validDomains), duration, std::move(*windows), clock_, std::nullopt,
                                           std::nullopt, std::move(*validApps));
            if (!state) return failure(state.error());
            auto begun = beginLocked(*state);
            if (!begun) return std::unexpected(begun.error());
            effects = *begun;
            return state;
        }();
    }
    perform(effects);
    if (started)
        log_.notice(
            fmt::format("session {} started, {}s", started->id.text(), static_cast<long long>(started->totalDuration)));
    return started;
}

std::expected<void, SessionCoordinator::Error> SessionCoordinator::checkCanBeginLocked() const {
    if (stuckError_) return failure(*stuckError_);
    if (isTearingDown_ || session_) return failure(DaemonError::sessionAlreadyActive);
    const auto stored = store_.load();
    if (!stored) return failure(stored.error());
    // The file of a session that has ended is no running session; the new one's file replaces it.
    if (*stored && (*stored)->id != endedButStored_) return failure(DaemonError::sessionAlreadyActive);
    // A block that no session accounts for belongs to nothing the daemon knows; it is not overwritten.
    const auto bytes = blocks_.hostsFile.readData();
    if (!bytes) return std::unexpected(bytes.error());
    if (HostsRegions::contains(*bytes)) return failure(DaemonError::sessionAlreadyActive);
    return {};
}

std::expected<SessionCoordinator::Effects, SessionCoordinator::Error>
SessionCoordinator::beginLocked(const SessionState& state) {
    if (auto saved = store_.save(state); !saved) return std::unexpected(saved.error());
    // The ended session's file is gone now, replaced by this one's, which no retry may delete.
    endedButStored_.reset();
    if (auto written = writeBlockLocked(state); !written) {
        // No session may be left saved without its block.
        (void)store_.remove();
        return std::unexpected(written.error());
    }
    publishLocked(Outcome::running(state));
    setCutStatus(std::nullopt);
    return Effects{.flush = true};
}

std::expected<SessionState, SessionCoordinator::Error> SessionCoordinator::extend(const ExtendSessionRequest& request) {
    if (!SessionExtension::isValid(request.by)) return failure(DaemonError::invalidExtension);
    std::expected<SessionState, Error> extended = failure(DaemonError::noRunningSession);
    Effects effects;
    {
        const std::scoped_lock locked(BlockController::mutationLock());
        if (session_ || reconcileOwed_) {
            // The extension applies to the session as it is now, which may have ended meanwhile. A session stuck
            // by a failed write, or a launch that failed, is tried again here too, so that a disk that works
            // again serves this request rather than the next tick.
            Step ticked = tickLocked();
            effects = std::move(ticked.effects);
            if (ticked.outcome.kind == Outcome::Kind::running) extended = extendLocked(*ticked.outcome.state, request);
            else if (ticked.outcome.kind == Outcome::Kind::stuck) extended = failure(*ticked.outcome.error);
        } else if (stuckError_) {
            extended = failure(*stuckError_);
        }
    }
    perform(effects);
    return extended;
}

std::expected<SessionState, SessionCoordinator::Error>
SessionCoordinator::extendLocked(const SessionState& ticked, const ExtendSessionRequest& request) {
    if (ticked.id != request.sessionID) return failure(DaemonError::noRunningSession);
    // The same request again, after it succeeded: nothing more to add.
    if (ticked.totalDuration == request.from + request.by) return ticked;
    if (ticked.totalDuration != request.from) return failure(DaemonError::sessionChanged);
    // Schedules that cannot be read now delay nothing that this daemon could start meanwhile.
    const auto refusal =
        SessionExtension::refusal(request.by, ticked, ticked.remaining(), loadSchedulesLocked().value_or(ScheduleSet{}),
                                  clock_.wallClock(), calendar_());
    if (refusal) {
        return failure(refusal->kind == Refusal::Kind::beyondMaximum ? DaemonError::durationOutOfRange
                                                                     : DaemonError::wouldDelaySchedule);
    }
    SessionState extended = Timekeeper::extend(ticked, request.by);
    if (auto saved = store_.save(extended); !saved) return std::unexpected(saved.error());
    publishLocked(Outcome::running(extended));
    needsSessionRing_ = true;
    log_.notice("session extended");
    return extended;
}

std::expected<SessionCoordinator::Step, SessionCoordinator::Error>
SessionCoordinator::endLocked(const SessionState& state, std::string_view label) {
    if (auto removed = removeBlockLocked(); !removed) return std::unexpected(removed.error());
    session_.reset();
    isTearingDown_ = true;
    endedButStored_ = state.id;
    publishLocked(Outcome::ended(state));
    // The filter is told of every end, even one that leaves its rule set as it was.
    needsRing_ = true;
    log_.notice(fmt::format("session {} ended at {}", state.id.text(), label));
    loadedCut_.reset();
    setCutStatus(std::nullopt);
    Effects effects{.flush = true, .deleteState = true};
    if (!state.breaks.empty()) effects.cut = CutChange::remove(CutChange::EndOfSession::yes);
    return Step{Outcome::ended(state), std::move(effects)};
}

} // namespace mirelund::daemon
