/*
 * Checks how a session's position relative to its breaks becomes packet filter rules for a table
 * of addresses. The session time since the last ended break picks a phase, the phase picks the
 * rule lines and whether existing states are killed, and the ruleset puts the address table in
 * front of those lines. Two further tests cover reading: finding table addresses in a state
 * listing, and deciding from the main rules whether the cut can take effect at all.
 */
#include "DaemonCore/BreakCut.h"

#include <gtest/gtest.h>

#include <map>

namespace mirelund::daemon {
namespace {

using Windows = std::vector<BreakWindow>;
using Addresses = std::set<std::string>;

// Each window is a start and a length in seconds of session time, the scale `consumed` is on, so
// {1'500, 300} covers 1500 up to 1800.
SessionState session(double consumed, Windows breaks) {
    return SessionState{
        .domains = {"example.com"}, .totalDuration = 7'200, .consumed = consumed, .breaks = std::move(breaks)};
}

TEST(BreakCut, PhaseBySessionTimeSinceTheLastEndedBreak) {
    const Windows one = {{1'500, 300}};
    const Windows two = {{1'500, 300}, {3'300, 300}};
    struct Case {
        const char* name;
        SessionState session;
        std::optional<CutPhase> phase;
    };
    // Each phase includes its first instant and excludes its last: closing runs from 0 to 15
    // seconds after the break, holding from 15 to 120, settled from 120 on. At 1815 the break that
    // ended at 1800 is 15 seconds old, which is already holding. A running break overrides earlier
    // ones: 3400 lies in the second window and gives no phase, and at 3610 the count starts from
    // 3600, not from 1800.
    const Case cases[] = {
        {"without breaks", session(2'000, {}), std::nullopt},
        {"before the break", session(1'000, one), std::nullopt},
        {"on the break", session(1'700, one), std::nullopt},
        {"at the break's end", session(1'800, one), CutPhase::closing},
        {"14.9 s after", session(1'814.9, one), CutPhase::closing},
        {"15 s after", session(1'815, one), CutPhase::holding},
        {"119.9 s after", session(1'919.9, one), CutPhase::holding},
        {"120 s after", session(1'920, one), CutPhase::settled},
        {"long after", session(7'000, one), CutPhase::settled},
        {"on the second break", session(3'400, two), std::nullopt},
        {"after the second break", session(3'610, two), CutPhase::closing},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(BreakCut::phase(c.session), c.phase);
    }
}

TEST(BreakCut, RulesOfEachPhase) {
    // With `quick` the first matching rule decides, so the order of lines matters. Closing has no
    // pass line, so new TCP connections to the table are refused too.
    EXPECT_EQ(BreakCut::rules(CutPhase::closing), "block return out quick proto tcp to <cut>\n"
                                                  "block return out quick proto udp to <cut> port 443\n");
    // The pass line must precede the TCP block. `flags S/SA` matches a packet with SYN set and ACK
    // clear, so a fresh connection gets through and gains a state, while a packet of an older
    // connection that has no state falls to the block and is answered with a reset.
    EXPECT_EQ(BreakCut::rules(CutPhase::holding), "pass out quick proto tcp to <cut> flags S/SA keep state\n"
                                                  "block return out quick proto tcp to <cut>\n"
                                                  "block return out quick proto udp to <cut> port 443\n");
    // Settled differs from holding by leaving out the UDP port 443 block, so that traffic is no
    // longer refused.
    EXPECT_EQ(BreakCut::rules(CutPhase::settled), "pass out quick proto tcp to <cut> flags S/SA keep state\n"
                                                  "block return out quick proto tcp to <cut>\n");
    // The filter lets packets of an existing state through without consulting the rules, so
    // loading new rules does not by itself end connections that are already open. Holding keeps
    // its states, which spares the connections its own pass line let in.
    EXPECT_TRUE(BreakCut::killsStates(CutPhase::closing));
    EXPECT_FALSE(BreakCut::killsStates(CutPhase::holding));
    EXPECT_TRUE(BreakCut::killsStates(CutPhase::settled));
}

TEST(BreakCut, RulesetListsTheTableInTextOrderBeforeTheRules) {
    EXPECT_EQ(BreakCut::ruleset(CutPhase::closing, {"2001:db8::1", "198.51.100.7"}),
              "table <cut> persist { \\\n"
              "  198.51.100.7 \\\n"
              "  2001:db8::1 \\\n"
              "}\n"
              "block return out quick proto tcp to <cut>\n"
              "block return out quick proto udp to <cut> port 443\n");
    // With no addresses the table is still declared, because the rules below refer to it by name.
    EXPECT_EQ(BreakCut::ruleset(CutPhase::settled, {}), "table <cut> persist { \\\n"
                                                        "}\n"
                                                        "pass out quick proto tcp to <cut> flags S/SA keep state\n"
                                                        "block return out quick proto tcp to <cut>\n");
}

TEST(BreakCut, FindsCutAddressesOnEitherSideOfAStateLine) {
    const auto listing = "all tcp 10.0.0.5:52311 -> 192.0.2.10:443       ESTABLISHED:ESTABLISHED\n"
                         "all udp (192.0.2.11:443) <- 10.0.0.5:60000       MULTIPLE:MULTIPLE\r\n"
                         "\n"
                         "all tcp 2001:db8::5[50000] -> 2001:db8::2[443]       ESTABLISHED:ESTABLISHED\n"
                         "all tcp 2001:db8::3 -> 198.51.100.1:80       SYN_SENT:CLOSED\n"
                         "all icmp 192.0.2.12 -> 10.0.0.5       0:0\n";
    const Addresses cut = {"192.0.2.10",  "192.0.2.11", "192.0.2.12", "2001:db8::2",
                           "2001:db8::3", "10.0.0.5",   "203.0.113.9"};
    EXPECT_EQ(BreakCut::addresses(listing, cut), (Addresses{"10.0.0.5", "192.0.2.10", "192.0.2.11", "2001:db8::2"}));
    EXPECT_TRUE(BreakCut::addresses("", cut).empty());
}

// One listing of the main rules and the status it should give. `anchors` maps names to their rules
// and is also the exact list of anchors the check is expected to ask about.
struct Availability {
    const char* name;
    const char* mainRules;
    std::map<std::string, std::string> anchors;
    BreakCutStatus status;
};

TEST(BreakCut, AvailabilityNeedsTheAppleAnchorWithNothingPassingBeforeIt) {
    // A rule spoils the cut when it stands before the Apple anchor and is an outgoing quick pass
    // that can match TCP or UDP on an interface other than loopback or a bridge. What cannot be
    // judged counts against the cut: a rule that breaks off after `proto`, or a wildcard anchor.
    // The scrub-anchor line does not stand in for the filter anchor.
    const Availability cases[] = {
        {"apple anchor alone", "anchor \"com.apple/*\" all", {}, BreakCutStatus::ready},
        {"empty listing", "", {}, BreakCutStatus::unavailable},
        {"no apple anchor",
         "scrub-anchor \"com.apple/*\" all fragment reassemble\nblock drop in all\n",
         {},
         BreakCutStatus::unavailable},
        {"pass out quick all", "pass out quick all\nanchor \"com.apple/*\" all\n", {}, BreakCutStatus::unavailable},
        {"pass in quick all", "pass in quick all\nanchor \"com.apple/*\" all\n", {}, BreakCutStatus::ready},
        {"not quick", "pass out all\nanchor \"com.apple/*\" all\n", {}, BreakCutStatus::ready},
        {"on loopback", "pass out quick on lo0 all\nanchor \"com.apple/*\" all\n", {}, BreakCutStatus::ready},
        {"on a bridge", "pass out quick on bridge100 all\nanchor \"com.apple/*\" all\n", {}, BreakCutStatus::ready},
        {"on the ethernet", "pass out quick on en0 all\nanchor \"com.apple/*\" all\n", {}, BreakCutStatus::unavailable},
        {"icmp only", "pass out quick proto icmp all\nanchor \"com.apple/*\" all\n", {}, BreakCutStatus::ready},
        {"tcp and udp list",
         "pass out quick proto { tcp udp } all\nanchor \"com.apple/*\" all\n",
         {},
         BreakCutStatus::unavailable},
        {"udp to a host",
         "pass out quick proto udp to 192.0.2.1\nanchor \"com.apple/*\" all\n",
         {},
         BreakCutStatus::unavailable},
        {"proto last", "pass out quick proto\nanchor \"com.apple/*\" all\n", {}, BreakCutStatus::unavailable},
        {"pass after the apple anchor", "anchor \"com.apple/*\" all\npass out quick all\n", {}, BreakCutStatus::ready},
        {"indented listing", "  \tpass out quick all  \n", {}, BreakCutStatus::unavailable},
        {"named anchor passing",
         "anchor \"vpn\" all\nanchor \"com.apple/*\" all\n",
         {{"vpn", "pass out quick proto tcp from any to any\n"}},
         BreakCutStatus::unavailable},
        {"named anchor harmless",
         "anchor \"vpn\" all\nanchor \"com.apple/*\" all\n",
         {{"vpn", "block drop out quick proto tcp to 192.0.2.1\npass out quick on lo0 all\n"}},
         BreakCutStatus::ready},
        {"wildcard anchor before",
         "anchor \"vendor/*\" all\nanchor \"com.apple/*\" all\n",
         {},
         BreakCutStatus::unavailable},
        {"unnamed anchor line", "anchor all\nanchor \"com.apple/*\" all\n", {}, BreakCutStatus::ready},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> asked;
        // Notes each name before answering, so a question about an anchor the case does not list
        // shows up in `asked` even though it gets empty rules.
        const auto anchorRules = [&](const std::string& name) {
            asked.push_back(name);
            const auto rules = c.anchors.find(name);
            return rules == c.anchors.end() ? std::string() : rules->second;
        };
        EXPECT_EQ(BreakCut::availability(c.mainRules, anchorRules), c.status);
        std::vector<std::string> named;
        for (const auto& [name, rules] : c.anchors) named.push_back(name);
        // This also proves that the Apple anchor, wildcard anchors and unnamed anchor lines are
        // never asked about, and that a named anchor is asked about once.
        EXPECT_EQ(asked, named);
    }
}

} // namespace
} // namespace mirelund::daemon
