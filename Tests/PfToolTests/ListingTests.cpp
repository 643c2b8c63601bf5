/*
 * Checks how the tool reads the text that nft and conntrack print. anchorContents takes the rules
 * and addresses of our own table out of nft's JSON, stateLines rewrites conntrack's entries in the
 * form the daemon searches for addresses, and deletedCount reads the number from the closing line
 * of a deletion. The samples are fixed text, so neither program has to be installed.
 */
#include "PfTool/NftListing.h"
#include "PfTool/StateListing.h"

#include "DaemonCore/BreakCut.h"

#include <gtest/gtest.h>

namespace mirelund::pftool {
namespace {

// As nft 1.0.6 lists the holding phase for two addresses, after another program's table.
constexpr std::string_view kHolding = R"({"nftables": [
 {"metainfo": {"version": "1.0.6", "release_name": "Lester Gooch #5", "json_schema_version": 1}},
 {"table": {"family": "inet", "name": "firewalld", "handle": 1}},
 {"set": {"family": "inet", "name": "cut4", "table": "firewalld", "type": "ipv4_addr", "handle": 2, "elem": ["10.0.0.1"]}},
 {"rule": {"family": "inet", "table": "firewalld", "chain": "cut", "handle": 3, "comment": "theirs", "expr": []}},
 {"table": {"family": "inet", "name": "mirelund", "handle": 3}},
 {"set": {"family": "inet", "name": "cut4", "table": "mirelund", "type": "ipv4_addr", "handle": 3, "elem": ["192.0.2.10"]}},
 {"set": {"family": "inet", "name": "cut6", "table": "mirelund", "type": "ipv6_addr", "handle": 4, "elem": ["2001:db8::2"]}},
 {"chain": {"family": "inet", "table": "mirelund", "name": "output", "handle": 1, "type": "filter", "hook": "output", "prio": 0, "policy": "accept"}},
 {"chain": {"family": "inet", "table": "mirelund", "name": "cut", "handle": 2}},
 {"rule": {"family": "inet", "table": "mirelund", "chain": "output", "handle": 5, "expr": []}},
 {"rule": {"family": "inet", "table": "mirelund", "chain": "cut", "handle": 7, "comment": "pass out quick proto tcp to <cut> flags S/SA keep state", "expr": []}},
 {"rule": {"family": "inet", "table": "mirelund", "chain": "cut", "handle": 8, "comment": "pass out quick proto tcp to <cut> flags S/SA keep state", "expr": []}},
 {"rule": {"family": "inet", "table": "mirelund", "chain": "cut", "handle": 9, "comment": "block return out quick proto tcp to <cut>", "expr": []}},
 {"rule": {"family": "inet", "table": "mirelund", "chain": "cut", "handle": 10, "comment": "block return out quick proto udp to <cut> port 443", "expr": []}}
]})";

using Contents = std::expected<std::optional<AnchorContents>, Failure>;

// A result has three forms: the contents of our table, nullopt when the listing is sound but has
// no such table, and a Failure when the text is no listing.
TEST(NftListing, ReadsOurTableAndNothingOfOthers) {
    EXPECT_EQ(anchorContents(kHolding),
              Contents(AnchorContents{
                  {std::string(daemon::BreakCut::passNew), std::string(daemon::BreakCut::blockTcp),
                   std::string(daemon::BreakCut::blockQuic)},
                  {"192.0.2.10", "2001:db8::2"},
              }));
    // A table is known by family and name together: mirelund in family ip is not the one in family
    // inet.
    EXPECT_EQ(anchorContents(R"({"nftables": [{"metainfo": {}}, {"table": {"family": "ip", "name": "mirelund"}}]})"),
              Contents(std::nullopt));
    // An error message in place of JSON must not pass for "no table", which would read as nothing
    // being loaded.
    EXPECT_EQ(anchorContents("Error: Could not process rule: Operation not permitted"),
              std::unexpected(Failure{"nft printed no ruleset listing"}));
}

