#pragma once

// The system symbols the application draws, by name. A face or control may name only a symbol listed here:
// asking for any other name is how a stored choice from another build, or a typo, is told from a real symbol.
// The table holds names only; the view layer draws each one.

#include <span>
#include <string_view>

namespace mirelund::design {

namespace SymbolCatalogue {
// Every name, sorted, without repeats.
[[nodiscard]] std::span<const std::string_view> names();
// Whether a symbol of exactly this name (case-sensitive) can be drawn.
[[nodiscard]] bool contains(std::string_view name);
} // namespace SymbolCatalogue

} // namespace mirelund::design
