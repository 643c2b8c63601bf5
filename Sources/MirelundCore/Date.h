#pragma once

#include <compare>

namespace mirelund {

// A point in wall-clock time, as seconds since 2001-01-01 00:00:00 UTC (the reference date of every time the
// system stores or exchanges). Plain arithmetic: adding seconds, and the seconds between two dates.
struct Date {
    // Seconds from 1970-01-01 to the reference date.
    static constexpr double unixEpochOffset = 978'307'200;

    double sinceReferenceDate = 0;

    [[nodiscard]] static constexpr Date fromUnixSeconds(double seconds) { return Date{seconds - unixEpochOffset}; }
    [[nodiscard]] constexpr double unixSeconds() const { return sinceReferenceDate + unixEpochOffset; }

    // A fixed time long before any real boot or session: 0001-01-01 00:00:00 UTC.
    [[nodiscard]] static constexpr Date distantPast() { return Date{-63'114'076'800}; }

    friend constexpr Date operator+(Date date, double seconds) { return Date{date.sinceReferenceDate + seconds}; }
    friend constexpr Date operator-(Date date, double seconds) { return Date{date.sinceReferenceDate - seconds}; }
    friend constexpr double operator-(Date later, Date earlier) {
        return later.sinceReferenceDate - earlier.sinceReferenceDate;
    }
    constexpr auto operator<=>(const Date&) const = default;
};

} // namespace mirelund
