#pragma once

#include <filesystem>
#include <string>

namespace mirelund {

// The identifier of the host's time zone, worked out afresh on every call: the calendar library remembers the
// zone it first detected, and a daemon that runs for weeks must see the administrator change it.
//
// The rules are the C library's. When `tzVariable` (the TZ environment variable) is set, it decides: empty
// means UTC, a leading ':' is dropped, and a path into a zoneinfo folder stands for the zone it names. When it
// is not set, the zone file that `localtime` links to decides. When neither names a zone the calendar library
// knows (a POSIX rule text such as "CET-1CEST", a copied rather than linked zone file), the calendar library's
// own detection decides, and failing that UTC. The answer is always a zone `Calendar::inZone` accepts.
[[nodiscard]] std::string hostTimeZoneIdentifier(const char* tzVariable, const std::filesystem::path& localtime);

} // namespace mirelund
