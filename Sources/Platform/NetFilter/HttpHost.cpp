/*
 * Walks the start of an HTTP/1 request from left to right in place: the method, the rest of the
 * request line, then one header line after another. A target that carries its own authority ends
 * the walk before the headers are looked at. Whichever place names the host, its text goes through
 * the same trimming, port and syntax checks, so both give the same errors. A line still unfinished
 * when the input ends is incomplete below the length limit and beyond limits once the limit is
 * reached.
 */
#include "Platform/NetFilter/HttpHost.h"

#include "Platform/NetFilter/HostnameSyntax.h"

#include <optional>
#include <string_view>

namespace mirelund::platform {
namespace {

constexpr std::size_t kMaxHeadLength = 8 * 1024;
constexpr std::size_t kMaxMethodLength = 20;

HostPeekError malformed(const char* where) { return {HostPeekError::Kind::malformed, where}; }
HostPeekError incomplete(const char* where) { return {HostPeekError::Kind::incomplete, where}; }
HostPeekError tooLong() { return {HostPeekError::Kind::beyondLimits, "head length"}; }

// Only `text` is folded, and only its ASCII letters, so `lowerCase` must already be in lower case:
// "HOST" matches "host".
bool sameLetters(std::string_view text, std::string_view lowerCase) {
    if (text.size() != lowerCase.size()) return false;
    for (std::size_t index = 0; index < text.size(); ++index) {
        const char c = text[index];
        if ((c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c) != lowerCase[index]) return false;
    }
    return true;
}

std::string_view trimmed(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    return text;
}

// In "example.org:8080" the last colon splits off "8080", and "example.org" is checked and
// returned. The port may be empty, so "example.org:" gives "example.org" too. An empty value fails
// as malformed.
HostPeek hostOfValue(std::string_view value) {
    value = trimmed(value);
    // This has to come before the search for a colon, which would take one inside an IPv6 address
    // for the start of a port.
    if (value.starts_with('[')) return std::unexpected(HostPeekError{HostPeekError::Kind::noHost, "host"});
    if (const auto colon = value.rfind(':'); colon != std::string_view::npos) {
        const auto port = value.substr(colon + 1);
        if (port.size() > 5 || port.find_first_not_of("0123456789") != std::string_view::npos)
            return std::unexpected(malformed("host port"));
        value = value.substr(0, colon);
    }
    if (!isHostname(value)) return std::unexpected(malformed("host"));
    return std::string(value);
}

// The authority a target in absolute form ("http://host:port/path") or, for CONNECT, in authority form names.
std::optional<std::string_view> authorityOf(std::string_view method, std::string_view target) {
    if (method == "CONNECT") return target;
    const auto colon = target.find(':');
    if (colon == 0 || colon == std::string_view::npos || !target.substr(colon + 1).starts_with("//"))
        return std::nullopt;
    for (const char c : target.substr(0, colon)) {
        const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
        if (!letter && (c < '0' || c > '9') && c != '+' && c != '-' && c != '.') return std::nullopt;
    }
    auto authority = target.substr(colon + 3);
    authority = authority.substr(0, authority.find_first_of("/?#"));
    // Whatever user information precedes the host is not the host.
    if (const auto at = authority.rfind('@'); at != std::string_view::npos) authority.remove_prefix(at + 1);
    return authority;
}

} // namespace

HostPeek hostOfHttpRequest(std::span<const std::byte> firstBytes) {
    const std::string_view input(reinterpret_cast<const char*>(firstBytes.data()),
                                 std::min(firstBytes.size(), kMaxHeadLength));
    // A head that fills the limit without ending can only be longer than it.
    const bool full = firstBytes.size() >= kMaxHeadLength;

    // The method: capital letters up to the first space.
    std::size_t position = 0;
    while (position < input.size() && input[position] != ' ') {
        // A method of 20 letters passes and a 21st letter is refused, so a long run of capitals is
        // settled as malformed instead of waiting for more bytes.
        if (input[position] < 'A' || input[position] > 'Z' || position == kMaxMethodLength)
            return std::unexpected(malformed("method"));
        ++position;
    }
    if (position == input.size()) return std::unexpected(incomplete("method"));
    if (position == 0) return std::unexpected(malformed("method"));

    // The target, then the version up to the end of the line.
    const auto lineEnd = input.find('\n', position);
    if (lineEnd == std::string_view::npos) {
        if (full) return std::unexpected(tooLong());
        return std::unexpected(incomplete("request line"));
    }
    auto line = input.substr(position + 1, lineEnd - position - 1);
    if (line.ends_with('\r')) line.remove_suffix(1);
    // Splitting at the last space leaves any earlier space inside the target, where the character
    // check below refuses it. A space at 0 means the target is empty.
    const auto space = line.rfind(' ');
    if (space == std::string_view::npos || space == 0) return std::unexpected(malformed("request line"));
    const auto version = line.substr(space + 1);
    if (version.size() != 8 || !version.starts_with("HTTP/1.") || version[7] < '0' || version[7] > '9')
        return std::unexpected(malformed("version"));
    const auto target = line.substr(0, space);
    // Without the cast, bytes from 0x80 up would compare as negative where char is signed and be
    // refused as control characters.
    for (const char c : target)
        if (static_cast<unsigned char>(c) <= ' ' || c == 0x7f) return std::unexpected(malformed("target"));
    // A target that names its host names it in place of Host, as HTTP has the server take it.
    if (const auto authority = authorityOf(input.substr(0, position), target)) return hostOfValue(*authority);

    position = lineEnd + 1;
    while (true) {
        // A header is read only once its line feed is there, so a Host value cut off by the end of
        // the input is not reported as a shorter name.
        const auto end = input.find('\n', position);
        if (end == std::string_view::npos) {
            if (full) return std::unexpected(tooLong());
            return std::unexpected(incomplete("header"));
        }
        auto header = input.substr(position, end - position);
        if (header.ends_with('\r')) header.remove_suffix(1);
        // The empty line ends the head; what follows is body and is not searched for a host.
        if (header.empty()) return std::unexpected(HostPeekError{HostPeekError::Kind::noHost, "host"});
        const auto colon = header.find(':');
        if (colon != std::string_view::npos && sameLetters(header.substr(0, colon), "host"))
            return hostOfValue(header.substr(colon + 1));
        position = end + 1;
    }
}

} // namespace mirelund::platform
