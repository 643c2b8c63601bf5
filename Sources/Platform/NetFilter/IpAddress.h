#pragma once

// An IPv4 or IPv6 address as sixteen bytes in network order, IPv4 in its mapped form (::ffff:a.b.c.d), so one
// table holds both families and an address compares equal however it was learnt.

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string_view>

namespace mirelund::platform {

struct IpAddress {
    std::array<std::uint8_t, 16> bytes{};

    [[nodiscard]] static IpAddress v4(std::span<const std::uint8_t, 4> address) {
        IpAddress result;
        result.bytes[10] = result.bytes[11] = 0xff;
        for (std::size_t index = 0; index < 4; ++index) result.bytes[12 + index] = address[index];
        return result;
    }
    [[nodiscard]] static IpAddress v6(std::span<const std::uint8_t, 16> address) {
        IpAddress result;
        for (std::size_t index = 0; index < 16; ++index) result.bytes[index] = address[index];
        return result;
    }

    bool operator==(const IpAddress&) const = default;
};

struct IpAddressHash {
    [[nodiscard]] std::size_t operator()(const IpAddress& address) const {
        return std::hash<std::string_view>{}(
            std::string_view(reinterpret_cast<const char*>(address.bytes.data()), address.bytes.size()));
    }
};

} // namespace mirelund::platform
