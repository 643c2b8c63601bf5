#pragma once

// The five lengths a start from outside the application offers: their raw values (whole minutes as text),
// seconds, titles and the other words a person may use for them.

#include <array>
#include <optional>
#include <span>
#include <string_view>

namespace mirelund::app {

struct SessionLength {
    enum class Case { fifteenMinutes, thirtyMinutes, oneHour, twoHours, fourHours };

    Case value = Case::thirtyMinutes;
    std::string_view rawValue;
    double seconds = 0;
    std::string_view title;
    std::span<const std::string_view> synonyms;

    static constexpr std::string_view typeName = "Duration";

    // In declaration order.
    [[nodiscard]] static std::span<const SessionLength> allCases();
    // Nothing for a raw value other than the five.
    [[nodiscard]] static std::optional<SessionLength> fromRawValue(std::string_view raw);

    bool operator==(const SessionLength& other) const { return value == other.value; }
};

} // namespace mirelund::app
