/*
 * Feeds flows through a started provider and checks the verdict for each, the log and the count of
 * sources that could not be named. Rules arrive through deliver, and a flow's host and process
 * tokens are then matched against them: blocked ones are dropped, those watched during a break are
 * let through in portions, and the rest are allowed. Watched flows are remembered by identifier,
 * so a test must send the same flow again to see what a change of rules does to it. The last tests
 * take LiveFlowIdentity alone, which remembers the answer for each process.
 */
#include "FilterServiceTests/ProviderHarness.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace mirelund::filter::testing {
namespace {

using platform::DataVerdict;
using platform::FilterFlow;
using platform::NewFlowVerdict;
using Direction = platform::InProcessNetFilter::Direction;
using Rules = FilterRulesClient::Rules;

// The figure a watched flow's verdicts must carry: for both directions in filterData, and as the
// second value of each pass. The provider has to use the same number.
constexpr std::size_t kPeek = 131072;

// Only the first identifier byte is set, so flows are distinct for numbers 0 to 255. Tokens that
// are not given stay unset in the flow, which differs from a token that names no known app.
[[nodiscard]] FilterFlow flowOf(unsigned char number, std::optional<std::string> host,
                                std::optional<platform::ProcessToken> app = std::nullopt,
                                std::optional<platform::ProcessToken> process = std::nullopt) {
    FilterFlow flow;
    flow.identifier[0] = number;
    flow.remoteHostname = std::move(host);
    const auto bytes = [](const platform::ProcessToken& token) {
        const auto raw = token.bytes();
        return std::vector<std::byte>(raw.begin(), raw.end());
    };
    if (app) flow.sourceAppAuditToken = bytes(*app);
    if (process) flow.sourceProcessAuditToken = bytes(*process);
    return flow;
}

// Starts the provider at once, so tests begin with no rules delivered. chat and teamChat share an
// identifier and differ only in the team, while stranger is a process the identity map knows
// nothing about.
struct FlowHarness : ProviderHarness {
    FlowHarness() {
        apps.set(100, 1, {"org.example.chat", std::nullopt});
        apps.set(101, 1, {"org.example.chat.helper", std::nullopt});
        apps.set(102, 1, {"org.example.chat", "Q1W2E3R4T5"});
        // EXPECT and not ASSERT, since a fatal assertion returns from its function and cannot be
        // used in a constructor.
        EXPECT_EQ(platform.start(*provider), std::nullopt);
    }
    const platform::ProcessToken chat = platform::testing::MappedAppIdentity::token(100, 1);
    const platform::ProcessToken helper = platform::testing::MappedAppIdentity::token(101, 1);
    const platform::ProcessToken teamChat = platform::testing::MappedAppIdentity::token(102, 1);
    const platform::ProcessToken stranger = platform::testing::MappedAppIdentity::token(999, 1);
};

TEST(FlowVerdicts, WithoutRulesAllowsEveryFlowAndResolvesNothing) {
    FlowHarness h;
    EXPECT_EQ(h.platform.newFlow(*h.provider, flowOf(1, "example.com", h.chat)), NewFlowVerdict::allow());
    // With no app rules there is nothing to compare a process with, so the costly look-up is
    // skipped although the flow has a token.
    EXPECT_EQ(h.apps.lookUps(), 0);
}

TEST(FlowVerdicts, DropsTheFlowsOfABlockedAppByIdentifierAndTeam) {
    FlowHarness h;
    // Rules are given by position: blocked hosts, session, watched hosts, blocked apps, watched
    // apps. This rule has no team, so it covers chat and helper, whose identifier continues after
    // a dot, but not teamChat.
    h.deliver({{}, Uuid::random(), {}, {{.bundleID = "org.example.chat", .name = "Chat"}}, {}});
    const struct {
        const char* name;
        FilterFlow flow;
        NewFlowVerdict verdict;
    } cases[] = {
        {"the app", flowOf(1, std::nullopt, h.chat), NewFlowVerdict::drop()},
        {"an identifier under the app's", flowOf(2, std::nullopt, h.helper), NewFlowVerdict::drop()},
        {"the process token alone", flowOf(3, std::nullopt, std::nullopt, h.chat), NewFlowVerdict::drop()},
        {"the same app signed by a team", flowOf(4, "example.com", h.teamChat), NewFlowVerdict::allow()},
        {"an unknown process", flowOf(5, "example.com", h.stranger), NewFlowVerdict::allow()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(h.platform.newFlow(*h.provider, c.flow), c.verdict);
    }
    EXPECT_EQ(h.log->messages(platform::LogLevel::notice).back(), "app rule: dropped a flow");
    // Only the stranger counts. teamChat was allowed too, but it could be named.
    EXPECT_EQ(h.provider->unresolvedCount(), 1);
}

TEST(FlowVerdicts, CountsEachSourceThatCannotBeNamedButNotOneThatRunsNoApp) {
    FlowHarness h;
    h.deliver({{}, Uuid::random(), {}, {{.bundleID = "org.example.chat", .name = "Chat"}}, {}});
    const auto gone = platform::testing::MappedAppIdentity::token(998, 1);
    // Marks the stranger as running without an app. The gone process is not marked, and that alone
    // tells the two apart.
    h.runningWithoutApp.insert(h.stranger.pid());
    struct Case {
        const char* name;
        FilterFlow flow;
        std::int64_t counted;
    };
    auto malformed = flowOf(1, "example.com", gone);
    // One byte short of the 32 a token has, so it cannot be read at all.
    malformed.sourceProcessAuditToken = std::vector<std::byte>(31);
    const Case cases[] = {
        // A command-line client: read, and no installed app's.
        {"a process that runs no app", flowOf(2, "example.com", h.stranger, h.stranger), 0},
        {"a process gone before it was read, given twice", flowOf(3, "example.com", gone, gone), 1},
        {"a gone process and a malformed token", malformed, 2},
        {"an app and a gone process", flowOf(4, "example.com", h.teamChat, gone), 1},
    };
    // The count grows per flow and per distinct source: a token given twice in one flow adds 1,
    // but the same gone process adds again with the next flow. The rows give 0 + 1 + 2 + 1 = 4.
    std::int64_t total = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(h.platform.newFlow(*h.provider, c.flow), NewFlowVerdict::allow());
        total += c.counted;
        EXPECT_EQ(h.provider->unresolvedCount(), total);
    }
    // It reaches the daemon in the next report; a stop leaves it as it was.
    h.deliver({{}, Uuid::random(), {}, {{.bundleID = "org.example.other", .name = "Other"}}, {}});
    EXPECT_EQ(h.client().reports().back().unresolvedApps, total);
    h.platform.stop(*h.provider, platform::FilterStopReason::none);
    EXPECT_EQ(h.provider->unresolvedCount(), total);
}

// During a break the session's hosts and apps are only watched; when it ends they are blocked, and the next
// data of a flow opened during the break is dropped.
TEST(FlowVerdicts, CutsTheWatchedFlowsOfABreakAtTheirFirstDataAfterIt) {
    FlowHarness h;
    const auto session = Uuid::random();
    const AppRule chat{.bundleID = "org.example.chat", .name = "Chat"};
    h.deliver({{}, std::nullopt, {"example.com"}, {}, {chat}});
    const auto site = flowOf(1, "www.example.com");
    const auto app = flowOf(2, "elsewhere.org", h.chat);
    const auto other = flowOf(3, "elsewhere.org");
    EXPECT_EQ(h.platform.newFlow(*h.provider, site), NewFlowVerdict::filterData(kPeek, kPeek));
    EXPECT_EQ(h.platform.newFlow(*h.provider, app), NewFlowVerdict::filterData(kPeek, kPeek));
    EXPECT_EQ(h.platform.newFlow(*h.provider, other), NewFlowVerdict::allow());
    // Lets through the 500 bytes just seen and asks to see the next portion, so the flow stays
    // under watch and can still be cut later.
    EXPECT_EQ(h.platform.data(*h.provider, site, Direction::outbound, 500), DataVerdict::pass(500, kPeek));
    EXPECT_EQ(h.platform.data(*h.provider, app, Direction::inbound, 70), DataVerdict::pass(70, kPeek));

    h.deliver({{"example.com"}, session, {}, {chat}, {}});
    EXPECT_EQ(h.platform.data(*h.provider, site, Direction::inbound, 10), DataVerdict::drop());
    EXPECT_EQ(h.platform.data(*h.provider, app, Direction::outbound, 10), DataVerdict::drop());
    EXPECT_EQ(h.log->messages(platform::LogLevel::notice).back(), "break cut: dropped a flow");
}

TEST(FlowVerdicts, ReleasesWatchedFlowsWhenTheSessionEndsOrADirectionCompletes) {
    FlowHarness h;
    const AppRule chat{.bundleID = "org.example.chat", .name = "Chat"};
    h.deliver({{}, std::nullopt, {"example.com"}, {}, {chat}});
    const auto site = flowOf(1, "example.com");
    const auto app = flowOf(2, std::nullopt, h.chat);
    (void)h.platform.newFlow(*h.provider, site);
    (void)h.platform.newFlow(*h.provider, app);
    // One finished direction is enough to release the whole flow. Were it still watched, the
    // outbound byte that follows would get pass(1, kPeek) and not allow.
    EXPECT_EQ(h.platform.dataComplete(*h.provider, app, Direction::inbound), DataVerdict::allow());
    // Forgotten: its next data is judged by host alone, and it has none.
    EXPECT_EQ(h.platform.data(*h.provider, app, Direction::outbound, 1), DataVerdict::allow());

    // Empty rules: no session and no break, so nothing is left to watch for.
    h.deliver({});
    EXPECT_EQ(h.platform.data(*h.provider, site, Direction::inbound, 1), DataVerdict::allow());
}

TEST(FlowVerdicts, GivesEveryFlowFromManyThreadsAVerdictAndResolvesEachProcessOnce) {
    FlowHarness h;
    h.deliver({{}, Uuid::random(), {}, {{.bundleID = "org.example.chat", .name = "Chat"}}, {}});
    std::vector<FilterFlow> flows;
    // Odd numbers are chat and even ones the stranger, which gives 400 drops. The identifier is
    // one byte, so it repeats after 256 flows; verdicts for new flows must not depend on it.
    for (int i = 0; i < 800; ++i)
        flows.push_back(flowOf(static_cast<unsigned char>(i), "example.com", i % 2 ? h.chat : h.stranger));
    h.platform.feedNewFlows(*h.provider, flows, 8);
    const auto verdicts = h.platform.verdicts();
    ASSERT_EQ(verdicts.size(), 800u);
    const auto drops = std::ranges::count_if(
        verdicts, [](const auto& v) { return std::get<NewFlowVerdict>(v.verdict) == NewFlowVerdict::drop(); });
    EXPECT_EQ(drops, 400);
    // Two processes; threads racing on a new one may each read it once.
    EXPECT_LE(h.apps.lookUps(), 16);
}

TEST(LiveFlowIdentity, RemembersAnswersPerProcessAndForgetsTheOldestFirst) {
    platform::testing::MappedAppIdentity apps;
    apps.set(1, 7, {"org.example.chat", std::nullopt});
    LiveFlowIdentity identity(apps);
    const auto first = platform::testing::MappedAppIdentity::token(1, 7).bytes();
    EXPECT_EQ(identity.resolve(first), AppIdentityAnswer::known({"org.example.chat", std::nullopt}));
    EXPECT_EQ(identity.resolve(first), AppIdentityAnswer::known({"org.example.chat", std::nullopt}));
    EXPECT_EQ(apps.lookUps(), 1);

    // Another generation of the same pid is another process.
    EXPECT_EQ(identity.resolve(platform::testing::MappedAppIdentity::token(1, 8).bytes()), AppIdentityAnswer::never());
    EXPECT_EQ(apps.lookUps(), 2);

    // The sizes on either side of 32. Both are refused before any look-up, so the count stays at
    // 2.
    for (const std::size_t size : {31u, 33u}) {
        EXPECT_EQ(identity.resolve(std::vector<std::byte>(size)), AppIdentityAnswer::never());
    }
    EXPECT_EQ(apps.lookUps(), 2);

    // Pids 2 to 512 are 511 new processes. With the two generations of pid 1 that makes 513, one
    // more than is remembered, so the oldest answer goes. Unknown processes take up a place as
    // well.
    for (pid_t pid = 2; pid < 2 + 511; ++pid)
        (void)identity.resolve(platform::testing::MappedAppIdentity::token(pid, 1).bytes());
    EXPECT_EQ(apps.lookUps(), 513);
    (void)identity.resolve(first);
    EXPECT_EQ(apps.lookUps(), 514) << "the 513th process made the first one forgotten";
}

TEST(LiveFlowIdentity, NamesAProcessAgainOnceTheInstalledAppsChanged) {
    platform::testing::MappedAppIdentity apps;
    LiveFlowIdentity identity(apps);
    const auto token = platform::testing::MappedAppIdentity::token(1, 7).bytes();
    EXPECT_EQ(identity.resolve(token), AppIdentityAnswer::never());
    EXPECT_TRUE(identity.remembers(token));
    // Its app is installed after the process was first seen.
    apps.set(1, 7, {"org.example.chat", std::nullopt});
    // That the process has no app is remembered like any other answer, so without this call it
    // would stay unnamed after the install.
    identity.forgetAll();
    EXPECT_FALSE(identity.remembers(token));
    EXPECT_EQ(identity.resolve(token), AppIdentityAnswer::known({"org.example.chat", std::nullopt}));
}

} // namespace
} // namespace mirelund::filter::testing
