#pragma once

// The team identifier of an app that is not ours: a tag of its publisher string ("deb:<package>",
// "flatpak:<remote>", "local:<uid>"), the first ten characters of the upper-case base32 of the string's
// SHA-256. The same publisher always gives the same tag, so a rule picked for an app matches its processes.

#include <string>
#include <string_view>

namespace mirelund::platform {

[[nodiscard]] std::string teamTag(std::string_view publisher);

} // namespace mirelund::platform
