#pragma once

// The working orb's ink: the accent colour as 0...255 channels. A component outside 0...1 (an extended-range
// colour) is clamped, and one that is negative or not a number counts as 0, so the ink is always drawable.

#include "Platform/Ui/Style.h"

namespace mirelund::design::OrbInk {

struct RGB {
    double red = 0;
    double green = 0;
    double blue = 0;
    bool operator==(const RGB&) const = default;
};

// Reads the literal components of `color` (its opacity and name play no part).
[[nodiscard]] RGB tint(const platform::ui::Color& color);

} // namespace mirelund::design::OrbInk
