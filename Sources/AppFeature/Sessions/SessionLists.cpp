/*
 * Works out which saved lists account for a running session, then turns the answer into a badge,
 * faces and text. The session and the candidates pass through the same two set conversions, so
 * order and duplicates don't affect a match. The summary takes its title from the resolved names
 * but its faces from the resolved lists, and the two can differ in number.
 */
#include "AppFeature/Sessions/SessionLists.h"

#include "MirelundCore/ListNames.h"

#include <algorithm>
#include <ranges>
#include <tuple>

namespace mirelund::app {
namespace {

using Domains = std::set<std::string>;

// App rules as a set by all three fields; an absent team sorts before every present one.
struct RuleOrder {
    // Rules that tie here count as one in the set, so leaving a field out would merge rules that
    // differ only in it.
    bool operator()(const AppRule& a, const AppRule& b) const {
        return std::tie(a.bundleID, a.teamID, a.name) < std::tie(b.bundleID, b.teamID, b.name);
    }
};
using Apps = std::set<AppRule, RuleOrder>;

template <class Range>
[[nodiscard]] Domains domainSet(const Range& domains) {
    return {domains.begin(), domains.end()};
}

template <class Range>
[[nodiscard]] Apps appSet(const Range& apps) {
    return {apps.begin(), apps.end()};
}

[[nodiscard]] std::vector<std::string> namesOf(std::span<const Blocklist> lists) {
    std::vector<std::string> names;
    for (const auto& list : lists) names.push_back(list.name);
    return names;
}

} // namespace

const SessionLists& SessionLists::none() {
    static const SessionLists empty;
    return empty;
}

SessionLists SessionLists::resolve(const SessionState& session, const std::set<Uuid>& selection,
                                   std::span<const Schedule> schedules, std::span<const Blocklist> lists) {
    const auto domains = domainSet(session.domains);
    const auto apps = appSet(session.apps);
    if (!session.scheduleID) {
        const std::vector<Uuid> ids(selection.begin(), selection.end());
        auto chosen = Blocklist::resolve(ids, lists);
        // Without the emptiness check, a choice of no lists would match a session with no
        // contents. In the return, braces evaluate left to right, so the names are copied before
        // `chosen` is moved.
        if (!chosen.empty() && domainSet(Blocklist::unionOf(chosen)) == domains &&
            appSet(Blocklist::unionApps(chosen)) == apps)
            return {namesOf(chosen), std::move(chosen)};
    } else {
        const auto schedule = std::ranges::find(schedules, *session.scheduleID, &Schedule::id);
        // Compares the schedule's own contents, not its lists'. A schedule edited since the
        // session began no longer matches and falls through to the single-list search.
        if (schedule != schedules.end() && domainSet(schedule->domains) == domains && appSet(schedule->apps) == apps) {
            SessionLists found;
            std::vector<Uuid> ids;
            for (const auto& ref : schedule->blocklists) {
                found.names.push_back(ref.name);
                ids.push_back(ref.id);
            }
            found.lists = Blocklist::resolve(ids, lists);
            return found;
        }
    }
    for (const auto& list : lists) {
        const std::span<const Blocklist> alone(&list, 1);
        if (domainSet(Blocklist::unionOf(alone)) == domains && appSet(list.apps) == apps) return {{list.name}, {list}};
    }
    return none();
}

SessionSummary::SessionSummary(const SessionState& session, const SessionLists& lists,
                               const std::optional<std::string>& openUntil) {
    const auto contents =
        Blocklist::contents(static_cast<long>(session.domains.size()), static_cast<long>(session.apps.size()));
    const auto line = openUntil ? contents + " open until " + *openUntil : "Blocking " + contents;
    for (const auto& list : lists.lists | std::views::take(3)) faces.push_back(list.identity());
    // Names can be present without faces, when the lists a schedule refers to are all gone. The
    // badge is then the unnamed one.
    identity = faces.empty() ? ListIdentity::unnamed() : faces.front();
    if (lists.names.empty()) {
        title = line;
    } else {
        title = ListNames::phrase(lists.names);
        detail = line;
    }
}

} // namespace mirelund::app
