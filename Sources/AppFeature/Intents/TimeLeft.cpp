/*
 * Chooses between telling the time left and telling why it can't be told. `answer` trusts the
 * session read first and turns to the daemon's health only when that read is unknown or lacks its
 * session. A running session becomes a sentence built from its subject, its end and the time
 * remaining; a failure is only a reason, which `sentence` puts into words.
 */
#include "AppFeature/Intents/TimeLeft.h"

#include "AppFeature/Formatting/ClockTime.h"
#include "AppFeature/Formatting/ConjunctionList.h"
#include "AppFeature/Formatting/MinuteRounding.h"
#include "AppFeature/Formatting/Typography.h"
#include "AppFeature/Sessions/SessionLists.h"

#include <algorithm>

namespace mirelund::app {
namespace {

using CannotTellReason = TimeLeft::CannotTell;

[[nodiscard]] std::string sessionContents(const SessionState& session) {
    return Blocklist::contents(static_cast<long>(session.domains.size()), static_cast<long>(session.apps.size()));
}

// What the session blocks, as the blockingSubject of the sentence.
[[nodiscard]] std::string blockingSubject(const SessionState& session, const IntentStart::Readings& readings) {
    // A schedule's name wins over list names, which are not looked up then.
    if (session.scheduleName) {
        return "Your " + Typography::quoted(*session.scheduleName) + " schedule is blocking " +
               sessionContents(session);
    }
    // Without any name found, the sentence falls back to counting the sites and apps.
    const auto found = SessionLists::resolve(session, readings.draft.listIDs, {}, readings.lists);
    if (!found.names.empty()) {
        std::vector<std::string> quoted;
        for (const auto& name : found.names) quoted.push_back(Typography::quoted(name));
        return ConjunctionList::joined(quoted, readings.locale) + (found.names.size() == 1 ? " stays" : " stay") +
               " blocked";
    }
    // The verb follows the total of both counts: one site and no app "stays", one site and one app
    // "stay".
    const bool single = session.domains.size() + session.apps.size() == 1;
    return sessionContents(session) + (single ? " stays" : " stay") + " blocked";
}

[[nodiscard]] TimeLeft::Answer answerForSession(const SessionState& session, const IntentStart::Readings& readings) {
    // The reading is preferred when there is one. Otherwise the total less the consumed part is
    // used, held at zero: a total of 1800 with 1900 consumed leaves 0, not -100.
    const double remaining = readings.remaining.value_or(std::max(0.0, session.totalDuration - session.consumed));
    const Date end = MinuteRounding::roundedUpToMinute(readings.now + remaining);
    return {IntentStart::wholeMinutesLeft(remaining), blockingSubject(session, readings) + " until about " +
                                                          ClockTime::text(end, readings.locale, readings.calendar) +
                                                          ", " + IntentStart::left(remaining) +
                                                          " from now. It cannot be ended early."};
}

[[nodiscard]] TimeLeft::Answer noSessionAnswer() { return {0, std::string(TimeLeft::noSession)}; }

} // namespace

// The switch has no default, so a compiler can warn when a reason is added without its sentence.
// The empty return is reached only by a value outside the enumerators.
std::string_view TimeLeft::sentence(CannotTell reason) {
    switch (reason) {
    case CannotTellReason::notInstalled:
        return "Mirelund's background component isn't running, so Mirelund can't tell whether a block is in place. "
               "Open Mirelund from the menu bar to set it up.";
    case CannotTellReason::notAnswering:
        return "Mirelund's background component isn't answering, so Mirelund can't tell whether a session is running.";
    case CannotTellReason::finishingUpdate:
        return "Mirelund is finishing an update, so it can't tell whether a session is running. Try again in a minute.";
    case CannotTellReason::restartNeeded:
        return "Restart your Mac to finish updating Mirelund. Until then, Mirelund can't tell whether a session is "
               "running.";
    case CannotTellReason::blockWithoutCountdown:
        return "A block is in place, and Mirelund couldn't read how long is left.";
    case CannotTellReason::cannotManageBlocks:
        return "No session is running, but Mirelund can't manage blocks right now: the hosts file couldn't be read, "
               "so a block may be stuck in place.";
    }
    return {};
}

std::expected<TimeLeft::Answer, TimeLeft::CannotTell>
TimeLeft::answer(const DaemonHealthState& health, const SessionRead& session, const IntentStart::Readings& readings) {
    using HealthKind = DaemonHealthState::Kind;
    // True only when the kind is ok and a health value is present, so it must be tested before
    // `health.health` is dereferenced.
    const bool answered = health.kind == HealthKind::ok && health.health;
    switch (session.kind) {
    case SessionRead::Kind::running:
        if (session.session) return answerForSession(*session.session, readings);
        // Running, but without the session's details: there is nothing to compute from, so the
        // health below decides.
        break;
    case SessionRead::Kind::none:
        // Even with no session, a daemon that says it cannot manage blocks outranks the plain
        // answer. When the health did not come, the read's "none" is believed as it is.
        if (answered && !health.health->canManageBlock) return std::unexpected(CannotTellReason::cannotManageBlocks);
        return noSessionAnswer();
    case SessionRead::Kind::unknown: break;
    }
    const auto& since = readings.handoverDueSince;
    switch (health.kind) {
    case HealthKind::ok:
        if (!answered) break;
        // The daemon reports a session that the read could not supply, so a block is known but its
        // countdown is not.
        if (health.health->hasActiveSession) return std::unexpected(CannotTellReason::blockWithoutCountdown);
        if (health.health->canManageBlock) return noSessionAnswer();
        return std::unexpected(CannotTellReason::cannotManageBlocks);
    case HealthKind::unreachable:
        // An unreachable daemon is put down to an update only while a handover is due and its
        // grace still runs. With no due date, or from the exact end of the grace on, it is simply
        // not answering.
        return std::unexpected(since && readings.now - *since < IntentStart::handoverGrace
                                   ? CannotTellReason::finishingUpdate
                                   : CannotTellReason::notAnswering);
    case HealthKind::unknown: break;
    case HealthKind::refused:
        // The default is the reverse for a refusal: it counts as an unfinished update unless a due
        // handover has used up its grace, and then a restart is asked for.
        return std::unexpected(since && readings.now - *since >= IntentStart::handoverGrace
                                   ? CannotTellReason::restartNeeded
                                   : CannotTellReason::finishingUpdate);
    }
    return std::unexpected(CannotTellReason::notAnswering);
}

} // namespace mirelund::app
