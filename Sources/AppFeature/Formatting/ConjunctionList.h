#pragma once

// Names joined as the locale joins a list of things that all hold ("A, B, and C" in "en_US", "A, B und C" in
// "de_DE"): the conjunction type at its standard width. The locale is always passed in, never read from the
// process. The formatting library is loaded on first use; a locale it does not know is joined by its root
// locale's rules, and should it fail at all the names are joined by ", " so that no name is ever lost.

#include <span>
#include <string>
#include <string_view>

namespace mirelund::app::ConjunctionList {

[[nodiscard]] std::string joined(std::span<const std::string> items, std::string_view locale);

} // namespace mirelund::app::ConjunctionList
