/*
 * Keeps the offered session lengths in one constant table, which is either listed whole or
 * searched by raw value.
 */
#include "AppFeature/Intents/SessionLength.h"

#include <algorithm>

namespace mirelund::app {
namespace {

using Case = SessionLength::Case;

// These arrays stand apart from the table because each length holds only a span over its synonyms,
// so the words need storage that lasts as long as the program.
constexpr std::array<std::string_view, 8> kFifteen{"fifteen minutes",    "15-minute",      "fifteen-minute",
                                                   "15 minute",          "fifteen minute", "a quarter of an hour",
                                                   "quarter of an hour", "quarter hour"};
constexpr std::array<std::string_view, 8> kThirty{"thirty minutes", "30-minute",    "thirty-minute", "30 minute",
                                                  "thirty minute",  "half an hour", "half-hour",     "half hour"};
constexpr std::array<std::string_view, 5> kHour{"one hour", "an hour", "1-hour", "one-hour", "hour-long"};
constexpr std::array<std::string_view, 5> kTwo{"two hours", "2-hour", "two-hour", "2 hour", "two hour"};
constexpr std::array<std::string_view, 5> kFour{"four hours", "4-hour", "four-hour", "4 hour", "four hour"};

// Keep the order of the enum, which `allCases` promises. Raw value and seconds must agree: "15" is
// 15 × 60 = 900.
const std::array<SessionLength, 5> kCases{{
    {Case::fifteenMinutes, "15", 900, "15 minutes", kFifteen},
    {Case::thirtyMinutes, "30", 1800, "30 minutes", kThirty},
    {Case::oneHour, "60", 3600, "1 hour", kHour},
    {Case::twoHours, "120", 7200, "2 hours", kTwo},
    {Case::fourHours, "240", 14400, "4 hours", kFour},
}};

} // namespace

std::span<const SessionLength> SessionLength::allCases() { return kCases; }

std::optional<SessionLength> SessionLength::fromRawValue(std::string_view raw) {
    // The text must match exactly: "15" is found, while "015" and "15 minutes" are not.
    const auto found = std::ranges::find(kCases, raw, &SessionLength::rawValue);
    if (found == kCases.end()) return std::nullopt;
    return *found;
}

} // namespace mirelund::app
