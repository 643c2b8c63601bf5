#pragma once

// The typographic characters of the application's sentences, as UTF-8, so that no sentence spells them by
// hand and none slips into its ASCII look-alike. Where a sentence wants the ASCII character (the straight
// apostrophe of "can't" in some notices), it writes that one itself.

#include <string>
#include <string_view>

namespace mirelund::app::Typography {

// U+2011: joins a count to its noun without a break ("5‑minute break").
inline constexpr std::string_view nonBreakingHyphen = "\u2011";
// U+00B7, and the separator of the parts of one line: space, middle dot, space.
inline constexpr std::string_view middleDot = "\u00B7";
inline constexpr std::string_view separator = " \u00B7 ";
// U+2013: between the two ends of a window ("09:00–11:00").
inline constexpr std::string_view enDash = "\u2013";
// U+2014
inline constexpr std::string_view emDash = "\u2014";
// U+2019
inline constexpr std::string_view apostrophe = "\u2019";
// U+201C and U+201D: around a list's or a schedule's name inside a sentence.
inline constexpr std::string_view openingQuote = "\u201C";
inline constexpr std::string_view closingQuote = "\u201D";
// U+2026
inline constexpr std::string_view ellipsis = "\u2026";

// `name` between the typographic double quotes, as it stands.
[[nodiscard]] inline std::string quoted(std::string_view name) {
    std::string text;
    text.reserve(name.size() + openingQuote.size() + closingQuote.size());
    text.append(openingQuote).append(name).append(closingQuote);
    return text;
}

} // namespace mirelund::app::Typography
