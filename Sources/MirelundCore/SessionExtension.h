#pragma once

#include "MirelundCore/Date.h"
#include "MirelundCore/Schedule.h"

#include <array>
#include <optional>
#include <string>

namespace mirelund {

class Calendar;
struct ScheduleSet;
struct SessionState;

// The rules for making a running session longer, shared by the application, which offers the amounts and shows
// why one cannot be added, and the daemon, which refuses for the same reasons before it adds the time.
//
// An extension is refused when the session would run past the 24-hour maximum, or past the start of a weekly
// schedule's occurrence that would otherwise still get to run. Amounts and remaining time are seconds of
// session time; `now`, ends and occurrences are wall-clock times. The session's current end is `now` plus the
// remaining time, its new end that plus the amount. Nothing here fails or changes anything.
namespace SessionExtension {

// The offered amounts, 15, 30 and 60 minutes, in the order they are shown.
inline constexpr std::array<double, 3> amounts = {900, 1'800, 3'600};

// Why an amount cannot be added now.
struct Refusal {
    enum class Kind {
        // A schedule's occurrence has begun and waits for the session to end; it would wait longer.
        scheduleWaiting,
        // A schedule's occurrence begins `at`, before the extended session would end.
        scheduleStarts,
        // The session would last longer than 86,400 s in all.
        beyondMaximum,
    };

    Kind kind = Kind::beyondMaximum;
    // The schedule's name; empty for `beyondMaximum`.
    std::string name;
    // When the occurrence begins; only for `scheduleStarts`.
    Date at;

    [[nodiscard]] static Refusal scheduleWaiting(std::string name) {
        return {Kind::scheduleWaiting, std::move(name), {}};
    }
    [[nodiscard]] static Refusal scheduleStarts(std::string name, Date at) {
        return {Kind::scheduleStarts, std::move(name), at};
    }
    [[nodiscard]] static Refusal beyondMaximum() { return {}; }

    bool operator==(const Refusal&) const = default;
};

// One offered amount, and why it cannot be added if it cannot.
struct Option {
    double amount = 0;
    std::optional<Refusal> refusal;

    bool operator==(const Option&) const = default;
};

// The occurrence an extension would delay, and its schedule.
struct Delayed {
    Schedule schedule;
    Date occurrence;

    bool operator==(const Delayed&) const = default;
};

// Whether the daemon takes an amount at all: more than 0, at most 86,400 s, in whole minutes.
[[nodiscard]] bool isValid(double amount);

// `refusal` for each of `amounts`, in their order.
[[nodiscard]] std::array<Option, amounts.size()> options(const SessionState& session, double remaining,
                                                         const ScheduleSet& schedules, Date now,
                                                         const Calendar& calendar);

// What stops adding `amount`, or nothing. A waiting schedule outranks the 24-hour maximum, which outranks a
// schedule that starts later. The maximum is tested on the session's total duration, not its remaining time.
[[nodiscard]] std::optional<Refusal> refusal(double amount, const SessionState& session, double remaining,
                                             const ScheduleSet& schedules, Date now, const Calendar& calendar);

// Among the enabled schedules, the occurrence that moving the session's end from `currentEnd` to `newEnd` would
// delay and that is dealt with first (`Schedule::resolvesBefore`). An occurrence counts when its window would
// still have a minute left at `currentEnd`, and it has either begun without firing (not for the schedule that
// started this session) or begins after `now` and before `newEnd`.
[[nodiscard]] std::optional<Delayed> firstDelayed(Date newEnd, Date currentEnd, const SessionState& session,
                                                  const ScheduleSet& schedules, Date now, const Calendar& calendar);

} // namespace SessionExtension

} // namespace mirelund
