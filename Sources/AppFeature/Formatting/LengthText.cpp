/*
 * Words lengths by integer division into hours and minutes. `spelled` and `brief` share the
 * rounding of `wholeSeconds`, and the sentence forms leave the plural to `counted`.
 */
#include "AppFeature/Formatting/LengthText.h"

#include <cmath>

namespace mirelund::app::LengthText {
namespace {

constexpr long long kMinute = 60;
constexpr long long kHour = 3600;

// Rounding before the division lets 3599.6 s read as "1 hour" and not "59 minutes".
long long wholeSeconds(double seconds) { return std::llround(seconds); }

} // namespace

std::string counted(long long count, std::string_view noun) {
    std::string text = std::to_string(count);
    text.append(" ").append(noun);
    if (count != 1) text += 's';
    return text;
}

std::string spelled(double seconds) {
    const long long whole = wholeSeconds(seconds);
    const long long hours = whole / kHour;
    const long long minutes = whole % kHour / kMinute;
    // A zero part is left out, except that a length under a minute still reads "0 minutes".
    if (hours == 0) return counted(minutes, "minute");
    if (minutes == 0) return counted(hours, "hour");
    return counted(hours, "hour") + " " + counted(minutes, "minute");
}

std::string brief(double seconds) {
    const long long whole = wholeSeconds(seconds);
    if (whole < kHour) return std::to_string(whole / kMinute) + "m";
    std::string text = std::to_string(whole / kHour) + "h";
    if (const long long minutes = whole % kHour / kMinute; minutes != 0) text += std::to_string(minutes) + "m";
    return text;
}

std::string countdown(double seconds) {
    // Catches zero and negative lengths too, so the count below is at least 1.
    if (seconds < kMinute) return "less than a minute";
    return counted(static_cast<long long>(seconds / kMinute), "minute");
}

} // namespace mirelund::app::LengthText
