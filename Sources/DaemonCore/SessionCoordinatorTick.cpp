// Tick, verification and launch reconcile: the steps that keep the session's time, its file and the hosts-file
// block in line with reality.

#include "DaemonCore/SessionCoordinator.h"

#include "DaemonCore/HostsDocument.h"

#include <fmt/core.h>

namespace mirelund::daemon {
namespace {

// A failure of the hosts file's read, write or check, as one of the coordinator's.
template <class Failure>
SessionCoordinator::Error hostsError(Failure error) {
    return std::visit([](auto&& cause) -> SessionCoordinator::Error { return std::move(cause); }, std::move(error));
}

} // namespace

SessionCoordinator::Outcome SessionCoordinator::tick() { return stepAndPerform(&SessionCoordinator::tickLocked); }

SessionCoordinator::Outcome SessionCoordinator::verify() { return stepAndPerform(&SessionCoordinator::verifyLocked); }

SessionCoordinator::Outcome SessionCoordinator::reconcileOnLaunch() {
    return stepAndPerform(&SessionCoordinator::reconcileLocked);
}

SessionCoordinator::Outcome SessionCoordinator::stepAndPerform(Step (SessionCoordinator::*lockedStep)()) {
    Step step;
    {
        const std::scoped_lock locked(BlockController::mutationLock());
        step = (this->*lockedStep)();
    }
    perform(step.effects);
    return std::move(step.outcome);
}

SessionCoordinator::Step SessionCoordinator::tickLocked() {
    // One failed call at launch must not leave the block unmanaged for the life of the process.
    if (reconcileOwed_) return reconcileLocked();
    if (!session_) {
        // A stuck block stops everything, scheduled starts included, until the daemon restarts.
        if (stuckError_) return {Outcome::stuck(*stuckError_), {}};
        if (endedButStored_) retryDeletingEndedLocked();
        if (auto started = evaluateSchedulesLocked()) return std::move(*started);
        return {Outcome::idle(), {}};
    }
    // A copy: the step replaces the session as it goes and compares with the state before.
    auto advanced = advanceLocked(*session_);
    if (advanced) return std::move(*advanced);
    Outcome stuck = failLocked(advanced.error(), "tick");
    // Connections captured during a break stay cut while the session cannot move on.
    return {std::move(stuck), Effects{.cut = stuckCutLocked()}};
}

void SessionCoordinator::retryDeletingEndedLocked() {
    if (auto deleted = store_.remove(); !deleted) {
        log_.fault(fmt::format("still could not delete the ended session's state: {}", deleted.error().describe()));
        return;
    }
    log_.notice("deleted the ended session's state");
    endedButStored_.reset();
}

std::expected<SessionCoordinator::Step, SessionCoordinator::Error>
SessionCoordinator::advanceLocked(SessionState last) {
    SessionState next = Timekeeper::tick(last, clock_);
    if (next.consumed >= next.totalDuration) return endLocked(next, "tick");
    if (auto saved = store_.save(next); !saved) return std::unexpected(saved.error());
    session_ = next;
    // One rule for every case: the break form when a break begins, the full block when it ends, and the block
    // put back when someone edited it.
    const auto rewritten = writeBlockLocked(next);
    if (!rewritten) return std::unexpected(rewritten.error());

    const bool wasOnBreak = last.isOnBreak();
    const bool onBreak = next.isOnBreak();
    const bool breakBegan = onBreak && !wasOnBreak;
    if (breakBegan) log_.notice("break started");
    else if (wasOnBreak && !onBreak) log_.notice("break ended");
    else if (*rewritten) log_.notice("tick: repaired a modified block");

    auto cut = cutChangeLocked(next);
    if (!cut && breakBegan) cut = CutChange::check();
    Effects effects{
        .flush = *rewritten,
        .cut = std::move(cut),
        .lookUp = onBreak ? std::optional(lookUpFor(next)) : std::nullopt,
        .recordsSchedulesAt = next.lastTick.wallClock,
        // The filter fetches its rules again on every tick of a session that blocks apps.
        .ringsFilter = !next.apps.empty(),
    };
    noteAppsEnforcementLocked(next);
    return Step{publishLocked(Outcome::running(std::move(next))), std::move(effects)};
}

SessionCoordinator::Step SessionCoordinator::verifyLocked() {
    if (!session_) return {stuckError_ ? Outcome::stuck(*stuckError_) : Outcome::idle(), {}};
    const SessionState state = *session_;
    const auto repaired = [&]() -> std::expected<bool, Error> {
        const auto rewritten = writeBlockLocked(state);
        if (!rewritten) return rewritten;
        if (*rewritten) log_.notice("watcher: repaired the block");
        // An edited, deleted or unreadable file is put back from memory.
        const auto stored = store_.load();
        if (!stored || *stored != state) {
            if (auto saved = store_.save(state); !saved) return std::unexpected(saved.error());
            log_.notice("watcher: rewrote the session file");
        }
        return *rewritten;
    }();
    if (!repaired) return {failLocked(repaired.error(), "verify"), {}};
    return {Outcome::running(state), Effects{.flush = *repaired}};
}

SessionCoordinator::Step SessionCoordinator::reconcileLocked() {
    reconcileOwed_ = true;
    // An unreadable file is left exactly where it is, for the stuck state to report.
    const auto stored = store_.load();
    if (!stored) return {failLocked(stored.error(), "launch reconcile"), {}};
    auto resumed = resumeLocked(*stored);
    if (!resumed) return {failLocked(resumed.error(), "launch reconcile"), {}};
    reconcileOwed_ = false;
    return std::move(*resumed);
}

SessionCoordinator::Step SessionCoordinator::reconcileIfOwedLocked() {
    if (!reconcileOwed_) return {Outcome::idle(), {}};
    return reconcileLocked();
}

std::expected<SessionCoordinator::Step, SessionCoordinator::Error>
SessionCoordinator::resumeLocked(const std::optional<SessionState>& stored) {
    if (!stored) {
        const auto cleared = removeBlockLocked();
        if (!cleared) return std::unexpected(cleared.error());
        if (*cleared) log_.notice("launch: cleared an orphaned block");
        publishLocked(Outcome::idle());
        loadedCut_.reset();
        // Whatever an earlier daemon left in the packet filter goes, and so does its enable reference.
        const auto relaunch = CutChange::relaunch(std::nullopt, std::nullopt);
        if (auto started = evaluateSchedulesLocked()) {
            if (!started->effects.cut) started->effects.cut = relaunch;
            return std::move(*started);
        }
        return Step{Outcome::idle(), Effects{.flush = *cleared, .cut = relaunch}};
    }

    // Credits the downtime: the monotonic time within one boot, at most 600 s of wall-clock time across a restart.
    SessionState next = Timekeeper::tick(*stored, clock_);
    if (next.consumed >= next.totalDuration) return endLocked(next, "launch");
    if (auto saved = store_.save(next); !saved) return std::unexpected(saved.error());
    session_ = next;
    const auto rewritten = writeBlockLocked(next);
    if (!rewritten) return std::unexpected(rewritten.error());
    if (*rewritten) log_.notice("launch: reasserted the block for the live session");
    loadedCut_ = BreakCut::phase(next);
    Effects effects{.flush = *rewritten};
    if (!next.breaks.empty()) effects.cut = CutChange::relaunch(loadedCut_, next.id);
    if (next.isOnBreak()) effects.lookUp = lookUpFor(next);
    return Step{publishLocked(Outcome::running(std::move(next))), std::move(effects)};
}

SessionCoordinator::Outcome SessionCoordinator::failLocked(const Error& error, std::string_view step) {
    if (const auto* refusal = std::get_if<DaemonError>(&error)) return publishLocked(Outcome::stuck(*refusal));
    log_.fault(fmt::format("{} FAILED: {}", step, describe(error)));
    return publishLocked(Outcome::stuck(DaemonError::hostsWriteFailed));
}

std::expected<bool, SessionCoordinator::Error> SessionCoordinator::writeBlockLocked(const SessionState& state) const {
    const auto bytes = blocks_.hostsFile.readData();
    if (!bytes) return std::unexpected(bytes.error());
    const auto wanted = HostsDocument::application(state.blockedDomains(), state.id, *bytes);
    if (wanted.equals(*bytes)) return false;
    if (auto written = blocks_.hostsFile.writeData(wanted.pieces()); !written)
        return std::unexpected(hostsError(written.error()));
    return true;
}

std::expected<bool, SessionCoordinator::Error> SessionCoordinator::removeBlockLocked() const {
    auto removed = blocks_.removeRegionsLocked();
    if (!removed) return std::unexpected(hostsError(std::move(removed.error())));
    return *removed;
}

SessionCoordinator::LookUp SessionCoordinator::lookUpFor(const SessionState& state) {
    return LookUp{HostsDocument::names(state.domains), state.id};
}

} // namespace mirelund::daemon
