#pragma once

#include "DaemonCore/BlockController.h"
#include "DaemonCore/BreakAddresses.h"
#include "DaemonCore/BreakCut.h"
#include "DaemonCore/PacketFilter.h"
#include "DaemonCore/RootFileError.h"
#include "DaemonCore/ScheduleEvaluator.h"
#include "DaemonCore/ScheduleStore.h"
#include "DaemonCore/SessionPersisting.h"
#include "DaemonCore/Timekeeper.h"
#include "MirelundCore/Calendar/Calendar.h"
#include "MirelundCore/DaemonError.h"
#include "MirelundCore/DaemonHealth.h"
#include "MirelundCore/DaemonRequests.h"
#include "MirelundCore/FilterLink.h"
#include "MirelundCore/FilterRuleSet.h"
#include "MirelundCore/ScheduleSet.h"
#include "MirelundCore/SessionLimits.h"
#include "MirelundCore/SessionState.h"
#include "MirelundCore/TimeSource.h"
#include "Platform/Log/Logger.h"

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

namespace mirelund::daemon {

class FrozenClock;

// The daemon's one session engine. It owns the running session, the stuck state and what readers see of both,
// and every change of the session, the hosts-file block, the session file, the schedules and the break cut is
// one step of it:
//   1. take the process-wide mutation lock (BlockController::mutationLock),
//   2. change fields, and read and write the hosts file and the session file, which must change with them,
//   3. release the lock,
//   4. perform the step's effects (doorbells, break cut, DNS flush, name look-ups, schedule outcomes, deletion
//      of the session file), always in that order, on the caller's thread.
// So the effects of two steps may run at the same time; nothing is held across a subprocess or a doorbell.
//
// Nothing here ends or shortens a session early: a session ends only at the tick or launch that finds its time
// used up. A failure inside a tick, a verification or the launch reconcile is never passed to the caller: it
// makes the coordinator stuck (logged at fault level), and while stuck it refuses starts and extensions with
// that error and serves the filter the stuck rule set, until a later step succeeds. A launch reconcile that
// failed is made again at every tick and before every start or extension until it succeeds, so that a stored
// session still ends, and its block goes, at its time. Any other stuck coordinator without a session stays
// stuck for the rest of the process.
//
// Readers (`current`, `isStuck`, `filterRules`, `breakCutStatus`, `scheduleFailureReason`, `hasSchedules`)
// never wait for the mutation lock, so they answer at once while a step runs. Any thread may call anything.
class SessionCoordinator {
public:
    static constexpr double tickInterval = TickCadence::interval;

    // What a tick, a verification or the launch reconcile concluded.
    struct Outcome {
        enum class Kind { running, ended, stuck, idle };

        Kind kind = Kind::idle;
        // The session after the step (running) or its final state (ended).
        std::optional<SessionState> state;
        // Why the block is stuck.
        std::optional<DaemonError> error;

        [[nodiscard]] static Outcome running(SessionState state) { return {Kind::running, std::move(state), {}}; }
        [[nodiscard]] static Outcome ended(SessionState state) { return {Kind::ended, std::move(state), {}}; }
        [[nodiscard]] static Outcome stuck(DaemonError error) { return {Kind::stuck, {}, error}; }
        [[nodiscard]] static Outcome idle() { return {}; }

        bool operator==(const Outcome&) const = default;
    };

    // What the packet filter must do about the break cut.
    struct CutChange {
        enum class Kind {
            // Load the phase's rules for the addresses kept for the session.
            load,
            // Empty the anchor; at the end of a session also give up the enable reference and the addresses.
            remove,
            // After the daemon started: bring the packet filter in line with the reconciled session.
            relaunch,
            // Only find out whether a cut could take effect.
            check,
        };
        enum class EndOfSession { no, yes };

        Kind kind = Kind::check;
        // load: always; relaunch: when the session is past a break.
        std::optional<CutPhase> phase;
        // load: always; relaunch: when a session runs.
        std::optional<Uuid> session;
        EndOfSession endOfSession = EndOfSession::no; // remove only

