/*
 * Checks the two entry points that vet a list of app rules. Both refuse malformed fields and
 * return the list without repeats; the fuller one also limits the count, refuses the system's own
 * programs and demands a team from apps outside a built-in list. A refusal is an error for the
 * whole list, never a shortened list. Several tests pass the same rules to both entry points,
 * which shows which of them makes a given check.
 */
#include "MirelundCore/AppValidator.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace mirelund {
namespace {

using Rules = std::vector<AppRule>;

constexpr const char* kTeam = "ABCDE12345";

// Defaults give a rule that passes the shape checks, so a case spells out just the field it is
// about. Passing std::nullopt explicitly is what takes the team away.
AppRule rule(std::string bundleID, std::optional<std::string> teamID = kTeam, std::string name = "App") {
    return AppRule{std::move(bundleID), std::move(teamID), std::move(name)};
}

// Identifiers end in the index, so no two rules are repeats, and two calls with the same count
// give equal lists that can serve as input and expectation.
Rules distinctRules(std::size_t count) {
    Rules rules;
    for (std::size_t index = 0; index < count; ++index) rules.push_back(rule("com.vendor.app" + std::to_string(index)));
    return rules;
}

// Counts pieces, not bytes: 64 pieces of 8 bytes make a text of 512 bytes.
std::string repeated(std::string_view piece, std::size_t times) {
    std::string text;
    for (std::size_t index = 0; index < times; ++index) text += piece;
    return text;
}

TEST(AppValidator, ShapeChecksEachField) {
    struct Case {
        const char* name;
        AppRule rule;
        bool valid;
    };
    // The flag name shows what the limit of 64 counts. Each flag is two code points in 8 bytes, so
    // 64 flags are 128 code points and 512 bytes and still pass, while 65 plain letters fail. The
    // umlaut literal is split in two because a hex escape takes in all hex digits that follow, and
    // "be" would be read as part of it.
    const Case cases[] = {
        {"plain", rule("com.vendor.editor"), true},
        {"all identifier characters", rule("Com.vendor-2_x.Z9"), true},
        {"identifier of 255", rule(repeated("a", 255)), true},
        {"identifier of 256", rule(repeated("a", 256)), false},
        {"empty identifier", rule(""), false},
        {"leading dot", rule(".com.vendor"), false},
        {"trailing dot", rule("com.vendor."), false},
        {"two dots", rule("com..vendor"), false},
        {"space", rule("com.vendor editor"), false},
        {"umlaut",
         rule("com.vendor.\xC3\xBC"
              "ber"),
         false},
        {"slash", rule("com/vendor"), false},
        {"no team", rule("com.vendor.editor", std::nullopt), true},
        {"lower-case team", rule("com.vendor.editor", "abcde12345"), false},
        {"team of 9", rule("com.vendor.editor", "ABCDE1234"), false},
        {"team of 11", rule("com.vendor.editor", "ABCDE123456"), false},
        {"empty team", rule("com.vendor.editor", ""), false},
        {"team with a dash", rule("com.vendor.editor", "ABCDE-1234"), false},
        {"name of 64 flags, 512 bytes",
         rule("com.vendor.editor", kTeam, repeated("\xF0\x9F\x87\xA9\xF0\x9F\x87\xAA", 64)), true},
        {"name of 64 letters", rule("com.vendor.editor", kTeam, repeated("e", 64)), true},
        {"name of 65 letters", rule("com.vendor.editor", kTeam, repeated("e", 65)), false},
        {"empty name", rule("com.vendor.editor", kTeam, ""), false},
        {"name with spaces around", rule("com.vendor.editor", kTeam, "  Editor "), true},
        {"name with a tab", rule("com.vendor.editor", kTeam, "Edi\ttor"), false},
        {"name with a line feed", rule("com.vendor.editor", kTeam, "Editor\n"), false},
        {"name with a zero-width joiner", rule("com.vendor.editor", kTeam, "Edi\xE2\x80\x8Dtor"), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Rules one{c.rule};
        if (c.valid) {
            // Success hands back the list itself, so this also shows that nothing was trimmed or
            // rewritten, such as the spaces around a name.
            EXPECT_EQ(AppValidator::validateShape(one), one);
        } else {
            EXPECT_EQ(AppValidator::validateShape(one), std::unexpected(DaemonError::invalidApp));
        }
    }
}

TEST(AppValidator, DropsRepeatsByTeamAndIdentifierKeepingTheFirst) {
    const Rules rules{
        rule("com.vendor.editor", kTeam, "Editor"),        rule("com.vendor.Editor", kTeam, "Capital Editor"),
        rule("com.vendor.editor", kTeam, "Editor again"),  rule("com.vendor.editor", "ZZZZZ99999", "Other team"),
        rule("com.apple.mail", std::nullopt, "Mail"),      rule("com.apple.mail", std::nullopt, "Mail again"),
        rule("com.vendor.Editor", kTeam, "Capital again"),
    };
    // Entry 2 repeats 0, entry 6 repeats 1 and entry 5 repeats 4, whatever their names say. Entry
    // 1 stays because case counts in the identifier, and entry 3 because its team differs. The
    // survivors keep their order.
    const Rules expected{rules[0], rules[1], rules[3], rules[4]};
    EXPECT_EQ(AppValidator::validateShape(rules), expected);
    EXPECT_EQ(AppValidator::validate(rules), expected);
    // An empty list is valid and stays empty.
    EXPECT_EQ(AppValidator::validate(Rules{}), Rules{});
    EXPECT_EQ(AppValidator::validateShape(Rules{}), Rules{});
}

TEST(AppValidator, CountsRulesAfterDroppingRepeats) {
    EXPECT_EQ(AppValidator::validate(distinctRules(64)), distinctRules(64));
    EXPECT_EQ(AppValidator::validate(distinctRules(65)), std::unexpected(DaemonError::tooManyApps));

    auto withRepeat = distinctRules(64);
    // The list now has 65 entries but 64 distinct rules, so it passes the limit that 65 distinct
    // rules exceed.
    withRepeat.push_back(withRepeat[10]);
    EXPECT_EQ(AppValidator::validate(withRepeat), distinctRules(64));

    // Shape comes before the count, and the count before ownership.
    auto malformed = distinctRules(70);
    // The bad rule is the last of 70, beyond the limit, so the shape of the whole list must be
    // checked before its length.
    malformed[69].name = "";
    EXPECT_EQ(AppValidator::validate(malformed), std::unexpected(DaemonError::invalidApp));
    auto own = distinctRules(65);
    own[0] = rule("com.example.mirelund.app");
    EXPECT_EQ(AppValidator::validate(own), std::unexpected(DaemonError::tooManyApps));
    // The shape check on its own sets no limit at 64.
    EXPECT_EQ(AppValidator::validateShape(distinctRules(65)), distinctRules(65));
}

TEST(AppValidator, RefusesTheSystemsOwnProgramsInAnyCase) {
    struct Case {
        const char* bundleID;
        bool own;
    };
    // The name has to be followed by a dot or by nothing, as in rule matching, but here case is
    // ignored.
    const Case cases[] = {
        {"com.example.mirelund", true},
        {"com.example.mirelund.app", true},
        {"COM.EXAMPLE.MIRELUND.APP", true},
        {"com.Example.Mirelund.daemon", true},
        {"com.example.mirelund.app.filter", true},
        {"com.example.mirelundextra", false},
        {"com.example.mirelun", false},
        {"org.example.mirelund", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bundleID);
        EXPECT_EQ(AppValidator::isOwn(c.bundleID), c.own);
        // The rule has a team and a good shape, which leaves ownership as the reason for a
        // refusal.
        const Rules one{rule(c.bundleID)};
        EXPECT_EQ(AppValidator::validate(one).has_value(), !c.own);
        // Ownership is not a matter of shape.
        EXPECT_TRUE(AppValidator::validateShape(one));
    }
}

TEST(AppValidator, OnlyBuiltInSystemAppsGoWithoutATeam) {
    for (auto apple : AppValidator::appleApps) {
        SCOPED_TRACE(apple);
        const Rules teamless{rule(std::string(apple), std::nullopt)};
        EXPECT_EQ(AppValidator::validate(teamless), teamless);
    }
    // "com.apple.Mail" differs from a built-in app by one capital, so the exemption needs the
    // exact spelling. Each identifier passes once it has a team, and passes the shape check
    // without one, so the missing team alone causes the refusal.
    for (const char* other :
         {"com.apple.Mail", "com.apple.music", "com.apple.tv", "com.apple.Safari", "com.vendor.editor"}) {
        SCOPED_TRACE(other);
        EXPECT_EQ(AppValidator::validate(Rules{rule(other, std::nullopt)}), std::unexpected(DaemonError::invalidApp));
        EXPECT_TRUE(AppValidator::validate(Rules{rule(other)}));
        EXPECT_TRUE(AppValidator::validateShape(Rules{rule(other, std::nullopt)}));
    }
    // The first failing rule decides, and a later valid one cannot rescue the list.
    EXPECT_EQ(AppValidator::validate(Rules{rule("com.apple.mail", std::nullopt), rule("com.vendor.x", std::nullopt)}),
              std::unexpected(DaemonError::invalidApp));
}

} // namespace
} // namespace mirelund
