#pragma once

#include "MirelundCore/AppRule.h"
#include "MirelundCore/BlocklistRef.h"
#include "MirelundCore/BreakPattern.h"
#include "MirelundCore/Coding/JsonCodec.h"
#include "MirelundCore/DaemonError.h"
#include "MirelundCore/Date.h"
#include "MirelundCore/Uuid.h"

#include <expected>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace mirelund {

class Calendar;
struct UnknownTimeZone;

// A piece of a fixed week of 7 × 86,400 s that begins Sunday 00:00, with no time zone and no daylight-saving
// shift: what two schedules' blocks are compared on to see whether they collide.
struct WeeklyInterval {
    double start = 0;
    double length = 0;

    bool operator==(const WeeklyInterval&) const = default;
};

// A block that repeats every week: on each of `weekdays` (1 Sunday … 7 Saturday) from `startMinute` local time
// for `duration` seconds. The record carries everything the daemon needs to start the block on its own: the
// lists it came from, and the domains and apps resolved from them when the schedule was saved.
//
// A record as built or decoded is unchecked; `validated()` is the gate. The occurrence operations take the
// calendar as an argument, so every program that passes a calendar of the same zone gets the same starts; a
// day the calendar cannot produce is skipped, never an error.
struct Schedule {
    static constexpr std::size_t maxNameLength = 64;
    static constexpr std::size_t maxLists = 64;
    // Most schedules in one schedule set.
    static constexpr std::size_t maxCount = 32;

    Uuid id;
    std::string name;
    // A paused schedule keeps its place and settings but starts no block.
    bool isEnabled = true;
    std::set<int> weekdays;
    int startMinute = 0;
    double duration = 0;
    std::vector<BlocklistRef> blocklists;
    // Since when the current weekdays, start and duration are in force; only the daemon sets it.
    std::optional<Date> effectiveFrom;
    // May be empty when `apps` is not.
    std::vector<std::string> domains;
    std::optional<BreakPattern> breaks;
    std::vector<AppRule> apps;

    // The name trimmed, list names cut to their first 64 characters, apps shape-checked without repeats and
    // domains normalised; or the first failure: `invalidSchedule`, `invalidApp`, `invalidDomain` or
    // `tooManyDomains`. The break pattern and the app count are the schedule set's to check.
    [[nodiscard]] std::expected<Schedule, DaemonError> validated() const;

    // The calendar in which schedules are laid out for a time zone such as "Europe/Berlin".
    [[nodiscard]] static std::expected<Calendar, UnknownTimeZone> calendar(std::string_view zone);
    // The start of the block whose window [start, start + duration) contains `date`. The weekday that counts
    // is the one the block starts on, so a block that runs past midnight covers the next morning whatever
    // that day's weekday. Looks at neither `isEnabled` nor `effectiveFrom`.
    [[nodiscard]] std::optional<Date> occurrence(Date containing, const Calendar& calendar) const;
    // The first start strictly after `date` within eight calendar days; nothing for a paused schedule.
    [[nodiscard]] std::optional<Date> nextOccurrence(Date after, const Calendar& calendar) const;
    // The last start strictly before `date` within eight calendar days, paused or not.
    [[nodiscard]] std::optional<Date> previousOccurrence(Date before, const Calendar& calendar) const;
    // Whether the occurrence of `first` at `firstStart` is dealt with before that of `second`: the earlier
    // start, and for equal starts the schedule whose identifier text sorts first. Never true both ways.
    [[nodiscard]] static bool resolvesBefore(const Schedule& first, Date firstStart, const Schedule& second,
                                             Date secondStart);

    // The blocks as pieces of the week, weekdays in ascending order; a block that runs past Saturday midnight
    // is split in two.
    [[nodiscard]] std::vector<WeeklyInterval> weeklySegments() const;
    // Those of `others`, in their order, whose blocks intersect this schedule's somewhere in the week; pieces
    // that only touch do not. Paused schedules and this schedule itself are never among them.
    [[nodiscard]] std::vector<Schedule> overlaps(std::span<const Schedule> others) const;

    // The one list that stands for this schedule in the single-list form older readers know: its only list,
    // or else a reference with the schedule's own identifier named after all its lists.
    [[nodiscard]] BlocklistRef schemaTwoList() const;

    bool operator==(const Schedule&) const = default;
};

MIRELUND_JSON_CODEC(Schedule);

} // namespace mirelund