        [[nodiscard]] static CutChange load(CutPhase phase, const Uuid& session) {
            return {Kind::load, phase, session, EndOfSession::no};
        }
        [[nodiscard]] static CutChange remove(EndOfSession end) { return {Kind::remove, {}, {}, end}; }
        [[nodiscard]] static CutChange relaunch(std::optional<CutPhase> phase, std::optional<Uuid> session) {
            return {Kind::relaunch, phase, session, EndOfSession::no};
        }
        [[nodiscard]] static CutChange check() { return {}; }

        bool operator==(const CutChange&) const = default;
    };

    // Names to resolve in the background for a session on a break.
    struct LookUp {
        std::vector<std::string> names;
        Uuid session;

        bool operator==(const LookUp&) const = default;
    };

    // The outward actions a step asks for, performed after the lock in the order of the fields (the doorbells
    // owed come first).
    struct Effects {
        bool flush = false;
        // Delete the session file and the marker, then leave tearing-down.
        bool deleteState = false;
        std::optional<CutChange> cut;
        std::optional<LookUp> lookUp;
        // Record the schedule outcomes owed while a session runs, as of this time.
        std::optional<Date> recordsSchedulesAt;
        // Ring the filter's doorbell once more.
        bool ringsFilter = false;

        bool operator==(const Effects&) const = default;
    };

    // Why a start or extension failed: a refusal of the daemon's own, or a failed read or write of the hosts file
    // or the session file, which the control service reports as hostsWriteFailed.
    using Error = std::variant<DaemonError, FileError, HostsFileError, RootFileError>;

    // The break windows of a scheduled session of `duration` seconds that starts `offset` seconds into its window.
    using ScheduledBreaks =
        std::function<std::vector<BreakWindow>(const std::optional<BreakPattern>&, double duration, double offset)>;

    // Everything the coordinator reaches outside itself, fixed at construction. The referenced objects must
    // outlive the coordinator. Every callable without a default must be set, and none may take the mutation
    // lock: `filter.answeredLastRing` and `filter.hasEnforced` are called with it held, the rest after it.
    struct Collaborators {
        SessionPersisting& store;
        ScheduleStore schedules;
        // Only its hosts file is used: every step reads and writes the block itself, under the lock.
        BlockController blocks;
        const TimeSource& clock;
        PacketFilter& packetFilter;
        // Shared with the look-ups that fill it.
        std::shared_ptr<BreakAddresses> breakAddresses;
        // Starts resolving the names in the background for the session; must not wait for the answers.
        std::function<void(const std::vector<std::string>& names, const Uuid& session)> lookUp;
        // The rule set served to the filter changed.
        std::function<void()> onFilterRulesChanged;
        std::function<void()> onSessionExtended;
        FilterLink filter;
        std::shared_ptr<platform::LogSink> logSink;
        // The calendar of schedule occurrences and extension checks, asked anew each time one is needed.
        std::function<Calendar()> calendar = [] { return Calendar::current(); };
        // Flushes the system's name caches; when left empty, the DNS flush through `blocks.runTool`.
        std::function<void()> flush;
        ScheduledBreaks scheduledBreaks = &Timekeeper::scheduledBreaks;
    };

    explicit SessionCoordinator(Collaborators collaborators);
    SessionCoordinator(const SessionCoordinator&) = delete;
    SessionCoordinator& operator=(const SessionCoordinator&) = delete;

    // Starts a session by hand. The request is validated before the lock is taken, and a session that blocks
    // apps asks the filter whether it can block them (which may wait) before that too. A start that fails after
    // saving the session removes the session file and the marker again, so no half-started session survives.
    [[nodiscard]] std::expected<SessionState, Error> start(std::vector<std::string> domains, double duration,
                                                           std::optional<BreakPattern> breaks,
                                                           std::vector<AppRule> apps);
    // Adds time to the running session after bringing it up to date; repeating a request that already succeeded
    // gives the current state and changes nothing. The effects of that tick are performed even when the
    // extension is refused.
    [[nodiscard]] std::expected<SessionState, Error> extend(const ExtendSessionRequest& request);

