// The schedule side of the coordinator: scheduled starts, the outcomes recorded for each occurrence, and every
// read and write of the stored schedule set.

#include "DaemonCore/SessionCoordinator.h"

#include "DaemonCore/FrozenClock.h"

#include <fmt/core.h>

#include <algorithm>
#include <cerrno>

namespace mirelund::daemon {
namespace {

using RunOutcome = ScheduleRun::Outcome;

// The outcome recorded for a skip; none for a schedule that already fired for this occurrence.
std::optional<RunOutcome> recordedOutcome(ScheduleSkipReason reason) {
    switch (reason) {
    case ScheduleSkipReason::paused: return RunOutcome::paused;
    case ScheduleSkipReason::alreadyFired: return std::nullopt;
    case ScheduleSkipReason::windowNearlyOver: return RunOutcome::windowNearlyOver;
    case ScheduleSkipReason::sessionRunning: return RunOutcome::sessionRunning;
    }
    return std::nullopt;
}

} // namespace

std::optional<SessionCoordinator::Step> SessionCoordinator::evaluateSchedulesLocked() {
    // One moment for the whole step: the decision, the session's start and its breaks.
    const FrozenClock reading = FrozenClock::reading(clock_);
    const ScheduleDecision decision = recordScheduleOutcomesLocked(session_.has_value(), reading.wallClock());
    if (!decision.start) return std::nullopt;
    return startScheduledSessionLocked(*decision.start, reading);
}

ScheduleDecision SessionCoordinator::recordScheduleOutcomesLocked(bool hasSession, Date at) {
    auto loaded = loadSchedulesLocked();
    if (!loaded || loaded->isEmpty()) return ScheduleDecision::nothingToDo;
    ScheduleSet& set = *loaded;
    const Calendar calendar = calendar_();
    ScheduleDecision decision = evaluator_.decide(set, at, calendar, hasSession);
    bool changed = false;
    for (const auto& [id, reason] : decision.skipped) {
        log_.notice(fmt::format("schedule {} skipped: {}", id.text(), caseName(reason)));
        const auto outcome = recordedOutcome(reason);
        if (!outcome) continue;
        const auto schedule =
            std::ranges::find_if(set.schedules, [&](const Schedule& candidate) { return candidate.id == id; });
        if (schedule == set.schedules.end()) continue;
        const auto occurrence = schedule->occurrence(at, calendar);
        if (!occurrence) continue;
        changed = set.record(ScheduleRun{*occurrence, *outcome, std::nullopt}, id) || changed;
    }
    if (changed) persistLocked(set, "a schedule outcome");
    return decision;
}

std::optional<SessionCoordinator::Step>
SessionCoordinator::startScheduledSessionLocked(const ScheduleDecision::Start& start, const FrozenClock& reading) {
    // Asked again at the next tick, when the file may read again.
    auto loaded = loadSchedulesLocked();
    if (!loaded) return std::nullopt;
    ScheduleSet& set = *loaded;
    const Schedule& schedule = start.schedule;
    // A schedule that blocks only apps does nothing without a filter. Its last-fired time stays, so the next
    // tick asks again while the window allows.
    if (schedule.domains.empty()) {
        const bool answered = filter_.answeredLastRing();
        // That began a new exchange; its ring waits until the lock is let go.
        owesFilterRing_ = true;
        if (!answered) {
            if (set.record(ScheduleRun{start.occurrence, RunOutcome::noFilter, std::nullopt}, schedule.id))
                persistLocked(set, "a schedule with no filter");
            return std::nullopt;
        }
    }
    // The breaks fall where they would have fallen had the session begun with the window.
    auto started =
        startScheduledLocked(start, scheduledBreaks_(schedule.breaks, start.duration, start.offset), reading);
    if (!started) {
        // Tried again at every tick while the window allows; nothing is recorded.
        log_.error(fmt::format("schedule {} could not start: {}", schedule.id.text(), describe(started.error())));
        return std::nullopt;
    }
    auto& [state, effects] = *started;
    log_.notice(fmt::format("schedule {} started session {}, {}s of its window left, {} breaks", schedule.id.text(),
                            state.id.text(), static_cast<long long>(state.totalDuration), state.breaks.size()));
    set.lastFired[schedule.id] = start.occurrence;
    (void)set.record(ScheduleRun{start.occurrence, RunOutcome::ran, start.duration}, schedule.id);
    persistLocked(set, "that a schedule fired");
    return Step{Outcome::running(std::move(state)), std::move(effects)};
}

std::expected<std::pair<SessionState, SessionCoordinator::Effects>, SessionCoordinator::Error>
SessionCoordinator::startScheduledLocked(const ScheduleDecision::Start& start, std::vector<BreakWindow> breaks,
                                         const FrozenClock& reading) {
    auto first = beginScheduledLocked(start, std::move(breaks), reading);
    const auto* refusal = first ? nullptr : std::get_if<DaemonError>(&first.error());
    if (!refusal || *refusal != DaemonError::invalidBreaks) return first;
    // Breaks that do not fit never keep a schedule from blocking.
    auto second = beginScheduledLocked(start, {}, reading);
    if (second) log_.error("schedule started without its breaks");
    return second;
}

std::expected<std::pair<SessionState, SessionCoordinator::Effects>, SessionCoordinator::Error>
SessionCoordinator::beginScheduledLocked(const ScheduleDecision::Start& start, std::vector<BreakWindow> breaks,
                                         const FrozenClock& reading) {
    if (auto can = checkCanBeginLocked(); !can) return std::unexpected(can.error());
    const Schedule& schedule = start.schedule;
    auto state = Timekeeper::start(schedule.domains, start.duration, std::move(breaks), reading, schedule.id,
                                   schedule.name, schedule.apps);
    if (!state) return std::unexpected(Error(state.error()));
    auto effects = beginLocked(*state);
    if (!effects) return std::unexpected(effects.error());
    return std::pair{std::move(*state), std::move(*effects)};
}

void SessionCoordinator::noteAppsEnforcementLocked(const SessionState& session) {
    if (session.apps.empty() || !session.scheduleID) return;
    auto loaded = loadSchedulesLocked();
    if (!loaded) return;
    ScheduleSet& set = *loaded;
    const auto fired = set.lastFired.find(*session.scheduleID);
    if (fired == set.lastFired.end()) return;
    RunOutcome outcome = RunOutcome::ran;
    if (!filter_.hasEnforced(session.id)) {
        // Too early to tell while the filter may still be applying the rules.
        if (session.consumed <= 40) return;
        outcome = RunOutcome::ranWithoutApps;
    }
    const auto last = set.lastRun(*session.scheduleID);
    const ScheduleRun run{fired->second, outcome, last ? last->duration : std::nullopt};
    if (set.record(run, *session.scheduleID)) persistLocked(set, "whether a schedule's apps were blocked");
}

std::expected<ScheduleSet, RootFileError> SessionCoordinator::loadSchedulesLocked() {
    auto loaded = schedules_.load();
    if (auto* set = std::get_if<ScheduleSet>(&loaded)) return std::move(*set);
    if (auto* unreadable = std::get_if<ScheduleStore::Unreadable>(&loaded))
        return std::unexpected(RootFileError{RootFileError::Kind::failedCall, std::move(unreadable->failure)});
    // The file has been moved aside, so later loads find none; the reason stays for the health answer until
    // schedules are saved again, since the moved-aside schedules no longer run.
    if (auto* quarantined = std::get_if<ScheduleStore::Quarantined>(&loaded)) setScheduleFailure(quarantined->reason);
    return ScheduleSet{};
}

std::expected<ScheduleSet, RootFileError> SessionCoordinator::scheduleSet() {
    const std::scoped_lock locked(BlockController::mutationLock());
    return loadSchedulesLocked();
}

std::expected<ScheduleSet, ScheduleSaveError> SessionCoordinator::saveSchedules(std::span<const Schedule> schedules) {
    const std::scoped_lock locked(BlockController::mutationLock());
    const auto current = loadSchedulesLocked();
    if (!current) return std::unexpected(ScheduleSaveError(current.error()));
    auto replaced = current->replacing(schedules, clock_.wallClock());
    if (!replaced) return std::unexpected(ScheduleSaveError(replaced.error()));
    // The set as written, names trimmed: a read that fails after a good write takes nothing back.
    auto written = schedules_.save(*replaced);
    if (!written) return std::unexpected(written.error());
    setScheduleFailure(std::nullopt);
    log_.notice(fmt::format("schedules saved: {}", replaced->schedules.size()));
    return std::move(*written);
}

void SessionCoordinator::persistLocked(const ScheduleSet& set, std::string_view why) {
    // What was to be recorded is lost; the step that changed the set carries on.
    if (const auto saved = schedules_.save(set); !saved)
        log_.fault(fmt::format("could not record {}: {}", why, describe(saved.error())));
}

} // namespace mirelund::daemon
