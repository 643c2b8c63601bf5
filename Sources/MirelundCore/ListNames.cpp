/*
 * Joins list names into one phrase, counting those it leaves out; no names give an empty text.
 */
#include "MirelundCore/ListNames.h"

namespace mirelund {

std::string ListNames::phrase(std::span<const std::string> names) {
    constexpr std::string_view kJoin = " + ";
    constexpr std::size_t kMostNamed = 3;
    constexpr std::size_t kNamedWhenMore = 2;
    // Four names show two and "2 more", so the count left over is never one.
    const auto shown = names.size() > kMostNamed ? names.first(kNamedWhenMore) : names;
    std::string text;
    for (std::size_t index = 0; index < shown.size(); ++index) {
        if (index > 0) text += kJoin;
        text += shown[index];
    }
    if (shown.size() < names.size()) text += std::string(kJoin) + std::to_string(names.size() - shown.size()) + " more";
    return text;
}

} // namespace mirelund