    // Counts session time, saves it, keeps the hosts block in line (the break form during a break), ends the
    // session when its time is used up, and starts a scheduled session when none runs.
    Outcome tick();
    // Puts back a block or a session file that someone edited or deleted. Changes no session time.
    Outcome verify();
    // At start-up: resumes the stored session (crediting the downtime) or ends it, clears a block that no
    // session accounts for, starts a scheduled session when none is stored, and reloads the break cut. Made
    // again by the steps that follow until it succeeds.
    Outcome reconcileOnLaunch();

    // The stored schedule set, or the empty set when there is none or it was unusable. A set that cannot be read
    // now is a failure, never the empty set: a caller shown no schedules would save its list over them.
    [[nodiscard]] std::expected<ScheduleSet, RootFileError> scheduleSet();
    // Replaces the stored schedules with those the user saved; what is kept of the old set is the set's
    // business. Changes no session. Refused lists leave the file as it was. Answers the set as it reads back
    // from the file: a save is done only once what was written reads back, and a stored set that cannot be
    // read is never replaced blind.
    [[nodiscard]] std::expected<ScheduleSet, ScheduleSaveError> saveSchedules(std::span<const Schedule> schedules);

    // Runs `body` under the mutation lock with whether a session runs, and answers true; answers false without
    // running it while stuck or tearing down a session. `body` must not call the coordinator's steps.
    bool whileSettled(const std::function<void(bool hasSession)>& body);

    [[nodiscard]] std::optional<SessionState> current() const;
    // The published session with the number of its publication, which grows at every step that publishes; so
    // a reader that keeps what it made of one can tell, by `publication()` alone, whether it still holds.
    struct Publication {
        std::uint64_t number = 0;
        std::optional<SessionState> session;
    };
    [[nodiscard]] Publication currentPublication() const;
    [[nodiscard]] std::uint64_t publication() const;
    [[nodiscard]] bool isStuck() const;
    // The rule set the filter is served for what readers see now.
    [[nodiscard]] FilterRuleSet filterRules() const;
    [[nodiscard]] std::optional<BreakCutStatus> breakCutStatus() const;
    // Why the stored schedules were last found unusable, kept until schedules are saved again.
    [[nodiscard]] std::optional<std::string> scheduleFailureReason() const;
    // Whether the schedules file exists; asks the file system only.
    [[nodiscard]] bool hasSchedules() const;

private:
    struct Step {
        Outcome outcome;
        Effects effects;
    };
    struct Published {
        std::optional<SessionState> session;
        std::optional<DaemonError> stuck;
        std::uint64_t number = 0;
    };

    // Every function named …Locked runs with the mutation lock held and never takes it itself.
    Outcome publishLocked(Outcome outcome);
    void perform(const Effects& effects);
    // Runs the step under the mutation lock, then performs its effects.
    Outcome stepAndPerform(Step (SessionCoordinator::*lockedStep)());

    // Start, extension and end.
    [[nodiscard]] std::expected<void, Error> checkCanBeginLocked() const;
    [[nodiscard]] std::expected<Effects, Error> beginLocked(const SessionState& state);
    [[nodiscard]] std::expected<SessionState, Error> extendLocked(const SessionState& ticked,
                                                                  const ExtendSessionRequest& request);
    [[nodiscard]] std::expected<Step, Error> endLocked(const SessionState& state, std::string_view label);

    // Tick, verification and launch.
    Step tickLocked();
    // Deletes the ended session's file that its end could not; logged either way.
    void retryDeletingEndedLocked();
    [[nodiscard]] std::expected<Step, Error> advanceLocked(SessionState last);
    Step verifyLocked();
    Step reconcileLocked();
    // The launch reconcile again when it failed; nothing otherwise.
    Step reconcileIfOwedLocked();
    [[nodiscard]] std::expected<Step, Error> resumeLocked(const std::optional<SessionState>& stored);
    // The stuck step a failure inside `step` (named in the fault line) comes to.
    Outcome failLocked(const Error& error, std::string_view step);