// nft prints only text where the tool reads a name or a chain, so anything else is not nft's listing. Each
// fault is refused in one line rather than taken for a table without our sets or rules.
TEST(NftListing, RefusesAListingThatIsNotNftsInOneLine) {
    // Puts one entry after our table's own, so that the entry is judged as part of a table that
    // exists.
    const auto ourTableWith = [](std::string entry) {
        return R"({"nftables": [{"table": {"family": "inet", "name": "mirelund"}}, )" + entry + "]}";
    };
    // Gives depth opening brackets and as many closing ones: nested(2) is [[]]. The JSON is well
    // formed, so depth is the sole ground for refusing it.
    const auto nested = [](std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); };
    struct Case {
        const char* name;
        std::string listing;
        const char* reason;
    };
    const Case cases[] = {
        {"a set named by a number",
         ourTableWith(R"({"set": {"family": "inet", "table": "mirelund", "name": 4, "elem": ["192.0.2.10"]}})"),
         "nft listed a set whose name is not text"},
        {"a rule whose chain is an object",
         ourTableWith(R"({"rule": {"family": "inet", "table": "mirelund", "chain": {}, "comment": "x"}})"),
         "nft listed a rule whose chain is not text"},
        {"nested beyond reading", ourTableWith(R"({"set": )" + nested(100'000) + "}"),
         "nft printed an unreadable ruleset listing: JSON nested too deeply"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(anchorContents(c.listing), std::unexpected(Failure{c.reason}));
    }
    // Another program's objects are not ours to judge.
    EXPECT_EQ(anchorContents(R"({"nftables": [{"set": {"family": "inet", "table": "other", "name": 4}}]})"),
              Contents(std::nullopt));
}

// As conntrack 1.4.7 lists a TCP connection, a QUIC flow over IPv6 and a ping, with its count at the end.
constexpr std::string_view kEntries =
    "tcp      6 431999 ESTABLISHED src=10.0.0.5 dst=192.0.2.10 sport=52816 dport=443 src=192.0.2.10 "
    "dst=10.0.0.5 sport=443 dport=52816 [ASSURED] mark=0 use=1\n"
    "udp      17 29 src=2001:db8::5 dst=2001:db8::2 sport=51402 dport=443 [UNREPLIED] src=2001:db8::2 "
    "dst=2001:db8::5 sport=443 dport=51402 mark=0 use=1\n"
    "icmp     1 29 src=10.0.0.5 dst=198.51.100.7 type=8 code=0 id=7 src=198.51.100.7 dst=10.0.0.5 type=0 code=0 "
    "id=7 mark=0 use=1\n"
    "conntrack v1.4.7 (conntrack-tools): 3 flow entries have been shown.\n";

// conntrack prints both directions of a flow, and the first src and dst are those of the side that
// opened it. The rewritten line keeps that pair and drops the reply.
TEST(StateListing, RewritesEntriesSoThatTheDaemonFindsTheirAddresses) {
    const auto lines = stateLines(kEntries);
    // IPv4 ports follow a colon and IPv6 ports stand in brackets, as the address has colons of its
    // own. A ping has no ports, so its id, 7, takes their place on both sides. The count line at
    // the end yields nothing.
    EXPECT_EQ(lines, "all tcp 10.0.0.5:52816 -> 192.0.2.10:443 ESTABLISHED\n"
                     "all udp 2001:db8::5[51402] -> 2001:db8::2[443]\n"
                     "all icmp 10.0.0.5:7 -> 198.51.100.7:7\n");
    EXPECT_EQ(daemon::BreakCut::addresses(lines, {"192.0.2.10", "2001:db8::2", "198.51.100.7", "203.0.113.1"}),
              (std::set<std::string>{"192.0.2.10", "2001:db8::2", "198.51.100.7"}));
    EXPECT_EQ(stateLines("conntrack v1.4.7 (conntrack-tools): 0 flow entries have been shown.\n"), "");
}

// Zero and nullopt differ: zero means that conntrack ran and found nothing to delete, nullopt that
// the output gives no count, as after a failure.
TEST(StateListing, CountsDeletedEntriesFromTheClosingLine) {
    struct Case {
        const char* name;
        const char* output;
        std::optional<std::size_t> count;
    };
    const Case cases[] = {
        {"some",
         "tcp 6 431999 ESTABLISHED src=10.0.0.5 …\n"
         "conntrack v1.4.7 (conntrack-tools): 2 flow entries have been deleted.\n",
         2},
        {"none", "conntrack v1.4.7 (conntrack-tools): 0 flow entries have been deleted.\n", 0},
        {"a failure", "conntrack v1.4.7 (conntrack-tools): Operation failed: Operation not permitted\n", std::nullopt},
        {"no number", "flow entries have been deleted.\n", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(deletedCount(c.output), c.count);
    }
}

} // namespace
} // namespace mirelund::pftool
