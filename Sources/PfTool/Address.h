#pragma once

#include "PfTool/Failure.h"

#include <compare>
#include <expected>
#include <string>
#include <string_view>

namespace mirelund::pftool {

enum class Family { ipv4, ipv6 };

// A numeric host address as the system writes it. Only `parseAddress` makes one, so every address that reaches
// nft or conntrack was read by inet_pton and written anew by inet_ntop: no caller's text passes through as it
// came.
struct Address {
    Family family = Family::ipv4;
    std::string text;

    auto operator<=>(const Address&) const = default;
};

// An IPv4 address in dotted form or an IPv6 address; no prefix length, zone or port.
[[nodiscard]] std::expected<Address, Failure> parseAddress(std::string_view text);

} // namespace mirelund::pftool
