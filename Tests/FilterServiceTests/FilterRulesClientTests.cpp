/*
 * Runs a FilterRulesClient on a manual clock, between a fake daemon and a fake doorbell, and
 * checks when it asks for rules, what it hands on and what it logs or reports. Asks collect in the
 * fake daemon until a test answers the oldest one, and the client's results collect in the
 * harness. The client's work is queued, so a test advances the clock, if only by 0s, before it
 * looks at the outcome. A ring needs a client that has started listening.
 */
#include "FilterService/FilterRulesClient.h"

#include "MirelundCore/Coding/Json.h"
#include "MirelundCore/FilterRuleSet.h"
#include "Platform/Testing/CaptureLogSink.h"
#include "Platform/Testing/ManualClock.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <deque>

namespace mirelund::filter::testing {
namespace {

using namespace std::chrono_literals;
using Rules = FilterRulesClient::Rules;

// The daemon's side: asks wait for the test to answer them, or fail at once while the daemon is down.
struct FakeDaemon {
    // Connections keep no state of their own: asks and reports go to the shared daemon, so they
    // outlast a connection the client replaces. The daemon has to outlive them.
    struct Connection final : RulesConnection {
        explicit Connection(FakeDaemon& answering) : daemon(answering) {}
        void currentRules(RulesReply reply) override {
            // Replies before currentRules returns, so the client must cope with an answer that
            // arrives inside its own call.
            if (daemon.down) return reply(std::unexpected(std::string("Connection refused")));
            daemon.asks.push_back(std::move(reply));
        }
        void report(std::string data, std::move_only_function<void(std::string)>) override {
            // value() throws on text that does not decode, so a malformed report fails the test.
            // The callback passed along is never called.
            daemon.reports.push_back(decodeJsonText<FilterReport>(data).value());
        }
        void invalidate() override {}
        FakeDaemon& daemon;
    };

    [[nodiscard]] OpenRulesConnection opener() {
        return [this](RulesConnection::Events) { return std::make_unique<Connection>(*this); };
    }
    // Answers the oldest ask still waiting.
    void answer(const FilterRuleSet& rules) {
        // The reply leaves the queue before it is called, so an ask made while it runs cannot be
        // confused with the one being answered. There must be an ask waiting, as front() on an
        // empty deque is undefined.
        auto reply = std::move(asks.front());
        asks.pop_front();
        reply(encodeJsonText(rules));
    }

    bool down = false;
    std::deque<RulesConnection::RulesReply> asks;
    std::vector<FilterReport> reports;
};

// The doorbell: a ring is heard through the listener, or left for the check alone.
struct FakeDoorbell {
    [[nodiscard]] RulesDoorbell doorbell() {
        return {
            .listen = [this](platform::SerialQueue& queue,
                             std::function<void()> onRing) -> std::expected<RulesDoorbell::Registration, int> {
                listenerQueue = &queue;
                listener = std::move(onRing);
                return std::make_shared<int>(0);
            },
            .registerCheck = [this]() -> std::expected<RulesDoorbell::Check, int> {
                // Reading the flag clears it, so one ring is seen by one check only.
                return RulesDoorbell::Check(
                    [this]() -> std::expected<bool, int> { return std::exchange(changed, false); });
            },
        };
    }
    // Sets the flag as well as calling the listener. A client that heard the ring must therefore
    // use up the flag itself, or its next check would find the same ring again. listenerQueue is
    // null until listen has been called.
    void ring() {
        changed = true;
        listenerQueue->post([this] { listener(); });
    }
    void ringUnheard() { changed = true; }

    platform::SerialQueue* listenerQueue = nullptr;
    std::function<void()> listener;
    bool changed = false;
};

struct ClientHarness {
    ClientHarness() {
        // The callbacks and both fakes capture addresses inside this harness, so it must stay
        // where it was built. The 7 unresolved apps turn up again in the report that the
        // unsupported schema test expects.
        client = FilterRulesClient::make(
            {
                .queue = clock.makeQueue("com.example.mirelund.filter.rules"),
                .openConnection = daemon.opener(),
                .doorbell = doorbell.doorbell(),
                .log = platform::Logger(log, "com.example.mirelund.filter", "rules"),
                .filterVersion = "1.0.0/1",
            },
            {
                .onChange = [this](const Rules& rules) { changes.push_back(rules); },
                .onUnchanged = [this] { ++unchanged; },
                .unresolvedApps = [] { return std::int64_t{7}; },
            });
    }
    void advance(platform::Duration by) { clock.advance(by); }
    [[nodiscard]] std::vector<std::string> notices() const { return log->messages(platform::LogLevel::notice); }

