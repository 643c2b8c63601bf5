#pragma once

#include <span>
#include <string>

namespace mirelund::ListNames {

// Each name in curly quotes, joined as ListNames::phrase joins names: “Social” + “News” + 2 more.
[[nodiscard]] std::string quoted(std::span<const std::string> names);

} // namespace mirelund::ListNames
