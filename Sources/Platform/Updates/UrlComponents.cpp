#include "Platform/Updates/UrlComponents.h"

#include <algorithm>
#include <cctype>
#include <iterator>

namespace mirelund::platform {

namespace {

[[nodiscard]] bool isUnreservedOrDelimiter(char c) {
    if (std::isalnum(static_cast<unsigned char>(c))) return true;
    constexpr std::string_view kAllowed = "-._~!$&'()*+,;=:@/?#[]%";
    return kAllowed.find(c) != std::string_view::npos;
}

[[nodiscard]] bool hasOnlyAddressCharacters(std::string_view text) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto c = text[i];
        if (static_cast<unsigned char>(c) >= 0x80 || !isUnreservedOrDelimiter(c)) return false;
        if (c == '%' && (i + 2 >= text.size() || !std::isxdigit(static_cast<unsigned char>(text[i + 1])) ||
                         !std::isxdigit(static_cast<unsigned char>(text[i + 2]))))
            return false;
    }
    return true;
}

// The scheme ends at the first ":" when everything before it is a valid scheme; otherwise there is none.
[[nodiscard]] std::optional<std::string_view> schemeOf(std::string_view text) {
    const auto colon = text.find(':');
    if (colon == std::string_view::npos || colon == 0) return std::nullopt;
    const auto candidate = text.substr(0, colon);
    if (candidate.find_first_of("/?#") != std::string_view::npos) return std::nullopt;
    return candidate;
}

[[nodiscard]] bool isValidScheme(std::string_view scheme) {
    if (!std::isalpha(static_cast<unsigned char>(scheme.front()))) return false;
    return std::all_of(scheme.begin(), scheme.end(), [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '-' || c == '.';
    });
}

// Splits "user:password@host:port" into `parts`; false when it is malformed.
[[nodiscard]] bool splitAuthority(std::string_view authority, UrlComponents& parts) {
    if (const auto at = authority.rfind('@'); at != std::string_view::npos) {
        const auto userInfo = authority.substr(0, at);
        authority.remove_prefix(at + 1);
        if (const auto colon = userInfo.find(':'); colon != std::string_view::npos) {
            parts.user = std::string(userInfo.substr(0, colon));
            parts.password = std::string(userInfo.substr(colon + 1));
        } else {
            parts.user = std::string(userInfo);
        }
    }
    std::string_view host = authority;
    std::optional<std::string_view> port;
    if (authority.starts_with('[')) {
        const auto close = authority.find(']');
        if (close == std::string_view::npos) return false;
        host = authority.substr(0, close + 1);
        const auto rest = authority.substr(close + 1);
        if (!rest.empty()) {
            if (rest.front() != ':') return false;
            port = rest.substr(1);
        }
    } else if (const auto colon = authority.rfind(':'); colon != std::string_view::npos) {
        host = authority.substr(0, colon);
        port = authority.substr(colon + 1);
    }
    if (host.find_first_of("[]@") != std::string_view::npos && !host.starts_with('[')) return false;
    if (port &&
        !std::all_of(port->begin(), port->end(), [](char c) { return std::isdigit(static_cast<unsigned char>(c)); }))
        return false;
    parts.host = std::string(host);
    if (port) parts.port = std::string(*port);
    return true;
}

} // namespace

std::optional<UrlComponents> UrlComponents::parse(std::string_view text) {
    if (!hasOnlyAddressCharacters(text)) return std::nullopt;
    UrlComponents parts;
    if (const auto fragment = text.find('#'); fragment != std::string_view::npos) {
        parts.fragment = std::string(text.substr(fragment + 1));
        text = text.substr(0, fragment);
    }
    if (const auto scheme = schemeOf(text)) {
        if (!isValidScheme(*scheme)) return std::nullopt;
        parts.scheme = std::string(*scheme);
        text.remove_prefix(scheme->size() + 1);
    }
    if (const auto query = text.find('?'); query != std::string_view::npos) {
        parts.query = std::string(text.substr(query + 1));
        text = text.substr(0, query);
    }
    if (text.starts_with("//")) {
        text.remove_prefix(2);
        const auto end = text.find('/');
        if (!splitAuthority(text.substr(0, end), parts)) return std::nullopt;
        text = end == std::string_view::npos ? std::string_view() : text.substr(end);
    }
    if (text.find_first_of("[]") != std::string_view::npos) return std::nullopt;
    parts.path = std::string(text);
    return parts;
}

bool isLoopbackHost(std::string_view host) {
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
    return std::find(std::begin(kLoopbackHosts), std::end(kLoopbackHosts), host) != std::end(kLoopbackHosts);
}

} // namespace mirelund::platform
