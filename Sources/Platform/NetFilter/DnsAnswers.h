#pragma once

// The addresses a DNS response gives for the name it was asked about, each with its time to live. Only the
// answer section's A and AAAA records of class IN count, whatever their owner (a CNAME chain from the asked
// name ends in them), and at most 64 of them; a response with an error code has none. The message must be a
// standard response with one question whose name is a host name, and every record must lie within it;
// otherwise nothing is taken from it and the error names the first field at fault. Compressed names are
// followed only backwards, so no message makes the reader loop. Allocates the name and the list only.

#include "Platform/NetFilter/IpAddress.h"

#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <vector>

namespace mirelund::platform {

struct DnsAddressAnswer {
    IpAddress address;
    std::uint32_t ttlSeconds = 0;

    bool operator==(const DnsAddressAnswer&) const = default;
};

struct DnsAnswers {
    // The name asked about, as asked (not normalised), without a trailing dot.
    std::string name;
    std::vector<DnsAddressAnswer> addresses;

    bool operator==(const DnsAnswers&) const = default;
};

struct DnsError {
    // A fixed phrase naming the field at fault.
    const char* where = "";

    bool operator==(const DnsError&) const = default;
};

[[nodiscard]] std::expected<DnsAnswers, DnsError> parseDnsAnswers(std::span<const std::byte> message);

} // namespace mirelund::platform
