#pragma once

// The connection tracker's table read as the packet filter's state listing, and its answer to a deletion.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace mirelund::pftool {

// One line per entry of "conntrack -L", its original direction as "all <protocol> <source> -> <destination>",
// then the TCP state when there is one. An endpoint is "a.b.c.d:port" or "v6address[port]"; ICMP shows its
// identifier as the port, and an entry without either shows the bare address. Lines that are no entry (the
// tracker's count of entries) are dropped.
[[nodiscard]] std::string stateLines(std::string_view conntrackListing);

// How many entries "conntrack -D" reports deleted, from its closing line; none when that line is missing.
[[nodiscard]] std::optional<std::size_t> deletedCount(std::string_view conntrackOutput);

} // namespace mirelund::pftool
