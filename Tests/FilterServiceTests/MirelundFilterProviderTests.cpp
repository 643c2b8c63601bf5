/*
 * Drives the provider through a platform that runs in the process, and checks the settings it
 * applies, the reports it sends to the daemon and its log. Rules from the client become settings,
 * the platform accepts or refuses them, and the outcome becomes a report. Most tests start the
 * provider first, since start makes the first apply and starts the rules client. Applies can be
 * made to fail in advance or be held open, which lets a test place a change or a stop in the
 * middle of one.
 */
#include "FilterServiceTests/ProviderHarness.h"

#include "MirelundCore/Coding/Json.h"

#include <gtest/gtest.h>

#include <thread>

namespace mirelund::filter::testing {
namespace {

using platform::FilterAction;
using platform::FilterRule;
using platform::FilterSettings;
using platform::HostEndpoint;
using platform::NetworkEndpoint;
using Rules = FilterRulesClient::Rules;

// The rule expected when there are no hosts to list. It allows its one address, so it blocks
// nothing.
const FilterRule kPlaceholder{NetworkEndpoint{"192.0.2.1", 9, 32}, FilterAction::allow};

[[nodiscard]] AppRule app(std::string bundleID, std::optional<std::string> team = std::nullopt) {
    return {.bundleID = std::move(bundleID), .teamID = std::move(team), .name = "App"};
}

// Fills in the version the harness gives its provider, so that a whole report can be compared at
// once, including an absent detail.
[[nodiscard]] FilterReport report(FilterReport::Outcome outcome, std::optional<Uuid> session, std::int64_t ruleCount,
                                  std::optional<std::string> detail = std::nullopt, std::int64_t unresolved = 0) {
    return FilterReport::capable(outcome, session, ruleCount, "1.0.0/1", std::move(detail), unresolved);
}

TEST(MirelundFilterProvider, StartsOnThePlaceholderAloneAndReportsAnIdleApply) {
    ProviderHarness harness;
    EXPECT_EQ(harness.platform.start(*harness.provider), std::nullopt);
    EXPECT_EQ(harness.platform.appliedSettings(), std::vector<FilterSettings>({{{kPlaceholder}, FilterAction::allow}}));
    EXPECT_TRUE(harness.client().started);
    EXPECT_EQ(harness.client().reports(), std::vector{report(FilterReport::Outcome::applied, std::nullopt, 0)});
    // Compares the exact text, so the order of the keys counts too. An absent session and detail
    // are left out and not written as null.
    const auto json = encodeJsonText(harness.client().reports().front());
    EXPECT_EQ(json, R"({"schemaVersion":1,"outcome":"applied","ruleCount":0,"filterVersion":"1.0.0/1",)"
                    R"("supportsApps":true,"unresolvedApps":0})");
}

TEST(MirelundFilterProvider, TurnsEachKindOfRulesIntoSettingsAndAReport) {
    const auto session = Uuid::random();
    // The default action is filterData as soon as an app is blocked or watched, because apps can
    // only be judged flow by flow; with hosts alone it is allow. The rule count adds blocked hosts
    // and blocked apps, 2 + 1 = 3 in the first row, and leaves watched ones out.
    const struct {
        const char* name;
        Rules rules;
        FilterSettings settings;
        FilterReport report;
    } cases[] = {
        {"sites and apps blocked",
         {{"example.com", "news.example.org"}, session, {}, {app("org.example.chat")}, {}},
         {{{HostEndpoint{"example.com", 0}, FilterAction::drop},
           {HostEndpoint{"news.example.org", 0}, FilterAction::drop}},
          FilterAction::filterData},
         report(FilterReport::Outcome::applied, session, 3)},
        {"apps alone",
         {{}, session, {}, {app("org.example.chat")}, {}},
         {{kPlaceholder}, FilterAction::filterData},
         report(FilterReport::Outcome::applied, session, 1)},
        {"a break: watched, not counted",
         {{}, std::nullopt, {"example.com"}, {}, {app("org.example.chat")}},
         {{{HostEndpoint{"example.com", 0}, FilterAction::filterData}}, FilterAction::filterData},
         report(FilterReport::Outcome::applied, std::nullopt, 0)},
        {"watched hosts give way to blocked ones",
         {{"example.com"}, session, {"example.org"}, {}, {}},
         {{{HostEndpoint{"example.com", 0}, FilterAction::drop}}, FilterAction::allow},
         report(FilterReport::Outcome::applied, session, 1)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new harness per row, so the settings in force and the last report can only come from
        // that row's rules.
        ProviderHarness harness;
        ASSERT_EQ(harness.platform.start(*harness.provider), std::nullopt);
        harness.deliver(c.rules);
        EXPECT_EQ(harness.platform.settingsInForce(), c.settings);
        EXPECT_EQ(harness.client().reports().back(), c.report);
    }
}

TEST(MirelundFilterProvider, DropsHostsBeyondTheLimitWithALog) {
    ProviderHarness harness;
    ASSERT_EQ(harness.platform.start(*harness.provider), std::nullopt);
    Rules rules{.sessionID = Uuid::random(), .apps = {app("org.example.chat")}};
    // The hosts run from site0 to site1000, so the first 1000 end with site999.
    for (int i = 0; i < 1001; ++i) rules.hosts.push_back("site" + std::to_string(i) + ".com");
    harness.deliver(rules);
    const auto settings = harness.platform.settingsInForce().value();
    ASSERT_EQ(settings.rules.size(), 1000u);
    EXPECT_EQ(settings.rules.back(), (FilterRule{HostEndpoint{"site999.com", 0}, FilterAction::drop}));
    // 1000 hosts in force plus one app. It equals the 1001 in the log by chance: that figure is
    // the hosts before the cut.
    EXPECT_EQ(harness.client().reports().back().ruleCount, 1001);
    EXPECT_EQ(harness.log->messages(platform::LogLevel::error),
              std::vector<std::string>{"1001 rules exceed the limit of 1000; the last ones are dropped"});
}

TEST(MirelundFilterProvider, FoldsChangesDuringAnApplyIntoOneMoreWithOneReport) {
    ProviderHarness harness;
    ASSERT_EQ(harness.platform.start(*harness.provider), std::nullopt);
    // Set after the start, so the first apply is already complete and only the later ones wait for
    // completeHeld.
    harness.platform.setTiming(platform::InProcessNetFilter::Timing::held);
    const auto session = Uuid::random();
    harness.deliver({{"a.com"}, session, {}, {}, {}});
    harness.deliver({{"b.com"}, session, {}, {}, {}});
    harness.deliver({{"c.com"}, session, {}, {}, {}});
    // Only the apply for a.com is under way. b.com waited behind it and was replaced by c.com
    // before it reached the platform.
    EXPECT_EQ(harness.platform.heldCount(), 1u);
    ASSERT_TRUE(harness.platform.completeHeld());
    // Finishing the first apply sent off the one for c.com, which this call completes. After it
    // nothing is left to hold.
    ASSERT_TRUE(harness.platform.completeHeld());
    EXPECT_FALSE(harness.platform.completeHeld());
    const auto applied = harness.platform.appliedSettings();
    ASSERT_EQ(applied.size(), 3u); // the start's, the first change's, and one for the rest
    EXPECT_EQ(applied.back().rules, std::vector<FilterRule>({{HostEndpoint{"c.com", 0}, FilterAction::drop}}));
    // The apply for a.com gets no report, since newer rules were already waiting when it finished.
    // Its session reaches the daemon with the result for c.com.
    EXPECT_EQ(harness.client().reports(), std::vector({report(FilterReport::Outcome::applied, std::nullopt, 0),
                                                       report(FilterReport::Outcome::applied, session, 1)}));
}

TEST(MirelundFilterProvider, FallsBackToNoRulesWhenTheFirstApplyIsRefused) {
    ProviderHarness harness;
    // Only one refusal is queued, so the start's own settings fail and the fallback that follows
    // goes through.
    harness.platform.failNextApplies({{"settings refused"}});
    EXPECT_EQ(harness.platform.start(*harness.provider), std::nullopt);
    // Flows still reach the provider, which allows them while it has no rules. The start therefore
    // succeeds, yet the report names the refusal and not the fallback.
    EXPECT_EQ(harness.platform.settingsInForce(), (FilterSettings{{}, FilterAction::filterData}));
    EXPECT_EQ(harness.client().reports(),
              std::vector{report(FilterReport::Outcome::applyFailed, std::nullopt, 0, "settings refused")});
    EXPECT_EQ(harness.log->messages(platform::LogLevel::fault),
              std::vector<std::string>{"rules refused with nothing in force: settings refused. Falling back to no "
                                       "rules, because a filter that cannot start takes the Mac offline"});

    // Settings are in force now, so a later refusal is only logged and reported.
    harness.platform.failNextApplies({{"again"}});
    const auto session = Uuid::random();
    harness.deliver({{"a.com"}, session, {}, {app("org.example.chat")}, {}});
    EXPECT_EQ(harness.log->messages(platform::LogLevel::error), std::vector<std::string>{"rules not applied: again"});
    // The report carries the session and count of the refused rules: one host and one app make 2.
    EXPECT_EQ(harness.client().reports().back(), report(FilterReport::Outcome::applyFailed, session, 2, "again"));
}

TEST(MirelundFilterProvider, FailsToStartWhenTheFallbackIsRefusedToo) {
    ProviderHarness harness;
    // Used up in order: the first refuses the start's settings, the second the fallback.
    harness.platform.failNextApplies({{"first"}, {"fallback"}});
    // The platform is told the fallback's error, while the daemon's only report carries the first
    // one. The client can send that report without having been started.
    EXPECT_EQ(harness.platform.start(*harness.provider), platform::FilterError{"fallback"});
    EXPECT_FALSE(harness.client().started);
    EXPECT_EQ(harness.log->messages(platform::LogLevel::fault).back(), "filter did not start: fallback");
    EXPECT_EQ(harness.client().reports(),
              std::vector{report(FilterReport::Outcome::applyFailed, std::nullopt, 0, "first")});
}

TEST(MirelundFilterProvider, ShortensALongDescriptionSoTheDaemonTakesTheReport) {
    ProviderHarness harness;
    // Two-byte characters and quotes, so the cut must fall between characters and count escapes.
    std::string description;
    while (description.size() < 10'000) description += "é\"";
    harness.platform.failNextApplies({{description}});
    ASSERT_EQ(harness.platform.start(*harness.provider), std::nullopt);
    const auto sent = harness.client().reports().at(0);
    const auto json = encodeJsonText(sent);
    EXPECT_LE(json.size(), FilterReport::maxEncodedSize);
    // A lower bound as well, so a cut that throws away far more than it must also fails. The 8
    // bytes leave room for a last character that no longer fits.
    EXPECT_GT(json.size(), FilterReport::maxEncodedSize - 8);
    ASSERT_TRUE(sent.detail);
    // The detail is a plain beginning of the description, with no mark added where it was cut.
    EXPECT_TRUE(description.starts_with(*sent.detail));
    EXPECT_TRUE(decodeJsonText<FilterReport>(json).has_value());

    // The unchanged-rules path restates that same, fitting, report.
    harness.client().callbacks.onUnchanged();
    EXPECT_EQ(harness.client().reports().back(), sent);
}

TEST(MirelundFilterProvider, AfterAStopSendsNoReportAndKeepsItsRules) {
    ProviderHarness harness;
    ASSERT_EQ(harness.platform.start(*harness.provider), std::nullopt);
    harness.deliver({{"example.com"}, Uuid::random(), {}, {}, {}});
    // Keeps the apply for example.org open, so that the stop comes before its completion.
    harness.platform.setTiming(platform::InProcessNetFilter::Timing::held);
    auto& client = harness.client();
    client.callbacks.onChange({{"example.org"}, Uuid::random(), {}, {}, {}});
    const auto reportsBefore = client.reports().size();
    harness.platform.stop(*harness.provider, platform::FilterStopReason::userInitiated);
    EXPECT_TRUE(client.stopped);
    // The late completion must find the provider stopped and send nothing.
    ASSERT_TRUE(harness.platform.completeHeld());
    EXPECT_EQ(client.reports().size(), reportsBefore);
    // A change while stopped applies nothing.
    client.callbacks.onChange({{"example.net"}, Uuid::random(), {}, {}, {}});
    // Applies are still being held, so one started by this change would show up here.
    EXPECT_EQ(harness.platform.heldCount(), 0u);
    // The reason is logged as its number, which is 1 for userInitiated.
    EXPECT_EQ(harness.log->messages(platform::LogLevel::notice).back(), "filter stopped, reason 1");
}

// Reports are sent from apply completions and the client's queue while the platform starts and stops the
// provider: the client it reaches must never be read while it is being replaced.
TEST(MirelundFilterProvider, ReachesItsRulesClientSafelyWhileStartsAndStopsReplaceIt) {
    ProviderHarness harness;
    ASSERT_EQ(harness.platform.start(*harness.provider), std::nullopt);
    // A copy taken from the first client. The threads go on calling it after the restarts have
    // replaced that client, so it must find the current one at each call.
    auto onUnchanged = harness.client().callbacks.onUnchanged;
    std::atomic<bool> done = false;
    // Declared after the flag, the callback and the harness, so the threads are joined before
    // anything they use is destroyed.
    std::vector<std::jthread> senders;
    for (int t = 0; t < 4; ++t) {
        senders.emplace_back([&] {
            while (!done) onUnchanged();
        });
    }
    for (int i = 0; i < 200; ++i) {
        harness.platform.stop(*harness.provider, platform::FilterStopReason::none);
        ASSERT_EQ(harness.platform.start(*harness.provider), std::nullopt);
    }
    // Ends the loops, so that the threads can be joined when senders goes out of scope.
    done = true;
}

} // namespace
} // namespace mirelund::filter::testing
