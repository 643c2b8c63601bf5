#pragma once

// Lengths of time as the locale writes a few whole units together ("1 hr, 30 min"; "1h 30m"), through ICU's
// unit and list formatters. A unit ICU cannot format is left out; the pieces ICU cannot join are joined with a
// comma. Shared by the widgets and the application, so that a length reads alike in both.

#include <span>
#include <string>
#include <string_view>

namespace mirelund::widget::UnitsText {

enum class Width { shortened, narrow };

struct Count {
    long long value = 0;
    std::string_view unit; // "day", "hour", "minute" or "second"
};

[[nodiscard]] std::string joined(std::span<const Count> counts, Width width, std::string_view locale);

} // namespace mirelund::widget::UnitsText
