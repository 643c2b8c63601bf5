/*
 * Holds the daemon's rule text, the parser that reads it and the nft script writer to one another.
 * The parser's input comes straight from daemon::BreakCut::ruleset, so a change of wording there
 * fails here unless the parser follows. Refusals are compared by their exact reason, and the
 * script is checked by fragments of its text.
 */
#include "PfTool/AnchorRuleset.h"
#include "PfTool/NftScript.h"

#include "DaemonCore/BreakCut.h"

#include <gtest/gtest.h>

namespace mirelund::pftool {
namespace {

using daemon::CutPhase;

// The same three addresses twice: as the daemon is given them, and as the parser must return them,
// with the family worked out from the text.
const std::set<std::string> kCut = {"198.51.100.7", "2001:db8::1", "192.0.2.10"};
const std::set<Address> kParsed = {
    {Family::ipv4, "192.0.2.10"}, {Family::ipv4, "198.51.100.7"}, {Family::ipv6, "2001:db8::1"}};

TEST(AnchorRuleset, ReadsWhatTheDaemonLoadsInEachPhase) {
    struct Case {
        CutPhase phase;
        std::vector<CutRule> rules;
    };
    // The rules are compared as a vector, so their order counts. These are pf "quick" rules, where
    // the first match decides: passNew has to stand before blockTcp, or new connections would be
    // blocked too.
    const Case cases[] = {
        {CutPhase::closing, {CutRule::blockTcp, CutRule::blockQuic}},
        {CutPhase::holding, {CutRule::passNew, CutRule::blockTcp, CutRule::blockQuic}},
        {CutPhase::settled, {CutRule::passNew, CutRule::blockTcp}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.phase));
        EXPECT_EQ(parseAnchorRuleset(daemon::BreakCut::ruleset(c.phase, kCut)), (AnchorRuleset{kParsed, c.rules}));
    }
    // Without addresses the table is empty but the rules stay, which is a valid ruleset.
    EXPECT_EQ(parseAnchorRuleset(daemon::BreakCut::ruleset(CutPhase::closing, {})),
              (AnchorRuleset{{}, {CutRule::blockTcp, CutRule::blockQuic}}));
    // Spacing, letter case, a CRLF ending and the spelling of zeros make no difference:
    // 2001:DB8:0::1 comes back as 2001:db8::1. A table without rules is accepted.
    EXPECT_EQ(parseAnchorRuleset("table <cut> persist {   2001:DB8:0::1 }\r\n"),
              (AnchorRuleset{{{Family::ipv6, "2001:db8::1"}}, {}}));
}

TEST(AnchorRuleset, RefusesAnythingElseWhole) {
    struct Case {
        const char* name;
        const char* text;
        const char* reason;
    };
    // A reason quotes the offending text. In "a name" the table is spread over lines ending in a
    // backslash, yet just example.com is quoted, so such lines are joined before the table is
    // read.
    const Case cases[] = {
        {"empty", " \n\n", "empty ruleset"},
        {"rule before the table", "block return out quick proto tcp to <cut>\ntable <cut> persist { }\n",
         "expected the table <cut> first, not: block return out quick proto tcp to <cut>"},
        {"another table", "table <other> persist { 192.0.2.1 }\n",
         "expected the table <cut> first, not: table <other> persist { 192.0.2.1 }"},
        {"unclosed table", "table <cut> persist { 192.0.2.1\n",
         "expected the table <cut> first, not: table <cut> persist { 192.0.2.1"},
        {"a network", "table <cut> persist { 192.0.2.0/24 }\n", "not an address: 192.0.2.0/24"},
        {"a name", "table <cut> persist { \\\n  example.com \\\n}\n", "not an address: example.com"},
        {"an unknown rule", "table <cut> persist { }\npass out quick all\n", "unsupported rule: pass out quick all"},
        {"a second table", "table <cut> persist { }\ntable <cut> persist { }\n",
         "unsupported rule: table <cut> persist { }"},
        {"nft text smuggled in", "table <cut> persist { }\nblock return out quick proto tcp to <cut>; flush ruleset\n",
         "unsupported rule: block return out quick proto tcp to <cut>; flush ruleset"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto ruleset = parseAnchorRuleset(c.text);
        // Stops the test here on a wrongly accepted text, since error() may not be read from a
        // result that holds a value.
        ASSERT_FALSE(ruleset);
        EXPECT_EQ(ruleset.error().reason, c.reason);
    }
}

TEST(NftScript, PutsEachAddressInTheSetOfItsFamilyAndLeavesAnEmptySetWithoutElements) {
    const auto script = NftScript::load({{{Family::ipv4, "192.0.2.10"}, {Family::ipv4, "198.51.100.7"}}, {}});
    // Naming the table first creates it if it is missing, so the delete after it cannot fail on a
    // first load.
    EXPECT_TRUE(script.starts_with("table inet mirelund\ndelete table inet mirelund\n")) << script;
    EXPECT_NE(script.find("\tset cut4 {\n\t\ttype ipv4_addr\n\t\telements = { 192.0.2.10, 198.51.100.7 }\n\t}\n"),
              std::string::npos)
        << script;
    // nft refuses an empty element list, so an empty set must have none at all.
    EXPECT_NE(script.find("\tset cut6 {\n\t\ttype ipv6_addr\n\t}\n"), std::string::npos) << script;
}

} // namespace
} // namespace mirelund::pftool
