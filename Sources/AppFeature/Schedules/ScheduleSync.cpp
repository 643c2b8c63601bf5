/*
 * Compares the sites, apps and list names each schedule carries with what its block lists give
 * now. `link` judges one schedule, `relinked` collects those that need replacing, and `merged`
 * puts such replacements back into the full set.
 */
#include "AppFeature/Schedules/ScheduleSync.h"

#include "MirelundCore/AppValidator.h"
#include "MirelundCore/DomainValidator.h"

#include <algorithm>
#include <map>

namespace mirelund::app {

// The order of the checks matters: missing lists are ruled out first, so the later steps work on
// ids that all exist, and a stale result is never empty or over a limit.
ScheduleSync::Link ScheduleSync::link(const Schedule& schedule, std::span<const Blocklist> lists) {
    const auto exists = [&](const Uuid& id) {
        return std::ranges::any_of(lists, [&](const Blocklist& list) { return list.id == id; });
    };
    std::vector<BlocklistRef> missing;
    std::vector<Uuid> ids;
    for (const auto& ref : schedule.blocklists) {
        ids.push_back(ref.id);
        if (!exists(ref.id)) missing.push_back(ref);
    }
    if (!missing.empty()) return {Link::Missing{std::move(missing)}};

    const auto resolved = Blocklist::resolve(ids, lists);
    std::vector<Blocklist> empty;
    std::ranges::copy_if(resolved, std::back_inserter(empty), [](const Blocklist& list) { return list.isEmpty(); });
    if (!empty.empty()) return {Link::Empty{std::move(empty)}};

    auto domains = Blocklist::unionOf(resolved);
    // A union of exactly the maximum size still passes.
    if (domains.size() > DomainValidator::maxDomains)
        return {Link::OverLimit{Link::OverLimit::Kind::sites, domains.size()}};
    auto apps = Blocklist::unionApps(resolved);
    if (apps.size() > AppValidator::maxApps) return {Link::OverLimit{Link::OverLimit::Kind::apps, apps.size()}};

    // The references are rebuilt with the current names, so renaming a list makes a schedule stale
    // even when its sites and apps are unchanged.
    std::vector<BlocklistRef> refs;
    for (const auto& list : resolved) refs.push_back(BlocklistRef::make(list.id, list.name));
    if (domains == schedule.domains && apps == schedule.apps && refs == schedule.blocklists) return {Link::InStep{}};
    // Starting from a copy keeps the id, times and weekdays.
    auto repointed = schedule;
    repointed.blocklists = std::move(refs);
    repointed.domains = std::move(domains);
    repointed.apps = std::move(apps);
    return {Link::Stale{std::move(repointed)}};
}

std::vector<Schedule> ScheduleSync::relinked(std::span<const Schedule> schedules, std::span<const Blocklist> lists) {
    std::vector<Schedule> changed;
    // Schedules with missing, empty or oversized lists are left out, just like those in step.
    for (const auto& schedule : schedules)
        if (auto verdict = link(schedule, lists); auto* stale = std::get_if<Link::Stale>(&verdict.verdict))
            changed.push_back(std::move(stale->schedule));
    return changed;
}

std::vector<Schedule> ScheduleSync::merged(std::span<const Schedule> schedules, std::span<const Schedule> changes) {
    std::vector<Schedule> result(schedules.begin(), schedules.end());
    if (changes.empty()) return result;
    std::map<Uuid, const Schedule*> byID;
    // If two changes share an id, the later one wins.
    for (const auto& change : changes) byID.insert_or_assign(change.id, &change);
    // Replaces in place, so the order and number of schedules stay the same; a change whose id is
    // not found is not added.
    for (auto& schedule : result)
        if (auto found = byID.find(schedule.id); found != byID.end()) schedule = *found->second;
    return result;
}

bool hasRunABlock(const ScheduleSet& set) {
    // An empty history gives false.
    return std::ranges::any_of(set.history, [](const auto& entry) {
        return std::ranges::any_of(entry.second, [](const ScheduleRun& run) {
            return run.outcome == ScheduleRun::Outcome::ran || run.outcome == ScheduleRun::Outcome::ranWithoutApps;
        });
    });
}

} // namespace mirelund::app
