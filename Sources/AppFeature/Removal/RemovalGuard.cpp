/*
 * Judges one snapshot of the system and answers whether the background component may go. `assess`
 * passes the health answer to the session monitor, derives the handover from the mark as it then
 * stands, and gives `verdict` the complete reading. `verdict` looks at the registration first,
 * then at whether the daemon answered, and for an answering daemon at session, handover and block
 * management; whatever is not refused by then is settled by `byHosts`. The order of the checks
 * picks the reason shown when several apply, so moving one changes the answer.
 */
#include "AppFeature/Removal/RemovalGuard.h"

#include "AppFeature/Formatting/MinuteRounding.h"
#include "DaemonClient/SessionMonitor.h"

#include <algorithm>

namespace mirelund::app::RemovalGuard {
namespace {

using Registration = DaemonInstallationStatus::Kind;

// By the hosts file alone, once everything else allows: a block refuses with `whenBlocked`.
[[nodiscard]] RemovalVerdict byHosts(HostsBlock hosts, RemovalRefusal whenBlocked, RemovalKind whenClear) {
    switch (hosts) {
    case HostsBlock::present: return RemovalVerdict::refused(std::move(whenBlocked));
    case HostsBlock::absent: return RemovalVerdict::allowed(whenClear);
    case HostsBlock::unreadable: break;
    }
    // An unreadable file refuses with its own reason rather than `whenBlocked`, because it leaves
    // open whether a block exists.
    return RemovalVerdict::refused(RemovalRefusal::of(RemovalRefusal::Case::hostsUnreadable));
}

// When the session read is expected to end, rounded up to the minute; nothing when unknown or past.
[[nodiscard]] std::optional<Date> expectedEnd(const std::optional<SessionState>& session, Date now) {
    if (!session) return std::nullopt;
    // Consumption beyond the total counts as nothing left, which puts the end at the last tick.
    // With 3600 in total and 3000 consumed, 600 is added to that tick; an end of 10:10:20 is then
    // given as 10:11.
    const double remaining = std::max(0.0, session->totalDuration - session->consumed);
    const Date end = session->lastTick.wallClock + remaining;
    if (!(end > now)) return std::nullopt;
    return MinuteRounding::roundedUpToMinute(end);
}

} // namespace

RemovalVerdict assess(const RemovalSnapshot& snapshot, SessionMonitor& monitor, const std::string& appBuild, Date now) {
    // One fixed instant serves both the monitor's mark and the handover judged from it. The report
    // must come before `handoverDueSince` is read, or the handover would rest on the previous
    // check's mark.
    const auto at = [now] { return now; };
    switch (snapshot.health.kind) {
    case DaemonHealthState::Kind::ok: monitor.daemonReported(*snapshot.health.health, appBuild, at); break;
    case DaemonHealthState::Kind::refused: monitor.daemonRefused(at); break;
    case DaemonHealthState::Kind::unreachable:
    case DaemonHealthState::Kind::unknown: break;
    }
    const auto handover =
        judgeHandover(snapshot.health, appBuild, snapshot.hasSession(), monitor.handoverDueSince(), now);
    return verdict({snapshot.registration, snapshot.health, snapshot.session, handover, snapshot.hosts}, now);
}

RemovalVerdict verdict(const RemovalReading& reading, Date now) {
    using Refusal = RemovalRefusal::Case;
    switch (reading.registration.kind) {
    case Registration::appNotInApplicationsFolder:
        return RemovalVerdict::refused(RemovalRefusal::notInApplications(reading.registration.currentPath));
    case Registration::notRegistered:
    case Registration::plistNotFound:
        return byHosts(reading.hosts, RemovalRefusal::of(Refusal::strandedBlock), RemovalKind::nothingRegistered());
    case Registration::requiresApproval:
        return byHosts(reading.hosts, RemovalRefusal::blockInPlace(DaemonSilence::notAllowed),
                       RemovalKind::daemonSilent(DaemonSilence::notAllowed));
    case Registration::enabled: break;
    }
    // An ok state that carries no answer is treated like a silent daemon.
    if (reading.health.kind != DaemonHealthState::Kind::ok || !reading.health.health) {
        if (reading.handover == DaemonHandover::finishing) {
            return RemovalVerdict::refused(RemovalRefusal::of(Refusal::updateFinishing));
        }
        const auto silence = reading.handover == DaemonHandover::restartNeeded ? DaemonSilence::restartNeeded
                                                                               : DaemonSilence::notResponding;
        return byHosts(reading.hosts, RemovalRefusal::blockInPlace(silence), RemovalKind::daemonSilent(silence));
    }
    const auto& answer = *reading.health.health;
    // Either sign of a session is enough. With the daemon's flag alone there is no state to
    // compute from, so the refusal carries no end time.
    if (answer.hasActiveSession || reading.session) {
        return RemovalVerdict::refused(RemovalRefusal::sessionRunning(expectedEnd(reading.session, now)));
    }
    if (reading.handover == DaemonHandover::finishing) {
        return RemovalVerdict::refused(RemovalRefusal::of(Refusal::updateFinishing));
    }
    // Refuses even when the hosts file holds no block, since the file is consulted only after
    // this.
    if (!answer.canManageBlock) return RemovalVerdict::refused(RemovalRefusal::of(Refusal::cannotManageBlock));
    return byHosts(reading.hosts, RemovalRefusal::of(Refusal::orphanBlock), RemovalKind::daemonAnswers());
}

} // namespace mirelund::app::RemovalGuard
