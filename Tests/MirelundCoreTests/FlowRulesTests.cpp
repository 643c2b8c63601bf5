/*
 * Tests how FlowRules brings host names to one form and decides whether a flow to a host is
 * blocked. Listed names and queried hosts pass through the same normalising, so a lookup can
 * compare plain text and then try the parent names. Because hosts already in normal form skip that
 * work, several tests exist only to show that the shortcut gives the same result as the full path.
 * An empty optional means there was no usable name, which differs from allow.
 */
#include "MirelundCore/FlowRules.h"
#include "MirelundCore/Text/Unicode.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace mirelund {
namespace {

using Verdict = FlowRules::Verdict;

TEST(FlowRules, NormalisesNames) {
    // At 305 bytes this is longer than DNS permits; normalising sets no length limit and only
    // lower-cases it and drops the last dot.
    const std::string longName = std::string(300, 'A').append(".COM.");
    const std::string longNormal = std::string(300, 'a').append(".com");
    struct Case {
        const char* name;
        std::string_view input;
        std::optional<std::string_view> normal;
    };
    // White space is trimmed at the ends and trailing dots go, but a leading dot or an inner space
    // stays: normalising does not validate. If nothing remains, the result is nullopt rather than
    // an empty string.
    const Case cases[] = {
        {"case, spaces and trailing dots", " News.Example.COM.. ", "news.example.com"},
        {"tabs and line breaks", "\t\r\nexample.com\n", "example.com"},
        {"only dots", "...", std::nullopt},
        {"only spaces", "   ", std::nullopt},
        {"empty", "", std::nullopt},
        {"leading dot kept", ".Example.com", ".example.com"},
        {"inner space kept", "a b.com", "a b.com"},
        {"Unicode space and line separator", "\u00a0B\u00dcCHER.de\u2028", "b\u00fccher.de"},
        {"long name", longName, longNormal},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(FlowRules::normalised(c.input), c.normal);
    }
}

// ASCII names take a shortcut past the Unicode rules; it must trim and lower-case exactly as they do.
TEST(FlowRules, AsciiNormalisingAgreesWithTheUnicodeRules) {
    for (int code = 1; code < 0x80; ++code) {
        const char c = static_cast<char>(code);
        // Placing the character at both ends tests trimming and folding together: a tab gives ab,
        // Z gives zabz, and a dot gives .ab because only trailing dots are dropped.
        const std::string input = std::string(1, c) + "Ab" + std::string(1, c);
        SCOPED_TRACE(code);
        std::string expected = lowercased(trimmingWhitespaceAndNewlines(input));
        while (expected.ends_with('.')) expected.pop_back();
        EXPECT_EQ(FlowRules::normalised(input).value_or(""), expected);
    }
}

TEST(FlowRules, BlocksListedNamesAndNamesBelowThem) {
    // Entries with nothing left after normalising are discarded, so four names give two rules. An
    // empty rule kept in the set could otherwise match by accident.
    const std::vector<std::string> names = {"Example.COM.", "  ", "...", "b.co"};
    const auto rules = FlowRules::blocking(names);
    EXPECT_EQ(rules.blocked, (TextSet{"example.com", "b.co"}));
    struct Case {
        const char* host;
        std::optional<Verdict> verdict;
    };
    // A parent matches only at a dot: a.b.example.com is reduced to example.com and blocked, while
    // badexample.com and xb.co merely end in the same letters. Matching never runs the other way,
    // so com is allowed.
    const Case cases[] = {
        {"example.com", Verdict::block},
        {"EXAMPLE.COM.", Verdict::block},
        {" news.example.com\n", Verdict::block},
        {"a.b.example.com", Verdict::block},
        {"badexample.com", Verdict::allow},
        {"example.com.evil.net", Verdict::allow},
        {"com", Verdict::allow},
        {"xb.co", Verdict::allow},
        {"x.b.co", Verdict::block},
        {"", std::nullopt},
        {"..", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.host);
        EXPECT_EQ(rules.verdict(std::string_view(c.host)), c.verdict);
    }
    // A flow without a host gets no verdict, whereas an empty rule set still gives a definite
    // allow for a named one.
    EXPECT_EQ(rules.verdict(std::nullopt), std::nullopt);
    EXPECT_EQ(FlowRules{}.verdict("example.com"), Verdict::allow);
    EXPECT_TRUE(FlowRules{}.isEmpty());
    EXPECT_FALSE(rules.isEmpty());
}

// Hosts in normal form are looked up as they stand, found so by eight bytes at a time; a byte that normalising
// changes must send the host through it wherever the byte sits in those words.
TEST(FlowRules, NormalisesLongHostsWhereverTheByteToChangeSits) {
    const std::vector<std::string> names = {"news.example.com", "b\u00fccher.example"};
    const auto rules = FlowRules::blocking(names);
    const std::string host = "a.news.example.com";
    // The host has 18 bytes, so moving one capital through it visits each letter position in two
    // full words and in the two bytes left over.
    for (std::size_t at = 0; at < host.size(); ++at) {
        if (host[at] == '.') continue;
        std::string capital = host;
        capital[at] = static_cast<char>(capital[at] - 'a' + 'A');
        SCOPED_TRACE(capital);
        EXPECT_EQ(rules.verdict(capital), Verdict::block);
    }
    for (const char* space : {" ", "\t", "\n", "\v", "\f", "\r"}) {
        SCOPED_TRACE(testing::PrintToString(space));
        EXPECT_EQ(rules.verdict(space + host), Verdict::block);
        EXPECT_EQ(rules.verdict(host + space), Verdict::block);
        EXPECT_EQ(rules.verdict(host + space + space + space + space + space + space + space + space), Verdict::block);
    }
    struct Case {
        const char* host;
        Verdict verdict;
    };
    // Capitals outside ASCII must be folded too, but accents are never stripped, so bucher does
    // not match. The @ sits directly before A in ASCII and catches a range check that is off by
    // one.
    const Case cases[] = {
        {"cdn.B\u00dcCHER.example.", Verdict::block},  {"cdn.static.b\u00fccher.example", Verdict::block},
        {"cdn.static.bucher.example", Verdict::allow}, {"a.news.example.co\u1e3f", Verdict::allow},
        {"a.news.@xample.com", Verdict::allow},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.host);
        EXPECT_EQ(rules.verdict(std::string_view(c.host)), c.verdict);
    }
}

TEST(FlowRules, TellsHostNames) {
    // The check accepts more than DNS registration would: a label may be a lone hyphen, and 1-2.3
    // passes although it has no letter.
    for (const char* name : {"example.com", "xn--bcher-kva.example", "3com.example", "1-2.3", "-.a", "localhost"})
        EXPECT_EQ(FlowRules::hostname(name), name);
    // The name must already be in normal form: capitals and a final dot are refused, not repaired.
    // Names made only of digits and dots are refused as well, which keeps out IPv4 addresses.
    for (const char* name :
         {"192.0.2.1", "42", "Example.com", "exa_mple.com", "a..b", ".a", "a.", "", "b\u00fccher.de", "a b.com"})
        EXPECT_EQ(FlowRules::hostname(name), std::nullopt) << name;
}

} // namespace
} // namespace mirelund
