/*
 * Turns filter settings into an ordered rule list and answers which action applies to a flow,
 * where the first matching rule wins. The constructor also indexes the rules by host name and by
 * kind, and both indexes hold positions in the one list, so order can still be compared between
 * them. A flow with a known name goes through the indexes, and one without walks the list. The
 * question for an address with several names asks for each name in turn and combines the answers.
 * The lookups are const and change nothing.
 */
#include "Platform/NetFilter/SettingsMatcher.h"

#include <arpa/inet.h>

#include <algorithm>
#include <array>

namespace mirelund::platform {
namespace {

// Rule hosts and flow names both pass through here, so they can be compared byte for byte. Only
// ASCII letters change, whatever the locale, and one trailing dot is dropped: "Example.COM."
// becomes "example.com".
std::string folded(std::string_view name) {
    if (name.ends_with('.')) name.remove_suffix(1);
    std::string text(name);
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c); });
    return text;
}

bool isMapped(const IpAddress& address) {
    return std::all_of(address.bytes.begin(), address.bytes.begin() + 10, [](auto b) { return b == 0; }) &&
           address.bytes[10] == 0xff && address.bytes[11] == 0xff;
}

bool withinPrefix(const IpAddress& address, const IpAddress& network, int bits) {
    for (int index = 0; index < 16 && bits > 0; ++index, bits -= 8) {
        // For 116 bits, bytes 0 to 13 are compared whole and byte 14 with 4 bits left, mask 0xf0.
        // The cast cuts off what the shift pushes above eight bits.
        const auto mask = static_cast<std::uint8_t>(bits >= 8 ? 0xff : 0xff << (8 - bits));
        if ((address.bytes[index] & mask) != (network.bytes[index] & mask)) return false;
    }
    return true;
}

int strictness(FilterAction action) {
    switch (action) {
    case FilterAction::allow: return 0;
    case FilterAction::filterData: return 1;
    case FilterAction::drop: return 2;
    }
    // A value outside the enumeration ranks as the strictest.
    return 2;
}

} // namespace

SettingsMatcher::SettingsMatcher(const FilterSettings& settings) : defaultAction_(settings.defaultAction) {
    for (const auto& source : settings.rules) {
        Rule rule;
        rule.action = source.action;
        if (const auto* host = std::get_if<HostEndpoint>(&source.destination)) {
            rule.byHost = true;
            rule.host = folded(host->hostname);
            rule.port = host->port;
            hasHostRules_ = true;
        } else {
            const auto& network = std::get<NetworkEndpoint>(source.destination);
            rule.port = network.port;
            std::array<std::uint8_t, 16> raw{};
            if (::inet_pton(AF_INET, network.address.c_str(), raw.data()) == 1) {
                rule.address = IpAddress::v4(std::span<const std::uint8_t, 4>(raw.data(), 4));
                rule.v4 = true;
                // Prefixes are counted over the 16-byte mapped form, whose first 96 bits are fixed
                // for IPv4: a /20 is stored as 116. Lengths out of range are clamped. An address
                // that parses as neither family leaves `rule.address` unset, and the rule then
                // matches no flow.
                rule.prefixBits = 96 + std::clamp(network.prefixLength, 0, 32);
            } else if (::inet_pton(AF_INET6, network.address.c_str(), raw.data()) == 1) {
                rule.address = IpAddress::v6(raw);
                rule.prefixBits = std::clamp(network.prefixLength, 0, 128);
            }
        }
        // The position is taken before the rule is appended, so it is the one the rule gets, and
        // each index list is in ascending order, which `namedAction` relies on to stop early.
        if (rule.byHost) hostRules_[rule.host].push_back(rules_.size());
        else networkRules_.push_back(rules_.size());
        rules_.push_back(std::move(rule));
    }
}

