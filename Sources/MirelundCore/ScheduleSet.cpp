/*
 * Checks, replaces and records the daemon's schedule state, and converts it to and from JSON.
 * Validating and replacing both pass the schedules through one list check and then rebuild the set
 * around the result, which drops map entries whose schedule is gone. Replacing adds a comparison
 * with the stored schedules in between, to decide what needs a full check and which timing dates
 * survive. Both return a new set and leave this one as it was; recording a run changes the set in
 * place.
 */
#include "MirelundCore/ScheduleSet.h"

#include "MirelundCore/AppValidator.h"
#include "MirelundCore/Coding/Json.h"

#include <algorithm>
#include <set>

namespace mirelund {
namespace {

// The oldest schema any writer records: one list per schedule, no breaks, no apps.
constexpr std::int64_t kSingleListSchemaVersion = 2;

using Checked = std::expected<std::vector<Schedule>, DaemonError>;

// Keeps the given order and stops at the first failure. A repeated identifier is refused because
// the maps and the lookup of stored schedules both go by it.
Checked checkedList(std::span<const Schedule> schedules) {
    if (schedules.size() > Schedule::maxCount) return std::unexpected(DaemonError::invalidSchedule);
    std::vector<Schedule> checked;
    checked.reserve(schedules.size());
    std::set<Uuid> seen;
    for (const auto& schedule : schedules) {
        auto valid = schedule.validated();
        if (!valid) return std::unexpected(valid.error());
        if (!seen.insert(valid->id).second) return std::unexpected(DaemonError::invalidSchedule);
        checked.push_back(std::move(*valid));
    }
    return checked;
}

// Walks the schedules, not the map, so entries without a schedule fall away and a schedule without
// an entry gains none.
template <class V>
std::map<Uuid, V> keptFor(const std::map<Uuid, V>& map, const std::vector<Schedule>& schedules) {
    std::map<Uuid, V> kept;
    for (const auto& schedule : schedules)
        if (auto found = map.find(schedule.id); found != map.end()) kept.insert(*found);
    return kept;
}

// Compares only what decides when blocks run, so a new name or list does not count as a change of
// timing.
bool sameTiming(const Schedule& a, const Schedule& b) {
    return a.weekdays == b.weekdays && a.startMinute == b.startMinute && a.duration == b.duration;
}

// Whether a schedule's new break pattern or app list may be taken over from `stored`, the schedule of the same
// identifier in the current set (if any). What is unchanged is accepted as it stands, so a rule tightened
// since it was saved does not strand a schedule the user did not touch.
std::expected<void, DaemonError> checkChanges(const Schedule& schedule, const Schedule* stored) {
    // A new schedule has no stored pattern, so one that it brings always counts as changed.
    const auto storedBreaks = stored ? stored->breaks : std::nullopt;
    if (schedule.breaks && schedule.breaks != storedBreaks && !schedule.breaks->isSavable())
        return std::unexpected(DaemonError::invalidSchedule);
    const bool appsChanged = stored ? schedule.apps != stored->apps : !schedule.apps.empty();
    if (appsChanged) {
        // Only the verdict is used; the schedule keeps the app list that the shape check produced.
        auto apps = AppValidator::validate(schedule.apps);
        if (!apps) return std::unexpected(apps.error());
    }
    return {};
}

// A set of the current schema holding `checked` and the entries of `set`'s maps for those schedules alone.
ScheduleSet rebuiltAround(const ScheduleSet& set, std::vector<Schedule> checked) {
    ScheduleSet rebuilt{
        .schemaVersion = ScheduleSet::currentSchemaVersion,
        .lastFired = keptFor(set.lastFired, checked),
        .history = keptFor(set.history, checked),
    };
    // Moved in last, because both `keptFor` calls above still read `checked`; moving it earlier
    // would leave the maps empty.
    rebuilt.schedules = std::move(checked);
    return rebuilt;
}

} // namespace

std::int64_t ScheduleSet::lowestSchemaVersion() const {
    const auto hasApps = [](const Schedule& schedule) { return !schedule.apps.empty(); };
    const auto needsApps = [](const ScheduleRun& run) {
        return run.outcome == ScheduleRun::Outcome::ranWithoutApps || run.outcome == ScheduleRun::Outcome::noFilter;
    };
    // Tests run from the newest feature to the oldest, and the first hit decides. A set with both
    // breaks and several lists therefore gives 4, not 3.
    if (std::ranges::any_of(schedules, hasApps)) return appsSince;
    // History counts too: a schedule whose apps were since removed can still hold a run with an
    // outcome that belongs to apps.
    for (const auto& [id, runs] : history)
        if (std::ranges::any_of(runs, needsApps)) return appsSince;
    if (std::ranges::any_of(schedules, [](const Schedule& schedule) { return schedule.breaks.has_value(); }))
        return breaksSince;
    if (std::ranges::any_of(schedules, [](const Schedule& schedule) { return schedule.blocklists.size() > 1; }))
        return severalListsSince;
    return kSingleListSchemaVersion;
}

std::optional<ScheduleRun> ScheduleSet::lastRun(const Uuid& scheduleID) const {
    const auto found = history.find(scheduleID);
    if (found == history.end() || found->second.empty()) return std::nullopt;
    return found->second.back();
}

bool ScheduleSet::record(const ScheduleRun& run, const Uuid& scheduleID) {
    using enum ScheduleRun::Outcome;
    // Creates the entry when there is none. A new entry is empty, so it goes on to receive the run
    // and is never left empty.
    auto& runs = history[scheduleID];
    if (!runs.empty() && runs.back().occurrence == run.occurrence) {
        const auto last = runs.back().outcome;
        // `ran` replaces any other outcome, such as `paused`, while `ranWithoutApps` replaces only
        // `ran`. Reporting the same outcome twice changes nothing and answers false.
        const bool replaces = (run.outcome == ran && last != ran) || (run.outcome == ranWithoutApps && last == ran);
        if (replaces) runs.back() = run;
        return replaces;
    }
    runs.push_back(run);
    // The oldest runs are at the front, so a sixth run pushes out the first.
    if (runs.size() > maxHistory) runs.erase(runs.begin(), runs.end() - maxHistory);
    return true;
}

std::expected<ScheduleSet, DaemonError> ScheduleSet::validated() const {
    auto checked = checkedList(schedules);
    if (!checked) return std::unexpected(checked.error());
    return rebuiltAround(*this, std::move(*checked));
}

std::expected<ScheduleSet, DaemonError> ScheduleSet::replacing(std::span<const Schedule> saved, Date now) const {
    auto checked = checkedList(saved);
    if (!checked) return std::unexpected(checked.error());
    for (auto& schedule : *checked) {
        // Looks in the current set, which still holds the schedules as they were before this save.
        const auto found = std::ranges::find(schedules, schedule.id, &Schedule::id);
        const Schedule* stored = found == schedules.end() ? nullptr : &*found;
        if (auto accepted = checkChanges(schedule, stored); !accepted) return std::unexpected(accepted.error());
        // Only the daemon dates a timing; what the application sent is never kept.
        schedule.effectiveFrom = stored && sameTiming(*stored, schedule) ? stored->effectiveFrom : now;
    }
    return rebuiltAround(*this, std::move(*checked));
}

Json JsonCodec<ScheduleSet>::encode(const ScheduleSet& set) {
    // The version is written as the set holds it, not worked out from the content here.
    return ObjectWriter()
        .field("schemaVersion", set.schemaVersion)
        .field("schedules", set.schedules)
        .field("lastFired", set.lastFired)
        .field("history", set.history)
        .done();
}

Decoded<ScheduleSet> JsonCodec<ScheduleSet>::decode(const Json& json) {
    ObjectReader reader(json);
    ScheduleSet set{
        .schemaVersion = reader.required<std::int64_t>("schemaVersion"),
        .schedules = reader.required<std::vector<Schedule>>("schedules"),
        .lastFired = reader.required<std::map<Uuid, Date>>("lastFired"),
        .history = reader.optional<std::map<Uuid, std::vector<ScheduleRun>>>("history", {}),
    };
    return reader.finish(std::move(set));
}

} // namespace mirelund
