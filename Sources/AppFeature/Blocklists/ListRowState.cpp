/*
 * Turns a list, the running session and the known schedules into the text and chip of the list's
 * row. make() tries the chips in a fixed order, blocking, then unable to start, then the next
 * scheduled start, and returns at the first that applies. blockingIDs() tells whether the session
 * covers the list, and blocking() words that chip by comparing what the list holds now with what
 * the session holds.
 */
#include "AppFeature/Blocklists/ListRowState.h"

#include "AppFeature/Formatting/Typography.h"
#include "AppFeature/Schedules/ScheduleNotificationPlan.h"
#include "MirelundCore/Text/Unicode.h"

#include <algorithm>
#include <unordered_set>

namespace mirelund::app {

namespace {

// Just 1 takes the singular, so zero reads "0 websites", which summary() relies on when one side
// is empty.
[[nodiscard]] std::string counted(long count, std::string_view noun) {
    return std::to_string(count) + " " + std::string(noun) + (count == 1 ? "" : "s");
}

[[nodiscard]] std::string websitesPart(long count) { return counted(count, "website"); }
[[nodiscard]] std::string appsPart(long count) { return counted(count, "app"); }

[[nodiscard]] bool names(const Schedule& schedule, const Uuid& listID) {
    return std::ranges::any_of(schedule.blocklists, [&](const BlocklistRef& ref) { return ref.id == listID; });
}

} // namespace

std::string ListRowState::holdsText(long websites, long apps) {
    if (websites == 0 && apps == 0) return "Empty: add a website or an app";
    if (apps == 0) return websitesPart(websites);
    if (websites == 0) return appsPart(apps);
    return websitesPart(websites) + std::string(Typography::separator) + appsPart(apps);
}

std::string ListRowState::summary(long websites, long apps) {
    return "During a block this list stops " + websitesPart(websites) + " and " + appsPart(apps) + ".";
}

std::optional<std::set<Uuid>> ListRowState::blockingIDs(const SessionState& session,
                                                        const std::optional<StartedLists>& started,
                                                        const std::optional<std::vector<Schedule>>& schedules) {
    if (!session.scheduleID) {
        // A record made for another session says nothing about this one, so its lists are not
        // used.
        if (!started || started->sessionID != session.id) return std::nullopt;
        return std::set<Uuid>(started->listIDs.begin(), started->listIDs.end());
    }
    if (!schedules) return std::nullopt;
    const auto found = std::ranges::find(*schedules, *session.scheduleID, &Schedule::id);
    // A schedule that is no longer among those read leaves the answer unknown, which make() treats
    // as not blocking.
    if (found == schedules->end()) return std::nullopt;
    std::set<Uuid> ids;
    for (const auto& ref : found->blocklists) ids.insert(ref.id);
    return ids;
}

// The comparison runs one way, from the list to the session. A session may cover several lists, so
// items it holds beyond this list's are no sign of a change, and a site taken off the list since
// the start still gives "Blocking now".
std::string ListRowState::blocking(const Blocklist& list, const SessionState& session, bool isOnBreak) {
    static constexpr std::string_view asAtStart = "Blocking as it was at the start";
    if (isOnBreak) return "On a break";
    // Must come before the item-by-item checks: with no apps in the session, the list's first app
    // would fail there and give the less exact "as it was at the start" text.
    if (!list.apps.empty() && session.apps.empty())
        return "Blocking now" + std::string(Typography::separator) + "websites only";
    std::unordered_set<std::string> blocked;
    for (const auto& domain : session.domains) blocked.insert(lowercased(domain));
    for (const auto& domain : list.domains)
        if (!blocked.contains(lowercased(domain))) return std::string(asAtStart);
    for (const auto& rule : list.apps)
        if (std::ranges::find(session.apps, rule) == session.apps.end()) return std::string(asAtStart);
    return "Blocking now";
}

ListRowState ListRowState::make(const Blocklist& list, const std::optional<SessionState>& session, bool isOnBreak,
                                const std::optional<StartedLists>& started,
                                const std::optional<std::vector<Schedule>>& schedules, Date now,
                                const Calendar& calendar) {
    const auto websites = static_cast<long>(list.domains.size());
    const auto apps = static_cast<long>(list.apps.size());
    ListRowState state{holdsText(websites, apps), std::nullopt};

    if (session) {
        // When the ids are unknown or leave this list out, control falls through and the row is
        // worded as if no session ran.
        if (auto ids = blockingIDs(*session, started, schedules); ids && ids->contains(list.id)) {
            state.chip = Chip::blocking(blocking(list, *session, isOnBreak));
            return state;
        }
    }

    // These pointers refer into `schedules`, which stays unchanged for the length of the call.
    std::vector<const Schedule*> own;
    if (schedules)
        for (const auto& schedule : *schedules)
            if (schedule.isEnabled && names(schedule, list.id)) own.push_back(&schedule);

    // Tested before any start time is worked out, since an empty list can't start a block even
    // when an enabled schedule names it.
    if (list.isEmpty()) {
        state.chip = Chip::cantStart(own.empty() ? "Can't start a block"
                                                 : "Can't start a block" + std::string(Typography::separator) +
                                                       "its schedule won't run");
        return state;
    }

    std::vector<std::pair<Date, const Schedule*>> upcoming;
    // A schedule with no next occurrence is dropped here, so it counts neither as the soonest nor
    // in the "+" number.
    for (const auto* schedule : own)
        if (auto next = schedule->nextOccurrence(now, calendar)) upcoming.emplace_back(*next, schedule);
    if (upcoming.empty()) return state;
    // Stability keeps schedules that start at the same moment in their given order, so the chip
    // does not switch between them.
    std::ranges::stable_sort(upcoming, {}, [](const auto& pair) { return pair.first.sinceReferenceDate; });

    const Schedule& soonest = *upcoming.front().second;
    std::string text = windowDescription(soonest);
    // Breaks are mentioned only when they fit the window's length.
    if (soonest.breaks && soonest.breaks->fits(soonest.duration))
        text += std::string(Typography::separator) + "with breaks";
    // Counts the other schedules still to come: with three upcoming, the soonest is described and
    // " +2" follows.
    if (upcoming.size() > 1) text += " +" + std::to_string(upcoming.size() - 1);
    state.chip = Chip::scheduled(std::move(text));
    return state;
}

} // namespace mirelund::app
