/*
 * Carries the shared ends of every step: publishing an outcome to readers while the mutation lock
 * is held, and performing the step's effects after it is released. publishLocked updates the
 * working fields, copies them into published_ and notes whether the filter's rules changed;
 * perform later collects that note and rings. Readers use only the published copy and two other
 * small fields, each behind its own lock.
 */
#include "DaemonCore/SessionCoordinator.h"

#include "DaemonCore/DNSCache.h"
#include "MirelundCore/Identities.h"

#include <fmt/core.h>

namespace mirelund::daemon {
namespace {

std::function<void()> flushOrDefault(std::function<void()> flush, const BlockController& blocks,
                                     const std::shared_ptr<platform::LogSink>& logSink) {
    if (flush) return flush;
    // Holds its own copies of the tool runner and the log sink, so the callable does not depend on
    // the controller it was built from.
    return [runTool = blocks.runTool, logSink] { DNSCache::flush(runTool, logSink); };
}

} // namespace

// flush_ reads the member blocks_, since the collaborator has been moved from by then, so blocks_
// must be declared first. The log sink is moved only into log_, after flush_ has taken its copy.
SessionCoordinator::SessionCoordinator(Collaborators collaborators)
    : store_(collaborators.store), schedules_(std::move(collaborators.schedules)),
      calendar_(std::move(collaborators.calendar)), blocks_(std::move(collaborators.blocks)),
      clock_(collaborators.clock),
      flush_(flushOrDefault(std::move(collaborators.flush), blocks_, collaborators.logSink)),
      scheduledBreaks_(std::move(collaborators.scheduledBreaks)), packetFilter_(collaborators.packetFilter),
      breakAddresses_(std::move(collaborators.breakAddresses)), lookUp_(std::move(collaborators.lookUp)),
      onFilterRulesChanged_(std::move(collaborators.onFilterRulesChanged)), filter_(std::move(collaborators.filter)),
      onSessionExtended_(std::move(collaborators.onSessionExtended)),
      log_(std::move(collaborators.logSink), LogSubsystem::daemon(), "session") {}

SessionCoordinator::Outcome SessionCoordinator::publishLocked(Outcome outcome) {
    switch (outcome.kind) {
    case Outcome::Kind::running:
        session_ = outcome.state;
        stuckError_.reset();
        break;
    case Outcome::Kind::ended:
    case Outcome::Kind::idle:
        session_.reset();
        stuckError_.reset();
        break;
    // Leaves session_ alone, so a session that was running is still published, together with the
    // error. A stuck outcome must carry an error, as it is dereferenced here.
    case Outcome::Kind::stuck:
        stuckError_ = outcome.error;
        log_.fault(fmt::format("session state is STUCK: {}", message(*outcome.error)));
        break;
    }
    {
        // Session, error and number change under one lock, so no reader sees a mix of two steps.
        // The number grows even when the session is the same: 7 becomes 8 on any call.
        const std::scoped_lock locked(publishedLock_);
        published_ = {session_, stuckError_, published_.number + 1};
    }
    auto rules =
        FilterRuleSet::forSession(session_, stuckError_ ? FilterRuleSet::Stuck::yes : FilterRuleSet::Stuck::no);
    // The first call finds lastRungRules_ empty and so asks for a ring. Only a flag is set,
    // because the callback must not run under the mutation lock held here.
    if (lastRungRules_ != rules) {
        lastRungRules_ = std::move(rules);
        needsRing_ = true;
    }
    return outcome;
}

// Must be called without the mutation lock, which it takes itself up to three times.
void SessionCoordinator::perform(const Effects& effects) {
    bool rings = false;
    bool ringsSession = false;
    bool ringsOwedFilter = false;
    {
        // Reading and clearing the flags in one locked block means that, of two threads performing
        // effects at once, only one makes each owed ring; it may be a ring the other's step asked
        // for.
        const std::scoped_lock locked(BlockController::mutationLock());
        rings = std::exchange(needsRing_, false);
        ringsSession = std::exchange(needsSessionRing_, false);
        ringsOwedFilter = std::exchange(owesFilterRing_, false);
    }
    if (ringsOwedFilter) filter_.ring();
    if (rings) onFilterRulesChanged_();
    if (ringsSession) onSessionExtended_();
    if (effects.ringsFilter) filter_.ring();
    if (effects.cut) performCut(*effects.cut);
    if (effects.flush) flush_();
    if (effects.lookUp) lookUp_(effects.lookUp->names, effects.lookUp->session);
    if (effects.recordsSchedulesAt) {
        const std::scoped_lock locked(BlockController::mutationLock());
        (void)recordScheduleOutcomesLocked(true, *effects.recordsSchedulesAt);
    }
    // The file is deleted before isTearingDown_ is cleared, so whileSettled keeps answering false
    // until the attempt is over. A failed deletion still ends tearing-down but leaves
    // endedButStored_ set, so the file can be tried again.
    if (effects.deleteState) {
        const auto deleted = store_.remove();
        if (!deleted) log_.fault(fmt::format("could not delete session state: {}", deleted.error().describe()));
        const std::scoped_lock locked(BlockController::mutationLock());
        isTearingDown_ = false;
        if (deleted) endedButStored_.reset();
    }
}

// The lock is held for the whole of the body, so the answer it is given cannot go stale while it
// runs.
bool SessionCoordinator::whileSettled(const std::function<void(bool hasSession)>& body) {
    const std::scoped_lock locked(BlockController::mutationLock());
    if (stuckError_ || isTearingDown_) return false;
    body(session_.has_value());
    return true;
}

std::optional<SessionState> SessionCoordinator::current() const {
    const std::scoped_lock locked(publishedLock_);
    return published_.session;
}

// Takes both values under one lock; separate calls to publication and current could straddle a
// step and pair a number with another session.
SessionCoordinator::Publication SessionCoordinator::currentPublication() const {
    const std::scoped_lock locked(publishedLock_);
    return {published_.number, published_.session};
}

std::uint64_t SessionCoordinator::publication() const {
    const std::scoped_lock locked(publishedLock_);
    return published_.number;
}

bool SessionCoordinator::isStuck() const {
    const std::scoped_lock locked(publishedLock_);
    return published_.stuck.has_value();
}

// Builds the rules from the same two values publishLocked compares, and those are published before
// the ring, so a filter that asks after a ring gets rules at least as new as the ones that caused
// it.
FilterRuleSet SessionCoordinator::filterRules() const {
    const std::scoped_lock locked(publishedLock_);
    return FilterRuleSet::forSession(published_.session,
                                     published_.stuck ? FilterRuleSet::Stuck::yes : FilterRuleSet::Stuck::no);
}

std::optional<BreakCutStatus> SessionCoordinator::breakCutStatus() const {
    const std::scoped_lock locked(cutStatusLock_);
    return cutStatus_;
}

std::optional<std::string> SessionCoordinator::scheduleFailureReason() const {
    const std::scoped_lock locked(scheduleFailureLock_);
    return scheduleFailure_;
}

bool SessionCoordinator::hasSchedules() const { return schedules_.exists(); }

void SessionCoordinator::setCutStatus(std::optional<BreakCutStatus> status) {
    const std::scoped_lock locked(cutStatusLock_);
    cutStatus_ = status;
}

// Takes only its own small lock, so it may be called with or without the mutation lock held.
void SessionCoordinator::setScheduleFailure(std::optional<std::string> reason) {
    const std::scoped_lock locked(scheduleFailureLock_);
    scheduleFailure_ = std::move(reason);
}

} // namespace mirelund::daemon
