/*
 * Follows a verdict on apps from the rules in force to the handling of a network flow. The blocked
 * and watched rules turn a list of apps into block, watch or none, and flow inspection puts that
 * verdict ahead of what the host lists say. Between the two, the lookup index is compared with
 * plain rule-by-rule matching, because both have to give the same answer.
 */
#include "MirelundCore/AppRulesInForce.h"
#include "MirelundCore/FlowInspection.h"

#include <gtest/gtest.h>

namespace mirelund {
namespace {

const AppRule kEditor{.bundleID = "com.vendor.editor", .teamID = "ABCDE12345", .name = "Editor"};
// The team is left out and so is absent, which makes this rule match apps without a team.
const AppRule kMail{.bundleID = "com.apple.mail", .name = "Mail"};
const AppRule kChat{.bundleID = "com.chat", .teamID = "CHAT000001", .name = "Chat"};

// Without a second argument the app has no team, as the Mail rule requires.
ResolvedApp app(std::string signingID, std::optional<std::string> teamID = std::nullopt) {
    return {std::move(signingID), std::move(teamID)};
}

TEST(AppRulesInForce, BlockWinsOverWatchWhateverTheOrder) {
    // Blocked rules come first and watched rules second. Both parameters take the same kind of
    // list, so swapping them would compile and turn the verdicts round.
    const AppRulesInForce rules({kChat}, {kEditor});
    struct Case {
        const char* name;
        std::vector<ResolvedApp> apps;
        AppVerdict verdict;
    };
    // The first case lists the watched app ahead of the blocked one, so a search that stopped at
    // the first match would answer watch. An empty list of apps gives none even though rules are
    // in force.
    const Case cases[] = {
        {"watched first, blocked second",
         {app("com.vendor.editor", "ABCDE12345"), app("com.chat", "CHAT000001")},
         AppVerdict::block},
        {"watched helper", {app("com.vendor.editor.agent", "ABCDE12345")}, AppVerdict::watch},
        {"blocked helper of a helper", {app("com.chat.a.b", "CHAT000001")}, AppVerdict::block},
        {"identifier that only begins alike", {app("com.vendor.editorial", "ABCDE12345")}, AppVerdict::none},
        {"another team", {app("com.chat", "OTHER00001")}, AppVerdict::none},
        {"rule with a team, app without", {app("com.chat")}, AppVerdict::none},
        {"no apps", {}, AppVerdict::none},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(rules.verdict(c.apps), c.verdict);
    }
    EXPECT_EQ(AppRulesInForce({kMail}, {}).verdict(std::vector{app("com.apple.mail", "APPLE00001")}), AppVerdict::none);
    EXPECT_EQ(AppRulesInForce({kMail}, {}).verdict(std::vector{app("com.apple.mail")}), AppVerdict::block);
}

TEST(AppRulesInForce, DefaultActionFollowsWhetherAnyRuleIsInForce) {
    EXPECT_TRUE(AppRulesInForce().isEmpty());
    EXPECT_EQ(AppRulesInForce().defaultAction(), FilterDefaultAction::allow);
    EXPECT_EQ(AppRulesInForce().verdict(std::vector{app("com.chat", "CHAT000001")}), AppVerdict::none);
    // A watch rule alone is enough to leave the allow default, although it blocks nothing.
    EXPECT_EQ(AppRulesInForce({}, {kChat}).defaultAction(), FilterDefaultAction::filterData);
    EXPECT_EQ(AppRulesInForce({kChat}, {}).defaultAction(), FilterDefaultAction::filterData);
}

// The index behind a verdict must match exactly the processes that matching rule by rule matches.
TEST(AppRuleIndex, AgreesWithMatchingRuleByRule) {
    // These rules hold the keys on which a lookup can easily differ from a plain comparison: two
    // identifiers that differ in case, an empty identifier, and an empty team beside an absent
    // one.
    const std::vector<AppRule> rules = {
        kEditor,
        kMail,
        {.bundleID = "com.vendor.Editor", .teamID = "ABCDE12345", .name = "Upper"},
        {.bundleID = "", .teamID = "EMPTY00001", .name = "Empty"},
        {.bundleID = "a.b", .teamID = "", .name = "Blank team"},
    };
    const AppRuleIndex index(rules);
    const std::vector<std::string> signingIDs = {
        "com.vendor.editor",
        "com.vendor.editor.agent",
        "com.vendor.editorial",
        "com.vendor.Editor.x",
        "com.vendor",
        "com.apple.mail",
        "com.apple.mail.",
        "com.apple.mailer",
        ".x",
        "x",
        "a.b",
        "a.b.c",
        "",
        "com.vendor.EDITOR",
    };
    // With 14 identifiers and 5 teams, 70 pairs are compared.
    const std::vector<std::optional<std::string>> teams = {std::nullopt, "ABCDE12345", "EMPTY00001", "", "abcde12345"};
    for (const auto& signingID : signingIDs)
        for (const auto& team : teams) {
            SCOPED_TRACE(signingID + " / " + team.value_or("(none)"));
            // An absent team must stay absent and not become an empty view. The view borrows the
            // characters of an element of teams, which outlives the comparison.
            const std::optional<std::string_view> teamView =
                team ? std::optional<std::string_view>(*team) : std::nullopt;
            // The expectation is computed, not listed, so new rules or identifiers can be added
            // without working out their answers.
            EXPECT_EQ(index.matches(signingID, team), AppRules::matches(rules, signingID, teamView));
        }
}

TEST(FlowInspection, AppVerdictComesFirstThenTheHosts) {
    const std::vector<std::string> watchedNames = {"watched.com"};
    const std::vector<std::string> blockedNames = {"blocked.com"};
    // Both lists are built by the same call. What makes one watched and the other blocked is the
    // position in which it is passed below.
    const auto watched = FlowRules::blocking(watchedNames);
    const auto blocked = FlowRules::blocking(blockedNames);
    using FlowInspection::Data;
    using FlowInspection::NewFlow;
    struct Case {
        const char* name;
        std::optional<std::string_view> host;
        AppVerdict app;
        NewFlow newFlow;
        Data data;
    };
    const Case cases[] = {
        {"blocked app on a plain host", "plain.org", AppVerdict::block, NewFlow::drop, Data::drop},
        {"watched app on a blocked host", "blocked.com", AppVerdict::watch, NewFlow::inspect, Data::pass},
        {"no app rule, watched host", "www.watched.com", AppVerdict::none, NewFlow::inspect, Data::pass},
        {"no app rule, blocked host", "blocked.com", AppVerdict::none, NewFlow::allow, Data::drop},
        {"no app rule, plain host", "plain.org", AppVerdict::none, NewFlow::allow, Data::release},
        {"no app rule, no host", std::nullopt, AppVerdict::none, NewFlow::allow, Data::release},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(FlowInspection::newFlow(c.host, watched, c.app), c.newFlow);
        EXPECT_EQ(FlowInspection::data(c.host, watched, blocked, c.app), c.data);
    }
}

} // namespace
} // namespace mirelund