    platform::testing::ManualClock clock;
    std::shared_ptr<platform::testing::CaptureLogSink> log = std::make_shared<platform::testing::CaptureLogSink>();
    FakeDaemon daemon;
    FakeDoorbell doorbell;
    std::vector<Rules> changes;
    int unchanged = 0;
    // Declared last, so the harness lets go of the client before the fakes, log and clock it uses.
    std::shared_ptr<FilterRulesClient> client;
};

// Leaves schemaVersion at its default, which the client logs as schema 1.
[[nodiscard]] FilterRuleSet blocking(Uuid session, std::vector<std::string> domains) {
    return {.state = FilterRuleSet::State::blocking, .sessionID = session, .domains = std::move(domains)};
}

TEST(FilterRulesClient, AsksAtStartAndHandsOverChangedRulesThenRestatesUnchangedOnes) {
    ClientHarness h;
    h.client->start();
    h.advance(0s);
    ASSERT_EQ(h.daemon.asks.size(), 1u);
    const auto session = Uuid::random();
    // The name is stored in lower case without its final dot, and the address is left out, though
    // the log still counts 2 domains. The later answer with plain example.com thus comes to the
    // same rules and counts as unchanged.
    h.daemon.answer(blocking(session, {"Example.COM.", "192.0.2.7"}));
    h.advance(0s);
    EXPECT_EQ(h.changes, std::vector<Rules>({{{"example.com"}, session, {}, {}, {}}}));
    EXPECT_EQ(h.notices().back(), "daemon answered: blocking, schema 1, 2 domains, changed=true, kept=-");

    h.doorbell.ring();
    h.advance(0s);
    h.daemon.answer(blocking(session, {"example.com"}));
    h.advance(0s);
    EXPECT_EQ(h.changes.size(), 1u);
    EXPECT_EQ(h.unchanged, 1);
}

TEST(FilterRulesClient, RetriesAnUnreachableDaemonAfterGrowingWaitsAndAsksAtOnceOnARing) {
    ClientHarness h;
    h.daemon.down = true;
    h.client->start();
    h.advance(0s);
    // The wait doubles from 2s and stops at 60s, where doubling 32 would give 64. The first ask
    // and seven retries make eight, hence ask 8 in the last error.
    for (const int seconds : {2, 4, 8, 16, 32, 60, 60}) {
        SCOPED_TRACE(seconds);
        EXPECT_EQ(h.notices().back(),
                  fmt::format("daemon did not answer; asking again in {}s, keeping 0 rules", seconds));
        h.advance(std::chrono::seconds(seconds) - 1ms);
        const auto before = h.log->messages(platform::LogLevel::error).size();
        h.advance(1ms);
        EXPECT_EQ(h.log->messages(platform::LogLevel::error).size(), before + 1) << "asked again at the retry";
    }
    EXPECT_EQ(h.log->messages(platform::LogLevel::error).back(), "ask 8 failed: Connection refused");

    // A ring during the wait asks at once, and its answer makes the pending retry ask nothing.
    h.daemon.down = false;
    h.doorbell.ring();
    h.advance(0s);
    ASSERT_EQ(h.daemon.asks.size(), 1u);
    h.daemon.answer(FilterRuleSet{});
    // Long enough for the 60s retry left over from the last failure to come due.
    h.advance(60s);
    EXPECT_TRUE(h.daemon.asks.empty());
}

TEST(FilterRulesClient, TwoRingsDuringAnAskCauseExactlyOneMoreAsk) {
    ClientHarness h;
    h.client->start();
    h.advance(0s);
    h.doorbell.ring();
    h.doorbell.ring();
    h.advance(0s);
    // Rings during an open ask start nothing yet. They are remembered as one, and the next ask
    // goes out when this one is answered.
    EXPECT_EQ(h.daemon.asks.size(), 1u);
    h.daemon.answer(FilterRuleSet{});
    h.advance(0s);
    EXPECT_EQ(h.daemon.asks.size(), 1u);
    h.daemon.answer(FilterRuleSet{});
    // Passes the 15s check too, which must not find the two heard rings again.
    h.advance(20s);
    EXPECT_TRUE(h.daemon.asks.empty());
}

TEST(FilterRulesClient, KeepsTheRulesOfAnUnsupportedSchemaAndReportsThem) {
    ClientHarness h;
    h.client->start();
    h.advance(0s);
    const auto session = Uuid::random();
    h.daemon.answer(blocking(session, {"example.com", "example.org"}));
    h.doorbell.ring();
    h.advance(0s);
    auto newer = blocking(Uuid::random(), {"other.com"});
    newer.schemaVersion = 2;
    h.daemon.answer(newer);
    h.advance(0s);
    EXPECT_EQ(h.changes.size(), 1u);
    EXPECT_EQ(h.unchanged, 0);
    // The session and the count of 2 belong to the rules that were kept, not to the refused answer
    // with its one domain.
    EXPECT_EQ(h.daemon.reports, std::vector{FilterReport::capable(FilterReport::Outcome::keptPrevious, session, 2,
                                                                  "1.0.0/1", "unsupportedSchema", 7)});
}

TEST(FilterRulesClient, IgnoresAnAnswerThatCameAfterItsAskTimedOut) {
    ClientHarness h;
    h.client->start();
    // An ask is given up after 10s. The fake still holds its reply, which the next answer uses to
    // play the late daemon.
    h.advance(10s);
    EXPECT_EQ(h.log->messages(platform::LogLevel::error), std::vector<std::string>{"ask 1 timed out"});
    h.daemon.answer(blocking(Uuid::random(), {"example.com"}));
    h.advance(0s);
    EXPECT_TRUE(h.changes.empty());
    h.advance(2s);
    // The late answer took ask 1 off the queue, so the one waiting now is new, sent 2s after the
    // timeout.
    EXPECT_EQ(h.daemon.asks.size(), 1u) << "the retry asks again";
}

TEST(FilterRulesClient, CatchesAnUnheardRingAtTheCheckButNeverCountsAHeardOneTwice) {
    ClientHarness h;
    h.client->start();
    h.advance(0s);
    h.daemon.answer(FilterRuleSet{});
    h.doorbell.ring();
    h.advance(0s);
    h.daemon.answer(FilterRuleSet{});
    h.advance(15s);
    EXPECT_TRUE(h.daemon.asks.empty()) << "the heard ring was counted again";
    h.doorbell.ringUnheard();
    h.advance(15s);
    EXPECT_EQ(h.daemon.asks.size(), 1u);
    EXPECT_EQ(h.notices().back(), "the doorbell rang unheard; the check caught it");
    // The check has no name among the timers, so it is found by its 15s interval.
    const auto timers = h.clock.pendingTimers();
    const auto check =
        std::ranges::find(timers, std::optional<platform::Duration>(15s), &platform::testing::PendingTimer::interval);
    ASSERT_NE(check, timers.end());
    EXPECT_EQ(check->leeway, platform::Leeway::upTo(1s));
}

TEST(FilterRulesClient, SendsAReportGivenBeforeStartAndDropsThoseAfterStop) {
    ClientHarness h;
    const auto report = FilterReport::capable(FilterReport::Outcome::applied, std::nullopt, 0, "1.0.0/1", {}, 0);
    // No start is needed for a report to be sent; only stop ends that.
    h.client->report(report);
    h.advance(0s);
    EXPECT_EQ(h.daemon.reports, std::vector{report});
    h.client->start();
    h.client->stop();
    h.client->report(report);
    // Covers two check intervals, so a timer that survived the stop would have had time to act.
    h.advance(30s);
    EXPECT_EQ(h.daemon.reports.size(), 1u);
    EXPECT_TRUE(h.clock.pendingTimers().empty());
}

} // namespace
} // namespace mirelund::filter::testing
