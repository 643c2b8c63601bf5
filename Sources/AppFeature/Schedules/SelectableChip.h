#pragma once

// The one look of a choice in a row of choices (the editor's weekdays, the set-up form's lists and lengths, the
// break chips): the chosen chip in the prominent style filled with the accent colour, the others in the plain
// bordered style. The chosen chip keeps its fill while its window is in the background, as a choice made does
// not fade with the window. A screen reader hears each chip as a toggle, pressed when chosen. Only the style changes: the label, the action, the size and whether the button is
// enabled stay the caller's, and the chip knows nothing of what is chosen.
//
//     selectableChip(button("M", toggleMonday), isMonday).help("Run on this day")

#include "Platform/Ui/Node.h"

namespace mirelund::app {

[[nodiscard]] platform::ui::Node selectableChip(platform::ui::Node button, bool isSelected);

} // namespace mirelund::app
