#include "PfTool/Address.h"

#include <arpa/inet.h>

#include <array>

namespace mirelund::pftool {

std::expected<Address, Failure> parseAddress(std::string_view text) {
    const std::string terminated(text); // inet_pton reads up to a NUL, so an embedded one must not cut it short
    if (terminated.find('\0') == std::string::npos) {
        std::array<unsigned char, 16> bytes{};
        std::array<char, INET6_ADDRSTRLEN> printed{};
        for (const auto& [family, systemFamily] :
             {std::pair{Family::ipv4, AF_INET}, std::pair{Family::ipv6, AF_INET6}}) {
            if (::inet_pton(systemFamily, terminated.c_str(), bytes.data()) == 1 &&
                ::inet_ntop(systemFamily, bytes.data(), printed.data(), printed.size()) != nullptr)
                return Address{family, printed.data()};
        }
    }
    return std::unexpected(Failure{"not an address: " + printable(text)});
}

} // namespace mirelund::pftool
