/*
 * Rounds dates to whole minutes on their seconds since the reference date. The up and down
 * roundings both try `snapped` first and go to `ceil` or `floor` when it gives nothing.
 */
#include "AppFeature/Formatting/MinuteRounding.h"

#include <cmath>
#include <optional>

namespace mirelund::app::MinuteRounding {
namespace {

constexpr double kMinute = 60;
constexpr double kSnap = 1;

// The nearest whole minute when the date lies within the snap of it.
std::optional<double> snapped(double seconds) {
    const double nearest = std::round(seconds / kMinute) * kMinute;
    // At 61 s the nearest minute is 60, one second away, so even rounding up gives 60; 62 s goes
    // up to 120.
    if (std::fabs(seconds - nearest) <= kSnap) return nearest;
    return std::nullopt;
}

} // namespace

Date roundedUpToMinute(Date date) {
    const double seconds = date.sinceReferenceDate;
    if (auto minute = snapped(seconds)) return Date{*minute};
    return Date{std::ceil(seconds / kMinute) * kMinute};
}

Date roundedDownToMinute(Date date) {
    const double seconds = date.sinceReferenceDate;
    if (auto minute = snapped(seconds)) return Date{*minute};
    return startOfMinute(date);
}

// `floor` also holds before the reference date: -30 s belongs to the minute starting at -60, where
// truncation would give 0.
Date startOfMinute(Date date) { return Date{std::floor(date.sinceReferenceDate / kMinute) * kMinute}; }

} // namespace mirelund::app::MinuteRounding
