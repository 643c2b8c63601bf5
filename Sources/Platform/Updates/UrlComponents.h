#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace mirelund::platform {

// An address split into its parts, as RFC 3986 splits it: "scheme://user:password@host:port/path?query#fragment".
// Nothing is decoded or normalised: each part is the text as written, a bracketed IPv6 host keeps its brackets.
// A part that is present but empty ("http://@host" has an empty user) is present.
struct UrlComponents {
    std::optional<std::string> scheme;
    std::optional<std::string> user;
    std::optional<std::string> password;
    std::optional<std::string> host;
    std::optional<std::string> port;
    std::string path;
    std::optional<std::string> query;
    std::optional<std::string> fragment;

    // Nothing when the text is not an address: a character outside the address alphabet (a space, a quote,
    // anything beyond ASCII), a malformed percent escape, a scheme that does not start with a letter, a port
    // that is not digits, or an unclosed bracket.
    [[nodiscard]] static std::optional<UrlComponents> parse(std::string_view text);

    bool operator==(const UrlComponents&) const = default;
};

// The two hosts a test feed may name, compared exactly: no other spelling of a loopback address counts.
inline constexpr std::string_view kLoopbackHosts[] = {"127.0.0.1", "::1"};

// Whether `host`, its brackets taken off, is one of `kLoopbackHosts`.
[[nodiscard]] bool isLoopbackHost(std::string_view host);

} // namespace mirelund::platform
