/*
 * Checks the parser that turns a pfctl-style argument list into a typed request or a one-line
 * reason for refusing it. Two tables drive it, one of accepted lists with the request expected,
 * one of refused lists with the exact reason. An accepted form is matched as a whole: an extra
 * word, another anchor or another table is refused.
 */
#include "PfTool/Request.h"

#include <gtest/gtest.h>

#include <vector>

namespace mirelund::pftool {
namespace {

using Arguments = std::vector<std::string>;

const std::string kRequestAnchor = "com.apple/100.com.example.mirelund";

TEST(Request, AcceptsEachListTheDaemonRuns) {
    struct Case {
        const char* name;
        Arguments arguments;
        Request request;
    };
    // The release token is 18446744073709551615, the largest unsigned 64-bit value, so the full
    // range must be read. An anchor's rules may be shown for any name, unlike loading and
    // flushing. An IPv6 address is stored in its normal form: 2001:DB8:0::2 becomes 2001:db8::2.
    const Case cases[] = {
        {"enable", {"-E"}, Enable{}},
        {"release", {"-X", "18446744073709551615"}, Release{18446744073709551615u}},
        {"load", {"-a", kRequestAnchor, "-f", "-"}, LoadAnchor{}},
        {"main rules", {"-s", "rules"}, ShowMainRules{}},
        {"our anchor's rules", {"-a", kRequestAnchor, "-s", "rules"}, ShowAnchorRules{kRequestAnchor}},
        {"another anchor's rules", {"-a", "vpn", "-s", "rules"}, ShowAnchorRules{"vpn"}},
        {"states", {"-s", "states"}, ShowStates{}},
        {"kill IPv4", {"-k", "0.0.0.0/0", "-k", "192.0.2.10"}, KillStates{{Family::ipv4, "192.0.2.10"}}},
        {"kill IPv6, re-printed", {"-k", "::/0", "-k", "2001:DB8:0::2"}, KillStates{{Family::ipv6, "2001:db8::2"}}},
        {"flush rules", {"-a", kRequestAnchor, "-F", "rules"}, FlushAnchorRules{}},
        {"flush tables", {"-a", kRequestAnchor, "-F", "Tables"}, FlushAnchorTables{}},
        {"show table", {"-a", kRequestAnchor, "-t", "cut", "-T", "show"}, ShowCutTable{}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(parseRequest(c.arguments), c.request);
    }
}

TEST(Request, RefusesEverythingElseInOneLine) {
    struct Case {
        const char* name;
        Arguments arguments;
        const char* reason;
    };
    // The reason repeats the arguments, so whatever could break its single line is shown as a
    // question mark: a line feed, U+0085, U+2028 and U+2029 give one each, and the three stray
    // bytes give three. U+2027, just below the separators, is kept. A token one above the 64-bit
    // maximum is refused, not wrapped. For a kill, the source must be the whole range of the
    // target's own family.
    const Case cases[] = {
        {"nothing", {}, "unsupported arguments: none"},
        {"disable outright", {"-d"}, "unsupported arguments: -d"},
        {"load from a file",
         {"-a", kRequestAnchor, "-f", "/etc/pf.conf"},
         "unsupported arguments: -a com.apple/100.com.example.mirelund -f /etc/pf.conf"},
        {"load another anchor", {"-a", "other", "-f", "-"}, "unsupported arguments: -a other -f -"},
        {"flush another anchor", {"-a", "other", "-F", "rules"}, "unsupported arguments: -a other -F rules"},
        {"another table",
         {"-a", kRequestAnchor, "-t", "other", "-T", "show"},
         "unsupported arguments: -a com.apple/100.com.example.mirelund -t other -T show"},
        {"extra argument", {"-E", "-v"}, "unsupported arguments: -E -v"},
        {"line break shown", {"-s", "rules\nx"}, "unsupported arguments: -s rules?x"},
        {"next line shown", {"-s", "rules\u0085x"}, "unsupported arguments: -s rules?x"},
        {"line separator shown", {"-s", "rules\u2028x"}, "unsupported arguments: -s rules?x"},
        {"paragraph separator shown", {"-s", "rules\u2029x"}, "unsupported arguments: -s rules?x"},
        {"bytes that are not UTF-8 shown", {"-s", "rules\x85\xE2\x80x"}, "unsupported arguments: -s rules???x"},
        {"other text kept",
         {"-s", "r\u00E9gles\u2027\U0001F600"},
         "unsupported arguments: -s r\u00E9gles\u2027\U0001F600"},
        {"token not a number", {"-X", "12a"}, "not a token: 12a"},
        {"token too large", {"-X", "18446744073709551616"}, "not a token: 18446744073709551616"},
        {"negative token", {"-X", "-1"}, "not a token: -1"},
        {"kill a network", {"-k", "0.0.0.0/0", "-k", "192.0.2.0/24"}, "not an address: 192.0.2.0/24"},
        {"kill a name", {"-k", "0.0.0.0/0", "-k", "example.com"}, "not an address: example.com"},
        {"kill with a zone", {"-k", "::/0", "-k", "fe80::1%eth0"}, "not an address: fe80::1%eth0"},
        {"kill from one source",
         {"-k", "10.0.0.5", "-k", "192.0.2.10"},
         "states to 192.0.2.10 are ended from 0.0.0.0/0 only"},
        {"kill IPv6 from the IPv4 range",
         {"-k", "0.0.0.0/0", "-k", "2001:db8::2"},
         "states to 2001:db8::2 are ended from ::/0 only"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto request = parseRequest(c.arguments);
        // Must stop here on an accepted list, because error() may not be read from an expected
        // that holds a value.
        ASSERT_FALSE(request);
        EXPECT_EQ(request.error().reason, c.reason);
    }
}

} // namespace
} // namespace mirelund::pftool
