/*
 * Checks when a session ticker ticks, how precisely, and which hooks follow. The planning
 * functions are tested alone against a table of outcomes; the other tests run a whole ticker on a
 * manual clock, where time moves only through advance. There the tick callback returns whatever
 * the test last put in outcome, and the ticker plans its next timer from that. Callbacks append to
 * one shared list, so a test can check their order as well as their number.
 */
#include "DaemonService/SessionTicker.h"

#include "Platform/Testing/CaptureLogSink.h"
#include "Platform/Testing/ManualClock.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

namespace mirelund::daemon {
namespace {

using namespace std::chrono_literals;
using TickOutcome = SessionTicker::Outcome;
using platform::Leeway;
using platform::testing::PendingTimer;

// The continuous clock stood at this many seconds when the manual clock started.
constexpr double kBootOffset = 1'000;

// A session of an hour with one break from 600 s to 900 s, at `consumed`, last read at continuous `readAt`.
TickOutcome running(double consumed, double readAt = kBootOffset) {
    // Consumed time and the break share one scale, so at 590 the next boundary is the break's
    // start at 600, at 895 its end at 900, and past that the session's end at 3,600.
    SessionState state;
    state.totalDuration = 3'600;
    state.consumed = consumed;
    state.breaks = {BreakWindow{600, 300}};
    state.lastTick.continuous = readAt;
    return TickOutcome::running(std::move(state));
}

struct NextCase {
    const char* name;
    TickOutcome outcome;
    double elapsed;
    // Reads as the delay in seconds and whether the tick must be exact; the hooks after it read as
    // onTick, then onIdle.
    SessionTicker::Next next;
    SessionTicker::Hooks hooks;
};

TEST(SessionTicker, PlansTheNextTickAndItsHooksFromTheOutcome) {
    // With a 15 s interval, a boundary up to 20 s away gets an exact tick of its own: the interval
    // plus the 5 s of leeway an ordinary timer is given below. At 580 the delay is therefore 20,
    // while at 579 the boundary is 21 s off and an ordinary 15 s tick comes first. Time elapsed
    // since the reading is subtracted and the result stops at zero: 595 plus 9 is already past
    // 600.
    const NextCase cases[] = {
        {"10 s before a break", running(590), 0, {10, true}, {}},
        {"10 s before a break, read 2 s ago", running(590), 2, {8, true}, {}},
        {"boundary 20 s away", running(580), 0, {20, true}, {}},
        {"boundary 21 s away", running(579), 0, {15, false}, {true, false}},
        {"on a break, 5 s before its end", running(895), 0, {5, true}, {}},
        {"boundary reached", running(3'600), 0, {0, true}, {}},
        {"elapsed beyond the boundary", running(595), 9, {0, true}, {}},
        {"session end near", running(3'590), 0, {10, true}, {}},
        {"ended", TickOutcome::ended(SessionState{}), 0, {15, false}, {true, false}},
        {"stuck", TickOutcome::stuck(DaemonError::hostsWriteFailed), 0, {15, false}, {}},
        {"no session", TickOutcome::idle(), 0, {15, false}, {true, true}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(SessionTicker::next(c.outcome, 15, c.elapsed), c.next);
        EXPECT_EQ(SessionTicker::Hooks::after(c.outcome, 15), c.hooks);
    }
}

// A ticker on the virtual clock over a scripted coordinator that records the ticks and the hooks in order.
struct TickerFixture : ::testing::Test {
    platform::testing::ManualClock clock;
    std::unique_ptr<platform::SerialQueue> queue = clock.makeQueue("com.example.mirelund.daemon.ticker");
    std::shared_ptr<platform::testing::CaptureLogSink> sink = std::make_shared<platform::testing::CaptureLogSink>();
    TickOutcome outcome = TickOutcome::idle();
    std::vector<std::string> calls;
    // Declared last so that it is destroyed first, while the queue and the call list its callbacks
    // use still exist.
    std::optional<SessionTicker> ticker;

    // The offset keeps the two clocks apart: at 2 s on the manual clock this returns 1,002.
    double continuous() const { return kBootOffset + std::chrono::duration<double>(clock.now()).count(); }

    void SetUp() override {
        ticker.emplace(SessionTicker::Collaborators{
                           .queue = *queue,
                           .tick =
                               [this] {
                                   calls.push_back("tick");
                                   return outcome;
                               },
                           .continuous = [this] { return continuous(); },
                           .logger = platform::Logger(sink, "com.example.mirelund.daemon", "ticker"),
                           .onTick = [this] { calls.push_back("onTick"); },
                           .onIdle = [this] { calls.push_back("onIdle"); },
                       },
                       15);
    }

    std::vector<std::string> takeCalls() { return std::exchange(calls, {}); }
};

TEST_F(TickerFixture, LandsAnExactTickOnANearBoundaryWithoutHooks) {
    clock.advance(2s);
    ticker->start(running(590)); // read 2 s ago
    clock.runReady();
    // The state was read at 1,000 and it is now 1,002, so 8 of the 10 s remain. Timers are listed
    // by due time, hence 2 + 8 = 10 s.
    EXPECT_EQ(clock.pendingTimers(),
              (std::vector<PendingTimer>{{queue->label(), 10s, std::nullopt, Leeway::strict()}}));
    EXPECT_TRUE(takeCalls().empty()) << "start neither ticks nor runs hooks";

    // Set before the clock moves, because the tick at 10 s returns it. At 598 the break is 2 s
    // away, so the next timer is strict again.
    outcome = running(598, continuous() + 8); // the tick just before the break, read as it happens
    clock.advance(8s);
    EXPECT_EQ(takeCalls(), std::vector<std::string>{"tick"});
    EXPECT_EQ(sink->messages(platform::LogLevel::notice), std::vector<std::string>{"tick: exact"});
    EXPECT_EQ(clock.pendingTimers().front().leeway, Leeway::strict());
}

TEST_F(TickerFixture, TicksEveryIntervalWithLeewayAndRunsBothHooksWithoutASession) {
    ticker->start(TickOutcome::idle());
    clock.runReady();
    EXPECT_EQ(clock.pendingTimers(),
              (std::vector<PendingTimer>{{queue->label(), 15s, std::nullopt, Leeway::upTo(5'000ms)}}));
    clock.advance(30s);
    EXPECT_EQ(takeCalls(), (std::vector<std::string>{"tick", "onTick", "onIdle", "tick", "onTick", "onIdle"}));
    EXPECT_TRUE(sink->messages().empty()) << "ordinary ticks are not logged";
}

TEST_F(TickerFixture, KeepsTickingWhileStuckAndLogsEachTickWithoutHooks) {
    outcome = TickOutcome::stuck(DaemonError::hostsWriteFailed);
    ticker->start(TickOutcome::idle());
    clock.advance(45s);
    EXPECT_EQ(takeCalls(), (std::vector<std::string>{"tick", "tick", "tick"}));
    const std::string line = "tick reported stuck: " + message(DaemonError::hostsWriteFailed);
    EXPECT_EQ(sink->messages(platform::LogLevel::error), (std::vector<std::string>{line, line, line}));
    // Each tick sets one new timer, so a stuck session neither stops the ticking nor piles timers
    // up.
    EXPECT_EQ(clock.pendingTimers().size(), 1u);
}

TEST_F(TickerFixture, AWakeTicksAtOnceAndReplansFromThatTick) {
    ticker->start(TickOutcome::idle());
    clock.advance(4s);
    outcome = running(100, continuous());
    ticker->woke();
    clock.runReady();
    EXPECT_EQ(takeCalls(), (std::vector<std::string>{"tick", "onTick"}));
    // The timer set before the wake (due at 15 s) is gone; the next tick is 15 s after the wake tick.
    EXPECT_EQ(clock.pendingTimers(),
              (std::vector<PendingTimer>{{queue->label(), 19s, std::nullopt, Leeway::upTo(5'000ms)}}));
}

TEST_F(TickerFixture, ADestroyedTickerNeverTicksAgain) {
    ticker->start(TickOutcome::idle());
    clock.runReady();
    ticker->woke();
    // Destroyed while the wake's tick is still waiting on the queue, so both that tick and the
    // timer from start must come to nothing.
    ticker.reset();
    clock.advance(60s);
    EXPECT_TRUE(calls.empty());
    EXPECT_TRUE(clock.pendingTimers().empty());
}

} // namespace
} // namespace mirelund::daemon