// With a name the answer is never empty and `nameState` is not looked at. Without one, a host rule
// for the flow's port that comes before any matching network rule leaves the answer open while a
// name may come, and is passed over once none will.
std::optional<FilterAction> SettingsMatcher::action(const FlowEndpoints& flow, const std::optional<std::string>& name,
                                                    Name nameState) const {
    if (name) return namedAction(flow, folded(*name));
    for (const auto& rule : rules_) {
        if (rule.port != 0 && rule.port != flow.remotePort) continue;
        if (rule.byHost) {
            if (nameState == Name::mayCome) return std::nullopt;
            continue;
        }
        if (matchesAddress(rule, flow)) return rule.action;
    }
    return defaultAction_;
}

bool SettingsMatcher::matchesAddress(const Rule& rule, const FlowEndpoints& flow) {
    // The families must agree, or an IPv6 rule of prefix length 0 would also take in each IPv4
    // address in its mapped form.
    if (!rule.address || rule.v4 != isMapped(flow.remoteAddress)) return false;
    return withinPrefix(flow.remoteAddress, *rule.address, rule.prefixBits);
}

FilterAction SettingsMatcher::namedAction(const FlowEndpoints& flow, std::string_view name) const {
    // The first host rule for the name or one above it, found by the name's suffixes rather than by walking
    // every rule: an address of many names asks this once for each of them.
    auto first = rules_.size();
    // "a.b.com" is looked up as "a.b.com", "b.com" and "com". Cutting at dots keeps a rule for
    // "b.com" from matching "ab.com".
    for (auto suffix = name;;) {
        if (const auto found = hostRules_.find(std::string(suffix)); found != hostRules_.end()) {
            for (const auto index : found->second) {
                // Positions ascend, so nothing further in this list can come before the rule
                // already found.
                if (index >= first) break;
                const auto port = rules_[index].port;
                if (port == 0 || port == flow.remotePort) {
                    first = index;
                    break;
                }
            }
        }
        const auto dot = suffix.find('.');
        if (dot == std::string_view::npos) break;
        suffix.remove_prefix(dot + 1);
    }
    for (const auto index : networkRules_) {
        // Only a network rule placed before the host rule can win. With the host rule at 2, a
        // matching network rule at 1 decides and one at 3 is not reached; with no host rule,
        // `first` is the list's size and all are tried.
        if (index > first) break;
        const auto& rule = rules_[index];
        if ((rule.port == 0 || rule.port == flow.remotePort) && matchesAddress(rule, flow)) return rule.action;
    }
    return first < rules_.size() ? rules_[first].action : defaultAction_;
}

// Names answered allow and drop give drop with the second name when no further name will come.
// While one may, they give nothing if a host rule could still decide, so the caller has to wait.
std::optional<SettingsMatcher::AddressAction> SettingsMatcher::actionByAddress(const FlowEndpoints& flow,
                                                                               const std::vector<std::string>& names,
                                                                               Name nameState) const {
    if (names.empty()) {
        const auto unnamed = action(flow, std::nullopt, nameState);
        if (!unnamed) return std::nullopt;
        return AddressAction{*unnamed};
    }
    std::optional<AddressAction> strictest;
    bool everyRefused = true;
    for (const auto& name : names) {
        const auto named = *action(flow, name, Name::final);
        everyRefused = everyRefused && named == FilterAction::drop;
        // Strictly greater, so among equally strict names the first is reported.
        if (!strictest || strictness(named) > strictness(strictest->action)) strictest = AddressAction{named, name};
    }
    // While the name may come, the names of the address refuse the flow only when every one of them does.
    if (nameState == Name::final || everyRefused) return strictest;
    // The flow's own name decides; without host rules that could weigh it, it is decided now.
    const auto unnamed = action(flow, std::nullopt, Name::mayCome);
    if (!unnamed) return std::nullopt;
    // No host rule for this port comes before the deciding network rule or the default, so each
    // name would have led to the same action and the first serves as well as another.
    return AddressAction{*unnamed, names.front()};
}

} // namespace mirelund::platform
