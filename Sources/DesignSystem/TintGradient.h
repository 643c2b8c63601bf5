#pragma once

// A named colour painted as its standard gradient: the colour, lit a little from the top. Drawn as a layer
// behind content, so a tile's letter or symbol stays over it.

#include "Platform/Ui/Node.h"

#include <string>

namespace mirelund::design {

// The gradient layer in `shape`, for a colour of the platform's by name ("mint", "blue", ...).
[[nodiscard]] platform::ui::Node tintGradient(const std::string& colorName, platform::ui::Shape shape);

} // namespace mirelund::design
