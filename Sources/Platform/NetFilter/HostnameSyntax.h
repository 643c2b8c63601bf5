#pragma once

// Whether bytes read off the wire can be a host's name: 1 to 253 characters of letters, digits, '-', '_' and
// '.', with an optional trailing dot, no empty label and no label over 63 characters. Anything else is never
// handed on as a name, so later stages see only what a resolver could have looked up.

#include <string_view>

namespace mirelund::platform {

[[nodiscard]] bool isHostname(std::string_view name);

} // namespace mirelund::platform
