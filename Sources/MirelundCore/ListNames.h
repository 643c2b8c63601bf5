#pragma once

#include <span>
#include <string>

namespace mirelund {

namespace ListNames {
// The one short text under which several lists are shown together: up to three names joined by " + ", and
// for more the first two followed by how many others there are ("Work + News + 3 more"). Names are used as
// they stand: not trimmed, quoted or cut.
[[nodiscard]] std::string phrase(std::span<const std::string> names);
} // namespace ListNames

} // namespace mirelund
