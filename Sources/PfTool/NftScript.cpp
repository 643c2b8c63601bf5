#include "PfTool/NftScript.h"

#include <fmt/format.h>

#include <vector>

namespace mirelund::pftool::NftScript {

namespace {

// Declaring the table first makes the deletion after it succeed whether or not the table existed.
std::string replacingTable() { return fmt::format("table inet {0}\ndelete table inet {0}\n", table); }

std::string set(std::string_view name, std::string_view type, const std::set<Address>& addresses, Family family) {
    std::vector<std::string_view> elements;
    for (const auto& address : addresses)
        if (address.family == family) elements.push_back(address.text);
    const auto elementLine =
        elements.empty() ? std::string() : fmt::format("\t\telements = {{ {} }}\n", fmt::join(elements, ", "));
    return fmt::format("\tset {} {{\n\t\ttype {}\n{}\t}}\n", name, type, elementLine);
}

// The nft rules for one anchor rule. The comment is our own constant line, never text from the caller.
std::vector<std::string> nftRules(CutRule rule) {
    const auto commented = [rule](std::string_view body) {
        return fmt::format("\t\t{} comment \"{}\"\n", body, ruleLine(rule));
    };
    switch (rule) {
    case CutRule::passNew:
        // The state rule lets the rest of a connection through once its first packet passed; a connection
        // whose state was ended shows up as new again and no longer passes.
        return {commented("meta l4proto tcp ct state established,related accept"),
                commented("tcp flags & (syn | ack) == syn accept")};
    case CutRule::blockTcp: return {commented("meta l4proto tcp reject with tcp reset")};
    case CutRule::blockQuic: return {commented("udp dport 443 reject")};
    }
    return {};
}

} // namespace

std::string load(const AnchorRuleset& ruleset) {
    std::string rules;
    for (const auto rule : ruleset.rules)
        for (const auto& line : nftRules(rule)) rules += line;
    return replacingTable() + fmt::format("table inet {} {{\n", table) +
           set(ipv4Set, "ipv4_addr", ruleset.addresses, Family::ipv4) +
           set(ipv6Set, "ipv6_addr", ruleset.addresses, Family::ipv6) +
           fmt::format("\tchain output {{\n"
                       "\t\ttype filter hook output priority filter; policy accept;\n"
                       "\t\tip daddr @{} jump {}\n"
                       "\t\tip6 daddr @{} jump {}\n"
                       "\t}}\n"
                       "\tchain {} {{\n{}\t}}\n}}\n",
                       ipv4Set, rulesChain, ipv6Set, rulesChain, rulesChain, rules);
}

std::string flushRules() { return fmt::format("flush chain inet {} {}\n", table, rulesChain); }

std::string flushSets() {
    return fmt::format("flush set inet {0} {1}\nflush set inet {0} {2}\n", table, ipv4Set, ipv6Set);
}

std::string remove() { return replacingTable(); }

} // namespace mirelund::pftool::NftScript