    // Writes the block for the state unless the hosts file already holds exactly it; answers whether it wrote.
    [[nodiscard]] std::expected<bool, Error> writeBlockLocked(const SessionState& state) const;
    // Removes every managed block and reads the file back to check; answers whether there was one.
    [[nodiscard]] std::expected<bool, Error> removeBlockLocked() const;
    [[nodiscard]] static LookUp lookUpFor(const SessionState& state);

    // Schedules.
    [[nodiscard]] std::optional<Step> evaluateSchedulesLocked();
    ScheduleDecision recordScheduleOutcomesLocked(bool hasSession, Date at);
    [[nodiscard]] std::optional<Step> startScheduledSessionLocked(const ScheduleDecision::Start& start,
                                                                  const FrozenClock& reading);
    [[nodiscard]] std::expected<std::pair<SessionState, Effects>, Error>
    startScheduledLocked(const ScheduleDecision::Start& start, std::vector<BreakWindow> breaks,
                         const FrozenClock& reading);
    [[nodiscard]] std::expected<std::pair<SessionState, Effects>, Error>
    beginScheduledLocked(const ScheduleDecision::Start& start, std::vector<BreakWindow> breaks,
                         const FrozenClock& reading);
    void noteAppsEnforcementLocked(const SessionState& session);
    // Nothing when the file is there but cannot be read now: then nothing may be written over it.
    std::expected<ScheduleSet, RootFileError> loadSchedulesLocked();
    void persistLocked(const ScheduleSet& set, std::string_view why);

    // Break cut.
    [[nodiscard]] std::optional<CutChange> cutChangeLocked(const SessionState& to);
    [[nodiscard]] std::optional<CutChange> stuckCutLocked();
    void performCut(const CutChange& change);
    void load(CutPhase phase, const std::set<std::string>& addresses, TrackedStates states);
    void record(BreakCutStatus status);

    void setCutStatus(std::optional<BreakCutStatus> status);
    void setScheduleFailure(std::optional<std::string> reason);

    // Collaborators.
    SessionPersisting& store_;
    ScheduleStore schedules_;
    ScheduleEvaluator evaluator_;
    std::function<Calendar()> calendar_;
    BlockController blocks_;
    const TimeSource& clock_;
    std::function<void()> flush_;
    ScheduledBreaks scheduledBreaks_;
    PacketFilter& packetFilter_;
    std::shared_ptr<BreakAddresses> breakAddresses_;
    std::function<void(const std::vector<std::string>&, const Uuid&)> lookUp_;
    std::function<void()> onFilterRulesChanged_;
    FilterLink filter_;
    std::function<void()> onSessionExtended_;
    platform::Logger log_;

    // Guarded by the mutation lock.
    std::optional<SessionState> session_;
    std::optional<DaemonError> stuckError_;
    // An end cleared the session, and its effects have not yet deleted the session file and the marker.
    bool isTearingDown_ = false;
    // The launch reconcile failed and has not succeeded since.
    bool reconcileOwed_ = false;
    // The ended session whose file could not be deleted: removed again at every tick until it goes, and never
    // taken for a running session by a start meanwhile.
    std::optional<Uuid> endedButStored_;
    std::optional<FilterRuleSet> lastRungRules_;
    bool needsRing_ = false;
    bool needsSessionRing_ = false;
    // Asking whether the filter answered its last ring starts a new exchange, whose ring waits for the lock to go.
    bool owesFilterRing_ = false;
    std::optional<CutPhase> loadedCut_;

    // Each behind its own small lock, taken after the mutation lock or alone, never before it.
    mutable std::mutex cutStatusLock_;
    std::optional<BreakCutStatus> cutStatus_;
    mutable std::mutex publishedLock_;
    Published published_;
    mutable std::mutex scheduleFailureLock_;
    std::optional<std::string> scheduleFailure_;
};

// The sentence for a failure of the coordinator or of the schedule store: a daemon error's message, or what the
// failed call says of itself.
template <class... Causes>
[[nodiscard]] std::string describe(const std::variant<Causes...>& failure) {
    return std::visit(
        [](const auto& cause) -> std::string {
            if constexpr (std::is_same_v<std::decay_t<decltype(cause)>, DaemonError>) return message(cause);
            else return cause.describe();
        },
        failure);
}

} // namespace mirelund::daemon
