/*
 * Matches the argument list against the accepted forms one after another and returns the Request
 * for the one that fits. Fixed lists are compared whole by is(); forms with a free argument are
 * checked by size and position, and release() and kill() then read that argument. What the caller
 * wrote is quoted in a refusal only through printable(), which keeps the reason on one line.
 */
#include "PfTool/Request.h"

#include "DaemonCore/BreakCut.h"

#include <algorithm>
#include <charconv>
#include <initializer_list>
#include <string_view>

namespace mirelund::pftool {

namespace {

using daemon::BreakCut::anchor;
using daemon::BreakCut::table;

std::expected<Request, Failure> release(const std::string& token) {
    std::uint64_t value = 0;
    const auto end = token.data() + token.size();
    const auto [stop, error] = std::from_chars(token.data(), end, value);
    // The number must fill the whole token: "12" gives 12, while "12x" stops early, "-1" has no
    // digit to start with and a value beyond 64 bits is out of range, so these are refused.
    if (token.empty() || error != std::errc() || stop != end)
        return std::unexpected(Failure{"not a token: " + printable(token)});
    return Release{value};
}

std::expected<Request, Failure> kill(const std::string& anySource, const std::string& destination) {
    const auto address = parseAddress(destination);
    if (!address) return std::unexpected(address.error());
    // The source must be the catch-all of the destination's own family; "::/0" with an IPv4
    // destination is refused.
    const auto expected = address->family == Family::ipv4 ? "0.0.0.0/0" : "::/0";
    if (anySource != expected)
        return std::unexpected(Failure{"states to " + address->text + " are ended from " + expected + " only"});
    return KillStates{*address};
}

std::string shown(std::span<const std::string> arguments) {
    std::string text;
    for (const auto& argument : arguments) text += " " + printable(argument);
    return text;
}

} // namespace

std::expected<Request, Failure> parseRequest(std::span<const std::string> arguments) {
    const auto is = [&](std::initializer_list<std::string_view> words) {
        return std::ranges::equal(arguments, words, [](const std::string& a, std::string_view b) { return a == b; });
    };
    const auto size = arguments.size();

    if (is({"-E"})) return Enable{};
    if (size == 2 && arguments[0] == "-X") return release(arguments[1]);
    if (is({"-a", anchor, "-f", "-"})) return LoadAnchor{};
    if (is({"-s", "rules"})) return ShowMainRules{};
    // Unlike the other anchor forms this takes any name that is not empty; the size is tested
    // first, so the indexing stays in range.
    if (size == 4 && arguments[0] == "-a" && !arguments[1].empty() && arguments[2] == "-s" && arguments[3] == "rules")
        return ShowAnchorRules{arguments[1]};
    if (is({"-s", "states"})) return ShowStates{};
    if (size == 4 && arguments[0] == "-k" && arguments[2] == "-k") return kill(arguments[1], arguments[3]);
    if (is({"-a", anchor, "-F", "rules"})) return FlushAnchorRules{};
    if (is({"-a", anchor, "-F", "Tables"})) return FlushAnchorTables{};
    if (is({"-a", anchor, "-t", table, "-T", "show"})) return ShowCutTable{};
    return std::unexpected(Failure{"unsupported arguments:" + (size == 0 ? " none" : shown(arguments))});
}

} // namespace mirelund::pftool
