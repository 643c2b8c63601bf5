/*
 * Drives two state machines by hand: FilterRuleSync, which decides when to ask for rules and what
 * to keep from each reply, and FilterApplyState, which decides when to apply them. FilterRuleSync
 * returns effects instead of acting, so the tests play the caller: they take the ask number from
 * an effect, then pass it back with a reply or a failure. That number is what separates the
 * current ask from stale ones. No timer runs; retryFired() stands for a delay having passed.
 */
#include "MirelundCore/FilterApplyState.h"
#include "MirelundCore/FilterRuleSync.h"

#include <gtest/gtest.h>

namespace mirelund {
namespace {

using Effect = FilterRuleSync::Effect;
using Answer = FilterRuleSync::Answer;
using State = FilterRuleSet::State;

const Uuid kRuleSession = *Uuid::parse("E621E1F8-C36C-495A-93FC-0C247A3E6E5F");
const AppRule kChatApp{.bundleID = "com.chat", .teamID = "CHAT000001", .name = "Chat"};

FilterRuleSet ruleSet(State state, std::optional<Uuid> session = kRuleSession) {
    return {
        .state = state, .sessionID = session, .domains = {"Example.com", "192.0.2.1", "news.org"}, .apps = {kChatApp}};
}

TEST(FilterRuleSync, AsksAgainForARingThatCameWhileAnAskWasOut) {
    FilterRuleSync sync;
    EXPECT_EQ(sync.start(), Effect::ask(1));
    // Only one ask is out at a time, so this ring is remembered rather than sent. The reply to ask
    // 1 may predate the ring, which is why accepting it leads straight to ask 2.
    EXPECT_EQ(sync.rang(), Effect::none());
    EXPECT_TRUE(sync.hasPendingRing());
    EXPECT_EQ(sync.answered(ruleSet(State::blocking), 1), (Answer{.rulesChanged = true, .next = Effect::ask(2)}));
    EXPECT_EQ(sync.hosts(), (std::vector<std::string>{"example.com", "news.org"}));
    EXPECT_EQ(sync.apps(), std::vector{kChatApp});
    EXPECT_EQ(sync.sessionID(), kRuleSession);
    EXPECT_EQ(sync.ruleCount(), 3);

    // Equal rules count as unchanged, so nothing needs applying, but the reply still calls for the
    // last report to be stated again.
    const auto same = sync.answered(ruleSet(State::blocking), 2);
    EXPECT_EQ(same, (Answer{.rulesChanged = false, .next = Effect::none()}));
    EXPECT_TRUE(same.restatesReport());
    EXPECT_EQ(sync.rang(), Effect::ask(3));
}

TEST(FilterRuleSync, IgnoresRepliesAndFailuresOfAsksNoLongerCurrent) {
    FilterRuleSync sync;
    EXPECT_EQ(sync.start(), Effect::ask(1));
    // A second start replaces ask 1 with ask 2, so a late reply or failure for 1 must change
    // neither the rules nor the current ask.
    EXPECT_EQ(sync.start(), Effect::ask(2));
    const auto stale = sync.answered(ruleSet(State::blocking), 1);
    EXPECT_EQ(stale, (Answer{.wasAccepted = false}));
    EXPECT_FALSE(stale.restatesReport());
    EXPECT_EQ(sync.failed(1), Effect::none());
    EXPECT_TRUE(sync.hosts().empty());
    EXPECT_EQ(sync.currentAsk(), 2);

    // Stopping makes even the latest ask stale and silences rings and retries until the next
    // start. Numbering goes on at 3, so a reply to ask 2 arriving after the restart could not be
    // mistaken for a current one.
    sync.stop();
    EXPECT_EQ(sync.answered(ruleSet(State::blocking), 2), (Answer{.wasAccepted = false}));
    EXPECT_EQ(sync.rang(), Effect::none());
    EXPECT_EQ(sync.failed(2), Effect::none());
    EXPECT_EQ(sync.retryFired(), Effect::none());
    EXPECT_EQ(sync.start(), Effect::ask(3)); // numbers never repeat
}

TEST(FilterRuleSync, SpacesRetriesAndResetsOnAnAcceptedReply) {
    FilterRuleSync sync;
    auto effect = sync.start();
    // The delay doubles from 2 s up to 32 s and is then capped at 60 instead of reaching 64.
    for (double delay : {2.0, 4.0, 8.0, 16.0, 32.0, 60.0, 60.0}) {
        SCOPED_TRACE(delay);
        EXPECT_EQ(sync.failed(effect.askID), Effect::retry(delay));
        // No ask is current while a retry is pending; retryFired() issues the next one under a new
        // number.
        EXPECT_EQ(sync.currentAsk(), std::nullopt);
        effect = sync.retryFired();
        ASSERT_EQ(effect.kind, Effect::Kind::ask);
    }
    EXPECT_EQ(sync.retryFired(), Effect::none()); // an ask is out
    EXPECT_TRUE(sync.answered(ruleSet(State::idle, std::nullopt), effect.askID).wasAccepted);
    EXPECT_EQ(sync.consecutiveFailures(), 0);
    EXPECT_EQ(sync.retryFired(), Effect::none()); // no failure counted

    const auto ask = sync.rang();
    // The accepted reply cleared the failure count, so the delay starts over at 2 s instead of
    // staying at 60.
    EXPECT_EQ(sync.failed(ask.askID), Effect::retry(2));
}

TEST(FilterRuleSync, KeepsThePreviousRulesForUnknownStatesAndSchemas) {
    FilterRuleSet newer = ruleSet(State::idle, std::nullopt);
    newer.schemaVersion = 2;
    struct Case {
        const char* name;
        FilterRuleSet rules;
        FilterRuleSync::KeptReason reason;
    };
    const Case cases[] = {
        {"daemon unsure", ruleSet(State::unknown, std::nullopt), FilterRuleSync::KeptReason::daemonUnsure},
        {"newer schema", newer, FilterRuleSync::KeptReason::unsupportedSchema},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FilterRuleSync sync;
        auto ask = sync.start();
        (void)sync.answered(ruleSet(State::blocking), ask.askID);
        // A copy taken while the rules are in place, to compare with after the reply that must not
        // alter them.
        const auto before = sync;
        // One failure and one ring are set up first, to show that a reply whose rules are not used
        // still resets the failure count and releases the pending ring as the next ask.
        ask = sync.rang();
        EXPECT_EQ(sync.failed(ask.askID), Effect::retry(2));
        ask = sync.retryFired();
        EXPECT_EQ(sync.rang(), Effect::none());
        const auto answer = sync.answered(c.rules, ask.askID);
        EXPECT_EQ(answer, (Answer{.kept = c.reason, .next = Effect::ask(ask.askID + 1)}));
        EXPECT_FALSE(answer.restatesReport());
        EXPECT_EQ(sync.consecutiveFailures(), 0);
        EXPECT_EQ(sync.hosts(), before.hosts());
        EXPECT_EQ(sync.apps(), before.apps());
        EXPECT_EQ(sync.sessionID(), before.sessionID());
    }
    EXPECT_EQ(caseName(FilterRuleSync::KeptReason::daemonUnsure), "daemonUnsure");
}

TEST(FilterRuleSync, IdleRuleSetsWatchDuringABreakAndClearOtherwise) {
    FilterRuleSync sync;
    auto ask = sync.start();
    EXPECT_TRUE(sync.answered(ruleSet(State::blocking), ask.askID).rulesChanged);

    // An idle set that names a session means a break: the hosts and apps move from the enforced
    // lists to the watch lists, the session ID is cleared and the rule count drops to 0.
    ask = sync.rang();
    EXPECT_TRUE(sync.answered(ruleSet(State::idle), ask.askID).rulesChanged);
    EXPECT_TRUE(sync.hosts().empty());
    EXPECT_TRUE(sync.apps().empty());
    EXPECT_EQ(sync.sessionID(), std::nullopt);
    EXPECT_EQ(sync.watchHosts(), (std::vector<std::string>{"example.com", "news.org"}));
    EXPECT_EQ(sync.watchApps(), std::vector{kChatApp});
    EXPECT_EQ(sync.ruleCount(), 0);

    // Idle without a session ends watching too, even though this set still lists domains and apps.
    ask = sync.rang();
    EXPECT_TRUE(sync.answered(ruleSet(State::idle, std::nullopt), ask.askID).rulesChanged);
    EXPECT_TRUE(sync.watchHosts().empty());
    EXPECT_TRUE(sync.watchApps().empty());

    ask = sync.rang();
    // Neither domain is a usable host name, so the hosts stay empty and the app alone makes the
    // count 1.
    const FilterRuleSet onlyBadNames{
        .state = State::blocking, .sessionID = kRuleSession, .domains = {"10.0.0.1", "a..b"}, .apps = {kChatApp}};
    EXPECT_TRUE(sync.answered(onlyBadNames, ask.askID).rulesChanged);
    EXPECT_TRUE(sync.hosts().empty());
    EXPECT_EQ(sync.ruleCount(), 1);
}

TEST(FilterApplyState, CoalescesChangesIntoOneFurtherApplication) {
    FilterApplyState state;
    state.start();
    // Starting already begins an application, so a change now returns false: the caller must not
    // begin another. However many changes arrive meanwhile, one further application covers them.
    EXPECT_FALSE(state.configurationChanged());
    EXPECT_FALSE(state.configurationChanged());
    EXPECT_EQ(state.applyFinished(), FilterApplyState::Next::applyAgain);
    EXPECT_TRUE(state.isApplying());
    EXPECT_EQ(state.applyFinished(), FilterApplyState::Next::idle);
    EXPECT_FALSE(state.isApplying());
    // When idle, a change returns true and marks an application as under way, which the stop below
    // then interrupts.
    EXPECT_TRUE(state.configurationChanged());

    state.stop();
    EXPECT_EQ(state.applyFinished(), FilterApplyState::Next::stopped);
    // An application that finishes after a stop does not count as in force, whereas one followed
    // by another does until the next replaces it.
    EXPECT_FALSE(isInForce(FilterApplyState::Next::stopped));
    EXPECT_TRUE(isInForce(FilterApplyState::Next::applyAgain));
    EXPECT_FALSE(state.configurationChanged());
    EXPECT_FALSE(state.isApplying());
    state.start();
    EXPECT_FALSE(state.isStopped());
}

} // namespace
} // namespace mirelund
