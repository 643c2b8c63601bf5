/*
 * Works out when a weekly schedule's blocks start, checks and cleans a schedule record, and turns
 * it into JSON and back. The three occurrence searches share one helper that forms the start on a
 * given calendar day; they differ in the direction they walk and in the test a start must pass.
 * Collision checks take another path: blocks become pieces of a fixed week and are compared
 * without any calendar. Encoding writes the lists in two forms, and decoding accepts either.
 */
#include "MirelundCore/Schedule.h"

#include "MirelundCore/AppValidator.h"
#include "MirelundCore/Calendar/Calendar.h"
#include "MirelundCore/Coding/Json.h"
#include "MirelundCore/DomainValidator.h"
#include "MirelundCore/ListNames.h"
#include "MirelundCore/SessionLimits.h"
#include "MirelundCore/Text/Unicode.h"

#include <algorithm>

namespace mirelund {
namespace {

constexpr int kMinutesPerDay = 24 * 60;
constexpr std::int64_t kSecondsPerDay = 86'400;
constexpr std::int64_t kSecondsPerWeek = 7 * kSecondsPerDay;
// Calendar days searched for the next or previous start: a week and a day, so that a weekday whose start has
// just passed is found again a week later.
constexpr int kDaysSearched = 8;
// Days searched back for a block that contains an instant: a block of at most a day that began yesterday
// may still run, and a daylight-saving shift can stretch that into the day before.
constexpr int kDaysContaining = 3;

// Only identifiers are compared, so two lists may share a name.
bool hasDistinctLists(std::span<const BlocklistRef> refs) {
    std::set<Uuid> seen;
    for (const auto& ref : refs)
        if (!seen.insert(ref.id).second) return false;
    return true;
}

// The start of the schedule's block on the day `days` calendar days from `date`: nothing when the calendar
// cannot reach that day or form its start, or the schedule starts no block on its weekday.
std::optional<Date> startOnDay(const Schedule& schedule, Date date, int days, const Calendar& calendar) {
    // Moves by calendar days, not by multiples of 86,400 s, because a day with a daylight-saving
    // shift is shorter or longer than that.
    const auto moved = calendar.addingDays(days, date);
    if (!moved) return std::nullopt;
    const auto weekday = calendar.weekday(*moved);
    if (!weekday || !schedule.weekdays.contains(*weekday)) return std::nullopt;
    const auto day = calendar.day(*moved);
    if (!day) return std::nullopt;
    // The start is built from the day and the local clock time, so 570 becomes 9:30 whatever the
    // time of day in `date`.
    return calendar.date(*day, schedule.startMinute / 60, schedule.startMinute % 60);
}

// The newer key is tried first and wins. The two old keys are required only when it is absent, so
// a record without any list form does not pass as one with no lists.
std::vector<BlocklistRef> readLists(ObjectReader& reader) {
    if (auto lists = reader.optional<std::vector<BlocklistRef>>("blocklists")) return std::move(*lists);
    // Sets written before schedules could hold several lists carry the one list in two keys of their own.
    const auto id = reader.required<Uuid>("blocklistID");
    const auto name = reader.required<std::string>("blocklistName");
    return {BlocklistRef::make(id, name)};
}

} // namespace

std::expected<Schedule, DaemonError> Schedule::validated() const {
    const auto invalid = std::unexpected(DaemonError::invalidSchedule);
    Schedule clean = *this;
    // Trimmed before it is counted, so a name of nothing but whitespace has length 0 and is
    // refused.
    clean.name = trimmingWhitespaceAndNewlines(name);
    const auto nameLength = graphemeCount(clean.name);
    if (nameLength < 1 || nameLength > maxNameLength) return invalid;
    // The set is sorted, so its first and last elements bound all the others.
    if (weekdays.empty() || *weekdays.begin() < 1 || *weekdays.rbegin() > 7) return invalid;
    if (startMinute < 0 || startMinute >= kMinutesPerDay) return invalid;
    if (!SessionLimits::contains(duration)) return invalid;
    if (blocklists.empty() || blocklists.size() > maxLists || !hasDistinctLists(blocklists)) return invalid;
    for (auto& ref : clean.blocklists) ref = BlocklistRef::make(ref.id, ref.name);

    // Only the shape is checked here. The full check of an app list is made when a schedule set is
    // replaced, and then only for lists that changed.
    auto cleanApps = AppValidator::validateShape(apps);
    if (!cleanApps) return std::unexpected(cleanApps.error());
    clean.apps = std::move(*cleanApps);
    // A schedule may block apps alone; without apps it must block some domain.
    if (!domains.empty() || clean.apps.empty()) {
        auto cleanDomains = DomainValidator::validate(domains);
        if (!cleanDomains) return std::unexpected(cleanDomains.error());
        clean.domains = std::move(*cleanDomains);
    }
    return clean;
}

std::expected<Calendar, UnknownTimeZone> Schedule::calendar(std::string_view zone) { return Calendar::inZone(zone); }

std::optional<Date> Schedule::occurrence(Date containing, const Calendar& calendar) const {
    // Walks back from the day of `containing`, so the latest start is tried first. For a Friday
    // block from 22:00 lasting eight hours, asked about Saturday 05:00, Saturday gives no start
    // and Friday's runs until 06:00, so Friday 22:00 is returned.
    for (int back = 0; back < kDaysContaining; ++back) {
        const auto start = startOnDay(*this, containing, -back, calendar);
        if (start && *start <= containing && containing < *start + duration) return start;
    }
    return std::nullopt;
}

std::optional<Date> Schedule::nextOccurrence(Date after, const Calendar& calendar) const {
    if (!isEnabled) return std::nullopt;
    // Day 0 is included because today's start may still lie ahead. For a schedule on Mondays at
    // 09:00, asked at exactly Monday 09:00, day 0 fails the strict comparison and day 7 gives the
    // next Monday.
    for (int ahead = 0; ahead < kDaysSearched; ++ahead) {
        const auto start = startOnDay(*this, after, ahead, calendar);
        if (start && *start > after) return start;
    }
    return std::nullopt;
}

std::optional<Date> Schedule::previousOccurrence(Date before, const Calendar& calendar) const {
    // The mirror of the search ahead: a start equal to `before` does not count, and the same
    // weekday is tried again seven days back.
    for (int back = 0; back < kDaysSearched; ++back) {
        const auto start = startOnDay(*this, before, -back, calendar);
        if (start && *start < before) return start;
    }
    return std::nullopt;
}

bool Schedule::resolvesBefore(const Schedule& first, Date firstStart, const Schedule& second, Date secondStart) {
    if (firstStart != secondStart) return firstStart < secondStart;
    // Upper-case hexadecimal text with hyphens in fixed places sorts exactly as the bytes it encodes.
    return first.id < second.id;
}

std::vector<WeeklyInterval> Schedule::weeklySegments() const {
    std::vector<WeeklyInterval> segments;
    for (const int weekday : weekdays) {
        // Sunday is weekday 1 and gives day offset 0. Monday at 09:00 is 86,400 + 540 × 60 =
        // 118,800 s into the week.
        const std::int64_t offset = (weekday - 1) * kSecondsPerDay + std::int64_t{startMinute} * 60;
        // The double remainder brings a negative offset into the week too, which an unchecked
        // record with weekday 0 would give.
        const auto start = static_cast<double>((offset % kSecondsPerWeek + kSecondsPerWeek) % kSecondsPerWeek);
        const double end = start + duration;
        // Saturday 23:00 for two hours starts at 601,200 and would end at 608,400, past the week's
        // 604,800. It becomes 3,600 s from 601,200 and 3,600 s from 0, so it can meet a Sunday
        // block. A block ending exactly at 604,800 stays whole, which avoids a piece of length 0.
        if (end > kSecondsPerWeek) {
            segments.push_back({start, kSecondsPerWeek - start});
            segments.push_back({0, end - kSecondsPerWeek});
        } else {
            segments.push_back({start, duration});
        }
    }
    return segments;
}

std::vector<Schedule> Schedule::overlaps(std::span<const Schedule> others) const {
    const auto mine = weeklySegments();
    const auto intersects = [&](const WeeklyInterval& theirs) {
        return std::ranges::any_of(mine, [&](const WeeklyInterval& own) {
            // Both comparisons are strict, so a piece from 0 to 3,600 and one from 3,600 to 7,200
            // do not intersect.
            return own.start < theirs.start + theirs.length && theirs.start < own.start + own.length;
        });
    };
    std::vector<Schedule> overlapping;
    for (const auto& other : others) {
        // Skipping the same identifier lets an edited schedule be compared with a list that still
        // holds its stored form. This schedule's own `isEnabled` is not looked at.
        if (other.id == id || !other.isEnabled) continue;
        if (std::ranges::any_of(other.weeklySegments(), intersects)) overlapping.push_back(other);
    }
    return overlapping;
}

BlocklistRef Schedule::schemaTwoList() const {
    if (blocklists.size() == 1) return blocklists.front();
    std::vector<std::string> names;
    names.reserve(blocklists.size());
    for (const auto& ref : blocklists) names.push_back(ref.name);
    // No single list's identifier could stand for several lists, so the schedule's own is used.
    return BlocklistRef::make(id, ListNames::phrase(names));
}

Json JsonCodec<Schedule>::encode(const Schedule& schedule) {
    const auto legacyList = schedule.schemaTwoList();
    ObjectWriter writer;
    writer.field("id", schedule.id)
        .field("name", schedule.name)
        .field("isEnabled", schedule.isEnabled)
        .field("weekdays", std::vector<int>(schedule.weekdays.begin(), schedule.weekdays.end()))
        .field("startMinute", schedule.startMinute)
        .field("duration", schedule.duration)
        .field("blocklists", schedule.blocklists)
        .field("domains", schedule.domains)
        .field("effectiveFrom", schedule.effectiveFrom)
        .field("breaks", schedule.breaks);
    // The key is left out when there are no apps; decoding reads a missing key as an empty list.
    if (!schedule.apps.empty()) writer.field("apps", schedule.apps);
    // Written beside `blocklists` for readers that know only the single-list form. `readLists`
    // ignores these two keys when the newer one is present.
    return writer.field("blocklistID", legacyList.id).field("blocklistName", legacyList.name).done();
}

Decoded<Schedule> JsonCodec<Schedule>::decode(const Json& json) {
    ObjectReader reader(json);
    Schedule schedule;
    schedule.id = reader.required<Uuid>("id");
    schedule.name = reader.required<std::string>("name");
    schedule.isEnabled = reader.required<bool>("isEnabled");
    const auto weekdays = reader.required<std::vector<int>>("weekdays");
    // The set sorts the days and merges repeats, so [6, 2, 2] becomes {2, 6}. Days outside 1 to 7
    // are kept here and refused by `validated()`.
    schedule.weekdays = std::set<int>(weekdays.begin(), weekdays.end());
    schedule.startMinute = reader.required<int>("startMinute");
    schedule.duration = reader.required<double>("duration");
    schedule.blocklists = readLists(reader);
    schedule.domains = reader.required<std::vector<std::string>>("domains");
    schedule.effectiveFrom = reader.optional<Date>("effectiveFrom");
    schedule.breaks = reader.optional<BreakPattern>("breaks");
    schedule.apps = reader.optional<std::vector<AppRule>>("apps", {});
    return reader.finish(std::move(schedule));
}

} // namespace mirelund
