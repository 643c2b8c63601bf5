#pragma once

// How a section comes and goes: it enters rising 6 points into place while it fades in, and leaves fading
// out. With Reduce Motion it only fades, both ways, and never moves.

#include "Platform/Ui/Node.h"

namespace mirelund::design {

[[nodiscard]] platform::ui::Transition sectionTransition(bool reduceMotion);
[[nodiscard]] platform::ui::Node sectionTransition(platform::ui::Node section, bool reduceMotion);

} // namespace mirelund::design
