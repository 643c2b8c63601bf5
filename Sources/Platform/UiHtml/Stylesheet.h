#pragma once

// The page's one stylesheet: the design tokens as CSS custom properties for the light and the dark scheme
// (`<html data-scheme="dark">` picks the dark ones) and their raised forms under `prefers-contrast: more`, the
// bundled font, and the rules for each kind of node the renderer writes. The renderer only ever names these
// tokens (`var(--color-blue)` for a fill, `var(--text-blue)` for text, `--tint`, `--tint-text` and
// `--tint-strong` for the tint), so a colour, size or font changes in one place. Constant text: the same bytes
// on every call.

#include <string_view>

namespace mirelund::platform::ui::html {

[[nodiscard]] std::string_view stylesheet();

} // namespace mirelund::platform::ui::html
