// The break cut: under the lock the coordinator decides what the packet filter must hold now; after the lock it
// carries that out and records whether the cut is in force.

#include "DaemonCore/SessionCoordinator.h"

#include <fmt/core.h>

#include <ranges>

namespace mirelund::daemon {

std::optional<SessionCoordinator::CutChange> SessionCoordinator::cutChangeLocked(const SessionState& to) {
    const auto phase = BreakCut::phase(to);
    if (!phase) {
        // A new break, or no break ended yet: whatever was loaded goes.
        if (!loadedCut_) return std::nullopt;
        loadedCut_.reset();
        return CutChange::remove(CutChange::EndOfSession::no);
    }
    if (phase == loadedCut_) return std::nullopt;
    loadedCut_ = phase;
    return CutChange::load(*phase, to.id);
}

std::optional<SessionCoordinator::CutChange> SessionCoordinator::stuckCutLocked() {
    if (!session_ || session_->isOnBreak()) return std::nullopt;
    // A session that cannot move on keeps the strictest rules after its last ended break.
    for (const auto& window : std::views::reverse(session_->breaks)) {
        if (window.end() > session_->consumed) continue;
        if (loadedCut_ == CutPhase::closing) return std::nullopt;
        loadedCut_ = CutPhase::closing;
        return CutChange::load(CutPhase::closing, session_->id);
    }
    return std::nullopt;
}

void SessionCoordinator::performCut(const CutChange& change) {
    switch (change.kind) {
    case CutChange::Kind::load:
        load(*change.phase, breakAddresses_->addresses(*change.session),
             BreakCut::killsStates(*change.phase) ? TrackedStates::kill : TrackedStates::keep);
        return;
    case CutChange::Kind::remove: {
        const bool endOfSession = change.endOfSession == CutChange::EndOfSession::yes;
        if (packetFilter_.uncut(endOfSession ? EnableReference::release : EnableReference::keep))
            log_.notice("break cut: rules removed");
        if (endOfSession) breakAddresses_->clear();
        else record(packetFilter_.check());
        return;
    }
    case CutChange::Kind::relaunch:
        if (change.phase && change.session) {
            // The anchor's table carries the addresses over a restart of the daemon; states are left alone.
            breakAddresses_->insert(packetFilter_.tableAddresses(), *change.session);
            load(*change.phase, breakAddresses_->addresses(*change.session), TrackedStates::keep);
        } else if (packetFilter_.uncut(change.session ? EnableReference::keep : EnableReference::release)) {
            log_.notice("break cut: rules removed");
        }
        return;
    case CutChange::Kind::check: record(packetFilter_.check()); return;
    }
}

void SessionCoordinator::load(CutPhase phase, const std::set<std::string>& addresses, TrackedStates states) {
    // Nothing was resolved during the break: there is nothing to cut.
    if (addresses.empty()) return;
    const BreakCutStatus status = packetFilter_.cut(phase, addresses, states);
    log_.notice(fmt::format("break cut: {}", caseName(phase)));
    record(status);
}

void SessionCoordinator::record(BreakCutStatus status) {
    setCutStatus(status);
    if (status == BreakCutStatus::unavailable) log_.notice("break cut: unavailable");
}

} // namespace mirelund::daemon
