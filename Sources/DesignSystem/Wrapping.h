#pragma once

// A text that wraps instead of being cut short: its lines leading-aligned, as wide as the space offered (its
// content at the leading edge) and as tall as its lines need.
//
//     wrapping(text(note).font(Font{TextStyle::caption}))

#include "Platform/Ui/Node.h"

namespace mirelund::design {

[[nodiscard]] platform::ui::Node wrapping(platform::ui::Node text);

} // namespace mirelund::design
