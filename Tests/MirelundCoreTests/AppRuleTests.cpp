/*
 * Exercises one app rule from three sides: whether it matches a signing identifier and team, how
 * it travels through the JSON codec, and what counts as equal. The matching tests start with a
 * single rule and go on to a list, where one matching rule is enough. The JSON tests compare exact
 * text and then decode that text again, so key order and the treatment of an absent team are both
 * fixed.
 */
#include "MirelundCore/AppRule.h"
#include "MirelundCore/Coding/Json.h"

#include <gtest/gtest.h>

#include <vector>

namespace mirelund {
namespace {

using Team = std::optional<std::string_view>;

TEST(AppRule, MatchesItsOwnSignatureAndSubIdentifiersOnly) {
    const AppRule editor{"com.vendor.editor", "ABCDE12345", "Editor"};
    struct Case {
        const char* signingID;
        Team team;
        bool matches;
    };
    // A longer identifier matches when a dot follows the rule's own text: after
    // "com.vendor.editor", ".agent" passes while "ial" does not. Identifier and team are both
    // compared with regard to case, and a rule with a team refuses an app without one.
    const Case cases[] = {
        {"com.vendor.editor", "ABCDE12345", true},
        {"com.vendor.editor.agent", "ABCDE12345", true},
        {"com.vendor.editor.helper.renderer", "ABCDE12345", true},
        {"com.vendor.editorial", "ABCDE12345", false},
        {"com.vendor.editor.", "ABCDE12345", true},
        {"com.vendor.Editor", "ABCDE12345", false},
        {"com.vendor", "ABCDE12345", false},
        {"com.vendor.editor", "abcde12345", false},
        {"com.vendor.editor", "ZZZZZ99999", false},
        {"com.vendor.editor", std::nullopt, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.signingID) + " / " + std::string(c.team.value_or("none")));
        EXPECT_EQ(editor.matches(c.signingID, c.team), c.matches);
    }

    // An absent team is a condition of its own, not a wildcard, so a signed team makes this rule
    // fail.
    const AppRule mail{"com.apple.mail", std::nullopt, "Mail"};
    EXPECT_TRUE(mail.matches("com.apple.mail", std::nullopt));
    EXPECT_TRUE(mail.matches("com.apple.mail.extension", std::nullopt));
    EXPECT_FALSE(mail.matches("com.apple.mail", "ABCDE12345"));
}

TEST(AppRule, ListMatchesWhenAnyRuleDoesAndNeverWithoutASigningIdentifier) {
    // The first two rules differ in one capital letter. "com.vendor.editor.agent" therefore has to
    // get past the first and match the second, and "com.vendor.EDITOR" matches neither.
    const std::vector<AppRule> rules{
        {"com.vendor.Editor", "ABCDE12345", "Editor"},
        {"com.vendor.editor", "ABCDE12345", "editor"},
        {"com.apple.mail", std::nullopt, "Mail"},
    };
    EXPECT_TRUE(AppRules::matches(rules, "com.vendor.editor.agent", "ABCDE12345"));
    EXPECT_TRUE(AppRules::matches(rules, "com.vendor.Editor", "ABCDE12345"));
    EXPECT_TRUE(AppRules::matches(rules, "com.apple.mail", std::nullopt));
    EXPECT_FALSE(AppRules::matches(rules, "com.vendor.EDITOR", "ABCDE12345"));
    // A missing identifier must not meet the teamless Mail rule merely because both teams are
    // absent.
    EXPECT_FALSE(AppRules::matches(rules, std::nullopt, std::nullopt));
    EXPECT_FALSE(AppRules::matches(rules, std::nullopt, "ABCDE12345"));
    EXPECT_FALSE(AppRules::matches({}, "com.vendor.editor", "ABCDE12345"));
}

TEST(AppRule, JsonLeavesOutAnAbsentTeam) {
    const AppRule teamed{"com.vendor.editor", "ABCDE12345", "Editor"};
    const AppRule teamless{"com.apple.mail", std::nullopt, "Mail"};
    EXPECT_EQ(encodeJsonText(teamed), R"({"bundleID":"com.vendor.editor","teamID":"ABCDE12345","name":"Editor"})");
    EXPECT_EQ(encodeJsonText(teamless), R"({"bundleID":"com.apple.mail","name":"Mail"})");
    EXPECT_EQ(decodeJsonText<AppRule>(encodeJsonText(teamed)), teamed);
    EXPECT_EQ(decodeJsonText<AppRule>(encodeJsonText(teamless)), teamless);
    // A null team reads as an absent one, and the unknown key "x" is ignored.
    EXPECT_EQ(decodeJsonText<AppRule>(R"({"bundleID":"com.apple.mail","teamID":null,"name":"Mail","x":1})"), teamless);
    // Decoding checks types only; validation is a separate step.
    EXPECT_EQ(decodeJsonText<AppRule>(R"({"bundleID":"","teamID":"lower","name":""})"), (AppRule{"", "lower", ""}));
}

TEST(AppRule, RefusesJsonWithoutItsRequiredTexts) {
    struct Case {
        const char* json;
        const char* error;
    };
    const Case cases[] = {
        {R"({"teamID":"ABCDE12345","name":"Editor"})", "missing key at bundleID"},
        {R"({"bundleID":"com.vendor.editor"})", "missing key at name"},
        {R"({"bundleID":"com.vendor.editor","teamID":7,"name":"Editor"})", "expected string at teamID"},
        {R"({"bundleID":["com.vendor.editor"],"name":"Editor"})", "expected string at bundleID"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.json);
        auto decoded = decodeJsonText<AppRule>(c.json);
        // The assertion must come before error(), which may not be called on a result that holds a
        // value.
        ASSERT_FALSE(decoded);
        EXPECT_EQ(decoded.error().describe(), c.error);
    }
}

TEST(AppRule, NameTakesPartInEquality) {
    EXPECT_NE((AppRule{"com.vendor.editor", "ABCDE12345", "Editor"}),
              (AppRule{"com.vendor.editor", "ABCDE12345", "Editor 2"}));
    // An absent team and an empty one are different values.
    EXPECT_NE((AppRule{"com.apple.mail", std::nullopt, "Mail"}), (AppRule{"com.apple.mail", "", "Mail"}));
}

} // namespace
} // namespace mirelund
