#pragma once

// Square views of one side laid over each other from the leading edge, each `step` after the one before it,
// the first on top: the faces of the lists a session blocks, the icons of the apps it takes offline.
//
//     overlapping(std::move(ringedFaces), 23, 13)

#include "Platform/Ui/Node.h"

#include <vector>

namespace mirelund::design {

[[nodiscard]] platform::ui::Node overlapping(std::vector<platform::ui::Node> items, double side, double step);

} // namespace mirelund::design
