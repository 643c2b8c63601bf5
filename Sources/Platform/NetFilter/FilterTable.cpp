#include "Platform/NetFilter/FilterTable.h"

#include <fmt/format.h>

#include <netinet/in.h>

namespace mirelund::platform {
namespace {

using Rule = FilterTableRule;

// The rules that carry out a verdict given by repeat, at the head of both chains. A TCP flow dropped on data
// coming in has that data turned into a reset for the app, which goes in.
void addVerdictRules(std::vector<Rule>& rules, Rule::Hook hook) {
    rules.push_back({.hook = hook, .packetMark = FilterTable::allowMark, .setFlowMark = FilterTable::allowMark});
    if (hook == Rule::Hook::input) {
        rules.push_back({.hook = hook,
                         .packetMark = FilterTable::dropMark,
                         .protocol = IPPROTO_TCP,
                         .reset = true,
                         .setFlowMark = FilterTable::dropMark});
    }
    rules.push_back({.hook = hook,
                     .packetMark = FilterTable::dropMark,
                     .protocol = IPPROTO_TCP,
                     .setFlowMark = FilterTable::dropMark,
                     .action = Rule::Action::rejectWithReset});
    rules.push_back({.hook = hook,
                     .packetMark = FilterTable::dropMark,
                     .setFlowMark = FilterTable::dropMark,
                     .action = Rule::Action::rejectAsProhibited});
    rules.push_back({.hook = hook, .packetMark = FilterTable::inspectMark, .setFlowMark = FilterTable::inspectMark});
    rules.push_back({.hook = hook, .packetMark = FilterTable::outboundMark, .setFlowMark = FilterTable::outboundMark});
}

// A decided flow's later packets. Going out, a dropped TCP flow is answered with a reset so its app gives up
// at once; the reset, and the ICMP error that refuses a datagram, belong to the flow's reply direction and so
// pass, here and coming in, where a dropped flow's other packets are dropped.
void addDecidedRules(std::vector<Rule>& rules, Rule::Hook hook) {
    rules.push_back({.hook = hook, .flowMark = FilterTable::allowMark});
    if (hook == Rule::Hook::output) {
        rules.push_back({.hook = hook,
                         .flowMark = FilterTable::dropMark,
                         .protocol = IPPROTO_TCP,
                         .direction = Rule::Direction::original,
                         .action = Rule::Action::rejectWithReset});
        rules.push_back({.hook = hook,
                         .flowMark = FilterTable::dropMark,
                         .direction = Rule::Direction::original,
                         .action = Rule::Action::drop});
        return;
    }
    rules.push_back({.hook = hook,
                     .flowMark = FilterTable::dropMark,
                     .protocol = IPPROTO_TCP,
                     .reset = false,
                     .action = Rule::Action::drop});
    // Only datagrams: the ICMP error that refused the flow comes in with its mark too.
    for (const std::uint8_t protocol : {std::uint8_t{IPPROTO_UDP}, std::uint8_t{IPPROTO_UDPLITE}})
        rules.push_back(
            {.hook = hook, .flowMark = FilterTable::dropMark, .protocol = protocol, .action = Rule::Action::drop});
}

// After the decided rules, a watched flow's segments without data need no look: the filter would pass them.
// A TCP header of 5 words has no options, one of 8 the timestamps every Linux peer sends; other sizes are rare
// and still queued.
void addEmptySegmentRules(std::vector<Rule>& rules, Rule::Hook hook) {
    const auto direction = hook == Rule::Hook::output ? Rule::Direction::original : Rule::Direction::reply;
    for (const int version : {4, 6}) {
        for (const std::uint8_t words : {std::uint8_t{8}, std::uint8_t{5}}) {
            rules.push_back({.hook = hook,
                             .packetMark = 0,
                             .direction = direction,
                             .emptySegment = Rule::EmptySegment{version, words}});
        }
    }
}

std::string markText(std::uint32_t value) { return fmt::format("0x{:08x}", value); }

std::string_view protocolName(std::uint8_t protocol) {
    if (protocol == IPPROTO_TCP) return "tcp";
    return protocol == IPPROTO_UDP ? "udp" : "udplite";
}

} // namespace

std::vector<FilterTableRule> FilterTable::rules() {
    std::vector<Rule> rules;
    addVerdictRules(rules, Rule::Hook::output);
    addDecidedRules(rules, Rule::Hook::output);
    addEmptySegmentRules(rules, Rule::Hook::output);
    for (const auto watched : {inspectMark, outboundMark}) {
        rules.push_back({.hook = Rule::Hook::output,
                         .packetMark = 0,
                         .flowMark = watched,
                         .direction = Rule::Direction::original,
                         .action = Rule::Action::queue});
    }
    // Of every protocol: one the filter cannot judge must not pass for want of a look.
    rules.push_back(
        {.hook = Rule::Hook::output, .packetMark = 0, .flowMark = 0, .newFlow = true, .action = Rule::Action::queue});

    addVerdictRules(rules, Rule::Hook::input);
    // Before the decided rules: the answers of an allowed resolver's flow must still be read.
    rules.push_back({.hook = Rule::Hook::input,
                     .packetMark = 0,
                     .protocol = IPPROTO_UDP,
                     .sourcePort = 53,
                     .direction = Rule::Direction::reply,
                     .action = Rule::Action::queue});
    addDecidedRules(rules, Rule::Hook::input);
    addEmptySegmentRules(rules, Rule::Hook::input);
    rules.push_back({.hook = Rule::Hook::input,
                     .packetMark = 0,
                     .flowMark = inspectMark,
                     .direction = Rule::Direction::reply,
                     .action = Rule::Action::queue});
    return rules;
}

std::string FilterTable::describe(const FilterTableRule& rule, std::uint16_t queue) {
    std::string text;
    const auto add = [&text](std::string part) {
        if (!text.empty()) text += ' ';
        text += part;
    };
    if (rule.packetMark) add(fmt::format("meta mark & {} == {}", markText(markMask), markText(*rule.packetMark)));
    if (rule.flowMark) add(fmt::format("ct mark & {} == {}", markText(markMask), markText(*rule.flowMark)));
    if (rule.protocol && rule.sourcePort)
        add(fmt::format("{} sport {}", protocolName(*rule.protocol), *rule.sourcePort));
    else if (rule.protocol) add(fmt::format("meta l4proto {}", protocolName(*rule.protocol)));
    if (rule.reset) add(*rule.reset ? "tcp flags & rst != 0" : "tcp flags & rst == 0");
    if (rule.newFlow) add("ct state new");
    if (rule.direction)
        add(rule.direction == Rule::Direction::original ? "ct direction original" : "ct direction reply");
    if (rule.emptySegment) {
        const auto header = 4 * rule.emptySegment->headerWords;
        add(rule.emptySegment->ipVersion == 4
                ? fmt::format("ip version 4 ip hdrlength 5 ip protocol tcp ip length {}", 20 + header)
                : fmt::format("ip6 nexthdr tcp ip6 length {}", header));
        add(fmt::format("tcp doff {} tcp flags & (fin | syn | rst) == 0", rule.emptySegment->headerWords));
    }
    if (rule.setFlowMark) {
        add(fmt::format("ct mark set ct mark & {} | {}", markText(~markMask), markText(*rule.setFlowMark)));
        add(fmt::format("meta mark set meta mark & {}", markText(~markMask)));
    }
    switch (rule.action) {
    case Rule::Action::accept: add("accept"); break;
    case Rule::Action::drop: add("drop"); break;
    case Rule::Action::rejectWithReset: add("reject with tcp reset"); break;
    case Rule::Action::rejectAsProhibited: add("reject with icmpx admin-prohibited"); break;
    case Rule::Action::queue: add(fmt::format("queue flags bypass to {}", queue)); break;
    }
    return text;
}

std::string FilterTable::script(std::uint16_t queue) {
    // Declaring the table first makes the deletion after it succeed whether or not the table existed.
    std::string text = fmt::format("table inet {0}\ndelete table inet {0}\ntable inet {0} {{\n", name);
    const auto rules = FilterTable::rules();
    for (const auto hook : {Rule::Hook::output, Rule::Hook::input}) {
        const bool output = hook == Rule::Hook::output;
        text += fmt::format("\tchain {} {{\n\t\ttype filter hook {} priority filter + {}; policy accept;\n",
                            output ? outputChain : inputChain, output ? "output" : "input", priority);
        for (const auto& rule : rules)
            if (rule.hook == hook) text += "\t\t" + describe(rule, queue) + "\n";
        text += "\t}\n";
    }
    return text + "}\n";
}

} // namespace mirelund::platform
