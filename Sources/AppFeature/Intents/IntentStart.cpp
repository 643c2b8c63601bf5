/*
 * Turns a request or an armed widget press into either a plan to start or a single refusal, and
 * words the question and confirmation that go with a plan. Both kinds of start pass the same gate
 * on session and daemon state before their lists are looked up by id among the current ones,
 * checked together and given a length in whole minutes. The first rule that fails ends the
 * decision, so the order of the checks settles which reason the person sees. Nothing is kept
 * between calls, and the present time comes in with the readings.
 */
#include "AppFeature/Intents/IntentStart.h"

#include "AppFeature/Formatting/ClockTime.h"
#include "AppFeature/Formatting/ConjunctionList.h"
#include "AppFeature/Formatting/LengthText.h"
#include "AppFeature/Formatting/MinuteRounding.h"
#include "AppFeature/Formatting/Typography.h"

#include <algorithm>
#include <cmath>

namespace mirelund::app {
namespace {

using RuleRefusal = IntentStart::Refusal::Kind;

// A daemon of another build is given a minute to finish its handover before a restart is asked for.

[[nodiscard]] bool isStartableLength(double seconds) { return 60 <= seconds && seconds <= 86400; }

// To the nearest whole minute, halves away from zero.
[[nodiscard]] double wholeMinutes(double seconds) { return std::round(seconds / 60) * 60; }

// The limit is exclusive: 59 s after `since` is still within the grace, 60 s is not. Without a
// `since` there is no grace at all.
[[nodiscard]] bool withinGrace(const std::optional<Date>& since, Date now) {
    return since && now - *since < IntentStart::handoverGrace;
}

// Hands back a copy, so callers can move from the result without disturbing the readings.
[[nodiscard]] std::optional<Blocklist> firstWithID(std::span<const Blocklist> lists, const Uuid& id) {
    for (const auto& list : lists) {
        if (list.id == id) return list;
    }
    return std::nullopt;
}

} // namespace

Calendar IntentStart::Readings::utcCalendar() { return *Calendar::inZone("UTC"); }

IntentStart::Readings IntentStart::Readings::unread() {
    Readings readings;
    readings.draft = SessionDraft({}, 3600, std::nullopt);
    // A fixed moment rather than the clock, so two unread readings agree on the time.
    readings.now = Date::fromUnixSeconds(0);
    return readings;
}

std::optional<IntentStart::Refusal> IntentStart::incomplete(const Request& request) {
    if (request.asksFirst) return std::nullopt;
    if (request.listIDs.empty()) return Refusal::of(RuleRefusal::listNeeded);
    if (!request.duration) return Refusal::of(RuleRefusal::durationNeeded);
    return std::nullopt;
}

std::optional<IntentStart::Refusal> IntentStart::gate(const DaemonHealthState& health, const SessionRead& session,
                                                      const Readings& readings) {
    using HealthKind = DaemonHealthState::Kind;
    // The session read comes before the daemon's health, because it is the case where the
    // remaining time can be told.
    if (session.kind == SessionRead::Kind::running) return Refusal::sessionRunning(readings.remaining);
    const bool answered = health.kind == HealthKind::ok && health.health;
    // Health says only that a session is active, so the refusal carries no remaining time.
    if (answered && health.health->hasActiveSession) return Refusal::sessionRunning(std::nullopt);

    // Held back rather than returned at once, so that a daemon unable to manage blocks is reported
    // ahead of a build mismatch.
    std::optional<RuleRefusal> verdict;
    switch (health.kind) {
    case HealthKind::ok:
        // Only a matching build leaves the verdict empty. An ok state with no health, no build or
        // another build is treated like a refused one.
        if (answered && health.health->build && *health.health->build == readings.appBuild) break;
        [[fallthrough]];
    case HealthKind::refused:
        // With no due date recorded, the handover counts as still under way. A restart is asked
        // for only once a recorded date is 60 s old or more.
        verdict = !readings.handoverDueSince || withinGrace(readings.handoverDueSince, readings.now)
                      ? RuleRefusal::finishingUpdate
                      : RuleRefusal::restartNeeded;
        break;
    case HealthKind::unreachable:
        // Silence is excused only during a recorded handover's grace. Here a missing date means
        // not answering, unlike the branch above.
        verdict = withinGrace(readings.handoverDueSince, readings.now) ? RuleRefusal::finishingUpdate
                                                                       : RuleRefusal::notAnswering;
        break;
    case HealthKind::unknown: verdict = RuleRefusal::notAnswering; break;
    }
    if (answered && !health.health->canManageBlock) return Refusal::of(RuleRefusal::cannotManageBlocks);
    if (verdict) return Refusal::of(*verdict);
    // Comes last, so any trouble with the daemon itself is named before the earlier start that is
    // still waiting.
    if (readings.unansweredStart) return Refusal::of(RuleRefusal::startUnanswered);
    return std::nullopt;
}

std::optional<IntentStart::Refusal> IntentStart::recheck(const DaemonHealthState& health, const Readings& readings) {
    // An unknown read skips the first session check, but a session reported in the daemon's health
    // still refuses.
    return gate(health, SessionRead{SessionRead::Kind::unknown, std::nullopt}, readings);
}

IntentStart::Decision IntentStart::decide(const Request& request, const DaemonHealthState& health,
                                          const SessionRead& session, const Readings& readings) {
    if (auto refusal = incomplete(request)) return std::unexpected(*refusal);
    if (auto refusal = gate(health, session, readings)) return std::unexpected(*refusal);
    std::vector<Blocklist> lists;
    if (!request.listIDs.empty()) {
        for (const auto& id : request.listIDs) {
            auto list = firstWithID(readings.lists, id);
            // One missing list refuses the whole request instead of starting with the ones that
            // remain.
            if (!list) return std::unexpected(Refusal::of(RuleRefusal::listGone));
            // A list named twice is kept once, at its first place: A, B, A gives A, B.
            if (std::ranges::find(lists, id, &Blocklist::id) == lists.end()) lists.push_back(std::move(*list));
        }
    } else {
        // Reached only when the request asks first, since `incomplete` has already refused an
        // empty choice otherwise.
        lists = readings.draft.lists(readings.lists);
        if (lists.empty()) return std::unexpected(Refusal::of(RuleRefusal::listNeeded));
    }
    if (auto problem = Blocklist::problem(lists))
        return std::unexpected(Refusal::withText(RuleRefusal::listsRefused, *problem));
    const double length = request.duration.value_or(readings.draft.duration);
    // The range is checked before rounding, so 59.9 s is refused although it would round to 60.
    // Both bounds are whole minutes, so rounding can't carry an accepted length outside them: 89 s
    // becomes 60 and 90 s becomes 120.
    if (!isStartableLength(length)) return std::unexpected(Refusal::of(RuleRefusal::durationOutOfRange));
    return Plan{std::move(lists), wholeMinutes(length), std::nullopt};
}

// Works from what was armed and never falls back to the draft. Lists are found by id but taken in
// their current state, which is what the digest then compares with the armed one.
IntentStart::Decision IntentStart::decide(const WidgetPress::Armed& widget, const DaemonHealthState& health,
                                          const SessionRead& session, const Readings& readings,
                                          const ChoiceDigest& digest) {
    if (auto refusal = gate(health, session, readings)) return std::unexpected(*refusal);
    const auto& setup = widget.setup;
    std::vector<Blocklist> lists;
    for (const auto& chosen : setup.lists) {
        if (auto list = firstWithID(readings.lists, chosen.id)) lists.push_back(std::move(*list));
    }
    // Missing lists were skipped above, so a shorter result means at least one is gone. This has
    // to come before the digest, or a deleted list could be reported as a changed one.
    if (lists.empty() || lists.size() < setup.lists.size()) return std::unexpected(Refusal::of(RuleRefusal::listGone));
    if (digest(lists) != setup.digest) return std::unexpected(Refusal::of(RuleRefusal::listChanged));
    if (auto problem = Blocklist::problem(lists))
        return std::unexpected(Refusal::withText(RuleRefusal::listsRefused, *problem));
    if (!isStartableLength(setup.duration)) return std::unexpected(Refusal::of(RuleRefusal::durationOutOfRange));
    const double length = wholeMinutes(setup.duration);
    // Breaks are tested against the rounded length, because that is the length the plan will run.
    if (setup.breaks && !setup.breaks->fits(length))
        return std::unexpected(Refusal::of(RuleRefusal::durationOutOfRange));
    return Plan{std::move(lists), length, setup.breaks};
}

std::string IntentStart::names(std::span<const Blocklist> lists, std::string_view locale) {
    std::vector<std::string> quoted;
    quoted.reserve(lists.size());
    for (const auto& list : lists) quoted.push_back(Typography::quoted(list.name));
    return ConjunctionList::joined(quoted, locale);
}

std::string IntentStart::question(const Plan& plan, std::string_view locale) {
    // Counted from the plan's combined domains and apps rather than added up list by list.
    const auto contents =
        Blocklist::contents(static_cast<long>(plan.domains().size()), static_cast<long>(plan.apps().size()));
    return "Block " + names(plan.lists, locale) + " for " + LengthText::spelled(plan.duration) + "? That's " +
           contents + ", and it can't be stopped early.";
}

std::string IntentStart::started(const Plan& plan, Date at, const Calendar& calendar, std::string_view locale) {
    // Rounded up so the time told is not earlier than the real end: an end at 10:30:20 is told as
    // 10:31.
    const auto end = MinuteRounding::roundedUpToMinute(at + plan.duration);
    return "Blocking " + names(plan.lists, locale) + " for " + LengthText::spelled(plan.duration) + ", until about " +
           ClockTime::text(end, locale, calendar) + ". It can't be stopped early.";
}

// 60 s gives 1 and 61 s gives 2. The lower bound of 1 also covers zero and negative values.
int IntentStart::wholeMinutesLeft(double remaining) { return std::max(1, static_cast<int>(std::ceil(remaining / 60))); }

std::string IntentStart::left(double remaining) {
    // Tested first, because `wholeMinutesLeft` would turn these values into a full minute.
    if (remaining < 60) return "less than a minute";
    return LengthText::spelled(static_cast<double>(wholeMinutesLeft(remaining)) * 60);
}

} // namespace mirelund::app
