/*
 * Converts between a stored schedule, its editable draft and the times a picker shows. schedule
 * first requires validationMessage to pass and then looks the chosen identifiers up in the current
 * lists; total does the same lookup without the check, so it can describe an unfinished draft. The
 * window is held as a start minute and a length, so the end is worked out on demand and wraps at
 * midnight.
 */
#include "AppFeature/Schedules/ScheduleDraft.h"

#include "AppFeature/Formatting/WeekdayNames.h"
#include "MirelundCore/Calendar/Calendar.h"
#include "MirelundCore/ListNames.h"
#include "MirelundCore/Text/Unicode.h"

#include <cmath>
#include <vector>

namespace mirelund::app {
namespace {

constexpr int kDraftMinutesPerDay = 1'440;
constexpr std::size_t kDraftMaxNameLength = 64;
constexpr std::size_t kDraftMaxLists = 64;

// Drops a part minute: 80 s becomes 1, so the end shown can be earlier than the real one.
[[nodiscard]] int draftWholeMinutes(double seconds) { return static_cast<int>(seconds / 60); }

[[nodiscard]] std::vector<Blocklist> chosenLists(const std::set<Uuid>& ids, std::span<const Blocklist> lists) {
    // The set is ordered by identifier, so the order in which the lists were picked is not passed
    // on.
    const std::vector<Uuid> wanted(ids.begin(), ids.end());
    return Blocklist::resolve(wanted, lists);
}

} // namespace

ScheduleDraft::ScheduleDraft(const Schedule& schedule)
    : id(schedule.id), name(schedule.name), isEnabled(schedule.isEnabled), weekdays(schedule.weekdays),
      startMinute(schedule.startMinute), duration(schedule.duration), breaks(schedule.breaks) {
    // Only identifiers are kept; schedule takes the names afresh from the current lists, so a
    // renamed list is sent under its new name.
    for (const auto& ref : schedule.blocklists) blocklistIDs.insert(ref.id);
}

std::optional<std::string> ScheduleDraft::validationMessage() const {
    const auto trimmed = trimmingWhitespaceAndNewlines(name);
    if (trimmed.empty()) return "Give the schedule a name.";
    // Counts what a reader sees as characters, so a letter with a combining accent is one. A name
    // of exactly 64 passes.
    if (graphemeCount(trimmed) > kDraftMaxNameLength)
        return "That name is longer than " + std::to_string(kDraftMaxNameLength) + " characters.";
    if (weekdays.empty()) return "Pick at least one day, or it will never run.";
    if (blocklistIDs.empty()) return "Pick at least one list to block.";
    if (blocklistIDs.size() > kDraftMaxLists)
        return "A schedule can block at most " + std::to_string(kDraftMaxLists) + " lists.";
    // setEndTime gives 0 when both times are equal. This must come before the shortest-window
    // check, which would also catch 0 but with a less fitting sentence.
    if (duration == 0)
        return "An end time the same as the start reads as either nothing or a whole day \u2014 pick one.";
    // The message speaks of 2 minutes although 80 s pass: the bound is what the daemon can keep, the wording
    // what a person picks.
    if (duration < shortestWindow)
        return "A window has to be at least " + std::to_string(2) +
               " minutes \u2014 anything shorter can be over before Mirelund checks it.";
    // Exactly 86,400 s passes. The pickers reach at most 1,439 minutes, so a full day can only
    // come from a duration set in another way, such as a stored schedule.
    if (duration > longestWindow) return "A window can be at most 24 hours.";
    return std::nullopt;
}

std::optional<Schedule> ScheduleDraft::schedule(std::span<const Blocklist> lists) const {
    if (validationMessage()) return std::nullopt;
    const auto resolved = chosenLists(blocklistIDs, lists);
    if (resolved.empty()) return std::nullopt;
    if (Blocklist::problem(resolved)) return std::nullopt;

    Schedule built;
    // The new identifier is not written back to the draft, so two calls on an unsaved draft give
    // schedules with different identifiers.
    built.id = id.value_or(Uuid::random());
    built.name = trimmingWhitespaceAndNewlines(name);
    built.isEnabled = isEnabled;
    built.weekdays = weekdays;
    built.startMinute = startMinute;
    built.duration = duration;
    for (const auto& list : resolved) built.blocklists.push_back(BlocklistRef::make(list.id, list.name));
    built.domains = Blocklist::unionOf(resolved);
    if (breaks && breaks->fits(duration)) built.breaks = breaks;
    built.apps = Blocklist::unionApps(resolved);
    return built;
}

std::optional<std::string> ScheduleDraft::total(std::span<const Blocklist> lists) const {
    const auto resolved = chosenLists(blocklistIDs, lists);
    if (resolved.empty()) return std::nullopt;
    std::vector<std::string> names;
    for (const auto& list : resolved) names.push_back(list.name);
    // Counted on the same unions the schedule would carry, not by adding up the sizes of the
    // lists.
    const auto sites = static_cast<long>(Blocklist::unionOf(resolved).size());
    const auto apps = static_cast<long>(Blocklist::unionApps(resolved).size());
    return Blocklist::contents(sites, apps) + " from " + ListNames::phrase(names);
}

Date ScheduleDraft::pickerTime(int minuteOfDay, const Calendar& calendar) {
    const auto date = calendar.date(CalendarDay{2000, 1, 1}, minuteOfDay / 60, minuteOfDay % 60);
    return date.value_or(Date::fromUnixSeconds(0));
}

// Counted from midnight, which is exact on every day without a clock change, as the pickers' day is.
int ScheduleDraft::minuteOfDay(Date date, const Calendar& calendar) {
    const auto day = calendar.day(date);
    if (!day) return 0;
    const auto midnight = calendar.date(*day, 0, 0);
    if (!midnight) return 0;
    const auto minutes = static_cast<int>(std::floor((date - *midnight) / 60));
    // Brings the result into 0 to 1,439. On a day when clocks go back an hour, 23:30 can lie 1,470
    // minutes after midnight and gives 30; the added day keeps a negative remainder from getting
    // through.
    return ((minutes % kDraftMinutesPerDay) + kDraftMinutesPerDay) % kDraftMinutesPerDay;
}

Date ScheduleDraft::startTime(const Calendar& calendar) const { return pickerTime(startMinute, calendar); }

Date ScheduleDraft::endTime(const Calendar& calendar) const {
    // A start of 1,380 (23:00) and 7,200 s give 1,500, which wraps to 60, shown as 01:00 on the
    // same picker day.
    return pickerTime((startMinute + draftWholeMinutes(duration)) % kDraftMinutesPerDay, calendar);
}

void ScheduleDraft::setStartTime(Date date, const Calendar& calendar) { startMinute = minuteOfDay(date, calendar); }

void ScheduleDraft::setEndTime(Date date, const Calendar& calendar) {
    const int end = minuteOfDay(date, calendar);
    // Adding a day before the remainder carries an earlier end past midnight: start 1,380 and end
    // 60 give 120 minutes, or 7,200 s. The start must be set first, since the length is measured
    // from it.
    duration = ((end - startMinute + kDraftMinutesPerDay) % kDraftMinutesPerDay) * 60.0;
}

std::string ScheduleDraft::weekdaySymbol(int weekday, const Calendar& calendar) {
    if (weekday < 1 || weekday > 7) return "?";
    const auto symbols = WeekdayNames::veryShortSymbols(calendar.locale());
    if (!symbols) return "?";
    // Weekdays count from 1 and the symbols from 0, so Monday, 2, reads index 1; the range check
    // above keeps the index within the week.
    return (*symbols)[static_cast<std::size_t>(weekday - 1)];
}

} // namespace mirelund::app
