#pragma once

// The icon drawn for each system symbol a view may name. The icons are files of one open icon set, kept beside
// this table under Icons/ with the set's licence; a page shows a symbol as a mask of its file, so the symbol
// takes the colour of the text around it. A name missing from the table has no icon: the renderer draws an
// empty box of the symbol's size rather than guess.

#include <array>
#include <optional>
#include <span>
#include <string_view>

namespace mirelund::platform::ui::html {

struct SymbolIcon {
    std::string_view systemName;
    std::string_view file; // relative to Icons/, e.g. "filled/lock.svg"
};

// Every symbol with an icon, sorted by name.
[[nodiscard]] std::span<const SymbolIcon> symbolIcons();
// The icon file of `systemName`, or none.
[[nodiscard]] std::optional<std::string_view> symbolIconFile(std::string_view systemName);

// An icon's drawing, read from its file when the build is configured: SVG path data in a 24-point square,
// stroked 2 points wide with round caps and joins (the outline icons) or filled (the filled ones).
struct SymbolOutline {
    std::string_view file;
    bool stroked = false;
    std::array<std::string_view, 16> paths; // the first empty one ends them
};

// The drawing of `systemName`'s icon, or none.
[[nodiscard]] const SymbolOutline* symbolOutline(std::string_view systemName);

} // namespace mirelund::platform::ui::html
