/*
 * Feeds reports and rule requests straight to the filter rules handler, without a socket. A report
 * that is taken must show up in three places: the handler's status, the log and the filter watch
 * that waits for an answer to its ring. A report that is refused must leave the first and last of
 * these as they were and log only an error. Ages are checked by moving the monotonic and wall
 * clocks separately.
 */
#include "DaemonServiceTests/FilterRulesHarness.h"

#include "MirelundCore/Coding/Json.h"
#include "MirelundCore/FilterRuleSet.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace mirelund::daemon::testing {
namespace {

using ReportOutcome = FilterReport::Outcome;
using platform::LogLevel;

// `report` with its detail padded so that its JSON is exactly `size` bytes.
FilterReport sizedTo(FilterReport report, std::size_t size) {
    // Measures the JSON with an empty detail, then fills the difference. An empty detail rather
    // than none keeps the key and its quotes in the measure, and each x adds exactly one byte.
    // `size` must be at least the bare length, or the unsigned subtraction wraps.
    report.detail = "";
    report.detail = std::string(size - encodeJsonText(report).size(), 'x');
    EXPECT_EQ(encodeJsonText(report).size(), size);
    return report;
}

const Uuid kSession = *Uuid::parse("6F1C2B7A-3D4E-4F50-8A9B-0C1D2E3F4A5B");

TEST_F(FilterRulesTest, ATakenReportIsLoggedKeptAndCountsAsTheAnswer) {
    // 4,096 bytes is the largest report still taken; the refusal test sends one of 4,097.
    const FilterReport atLimit =
        sizedTo(FilterReport::capable(ReportOutcome::applied, kSession, 4, "2.1", "", 0), 4'096);
    const struct {
        const char* name;
        FilterReport report;
        std::string line;
    } cases[] = {
        {"applied, no detail", FilterReport::capable(ReportOutcome::applied, kSession, 5, "2.0", std::nullopt, 0),
         "filter reported: applied, 5 rules, filter 2.0, -"},
        {"failed, from a filter without app rules",
         FilterReport{
             .outcome = ReportOutcome::applyFailed, .ruleCount = 3, .filterVersion = "1.9", .detail = "disk full"},
         "filter reported: applyFailed, 3 rules, filter 1.9, disk full"},
        {"kept previous", FilterReport::capable(ReportOutcome::keptPrevious, std::nullopt, 0, "2.0", "schema 2", 1),
         "filter reported: keptPrevious, 0 rules, filter 2.0, schema 2"},
        {"exactly at the size limit", atLimit,
         fmt::format("filter reported: applied, 4 rules, filter 2.1, {}", *atLimit.detail)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        sink->clear();
        // Rings anew in each round, so that only this round's report can count as the answer.
        watch.link().ring();
        handler->report(encodeJsonText(c.report));

        // The clock does not move between the report and this look, so its age is 0.
        EXPECT_EQ(handler->status(), (FilterStatus{c.report, 0}));
        EXPECT_EQ(filterLines(LogLevel::notice), std::vector<std::string>{c.line});
        // Taking a report and counting it as an answer are separate: the row built without
        // `supportsApps` is logged and kept like the others but does not answer the ring.
        EXPECT_EQ(watch.answeredLastRing(), c.report.supportsApps == true);
    }
}

TEST_F(FilterRulesTest, ARefusedReportLeavesTheLastReportAndThePresenceAlone) {
    const FilterReport previous = FilterReport::capable(ReportOutcome::applied, kSession, 2, "2.0", std::nullopt, 0);
    handler->report(encodeJsonText(previous));
    // Gives the kept report an age of 10, so a refused report that replaced it or restarted its
    // age would show in the status. The ring then comes after the kept report, which therefore
    // cannot answer it.
    clock.advance(10);
    watch.link().ring();
    sink->clear();

    const struct {
        const char* name;
        std::string data;
        // The size the log line must name, counted in bytes of the blob as received. The third row
        // is well-formed JSON of 21 bytes that lacks the rest of a report.
        std::size_t length;
    } cases[] = {
        {"one byte over the limit",
         encodeJsonText(sizedTo(FilterReport::capable(ReportOutcome::applied, kSession, 9, "2.0", "", 0), 4'097)),
         4'097},
        {"garbage", "garbage!!!", 10},
        {"not a report", R"({"outcome":"applied"})", 21},
        {"no data", "", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        sink->clear();
        handler->report(c.data);

        EXPECT_EQ(filterLines(LogLevel::error),
                  std::vector<std::string>{
                      fmt::format("filter report refused: {} bytes, oversized or undecodable", c.length)});
        EXPECT_TRUE(filterLines(LogLevel::notice).empty());
        EXPECT_EQ(handler->status(), (FilterStatus{previous, 10}));
    }
    // Asked once, after all the rows, because asking also marks a new ring.
    EXPECT_FALSE(watch.answeredLastRing()) << "no report counts as an answer to the ring";
}

TEST_F(FilterRulesTest, TheReportAgesOnTheMonotonicClockAlone) {
    // Before the first report there is no status at all, rather than one with an age.
    EXPECT_EQ(handler->status(), std::nullopt);
    const FilterReport report = FilterReport::capable(ReportOutcome::applied, std::nullopt, 0, "2.0", std::nullopt, 0);
    handler->report(encodeJsonText(report));

    clock.advance(7.5);
    EXPECT_EQ(handler->status(), (FilterStatus{report, 7.5}));
    clock.setWallClock(kNoon - 3'600);
    EXPECT_EQ(handler->status(), (FilterStatus{report, 7.5})) << "wall clock set back";
    clock.setWallClock(kNoon + 86'400);
    EXPECT_EQ(handler->status(), (FilterStatus{report, 7.5})) << "wall clock set forward";
    clock.advance(30);
    // 7.5 and 30 seconds, with neither change of the wall clock counted.
    EXPECT_EQ(handler->status(), (FilterStatus{report, 37.5}));

    handler->report(encodeJsonText(report));
    // The same report sent twice still counts as new.
    EXPECT_EQ(handler->status(), (FilterStatus{report, 0})) << "a new report starts the age again";
}

TEST_F(FilterRulesTest, CurrentRulesAnswersTheCoordinatorsRuleSet) {
    const auto answered = [&] {
        sink->clear();
        const auto reply = handler->currentRules();
        EXPECT_FALSE(reply.error);
        // Compared as text, so the handler must pass on the coordinator's rule set exactly as it
        // encodes.
        EXPECT_EQ(reply.data, encodeJsonText(coordinator->filterRules()));
        return decodeJsonText<FilterRuleSet>(reply.data.value_or(""));
    };

    const auto idle = answered();
    ASSERT_TRUE(idle);
    EXPECT_EQ(idle->state, FilterRuleSet::State::idle);
    EXPECT_EQ(filterLines(LogLevel::notice), std::vector<std::string>{"filter asked: idle, 0 domains"});

    const SessionState session = startPlain(3'600, std::nullopt, {"example.com", "example.org"});
    const auto blocking = answered();
    ASSERT_TRUE(blocking);
    EXPECT_EQ(blocking->sessionID, session.id);
    // The domains come back in the order in which the session was started with them.
    EXPECT_EQ(blocking->domains, (std::vector<std::string>{"example.com", "example.org"}));
    EXPECT_EQ(filterLines(LogLevel::notice), std::vector<std::string>{"filter asked: blocking, 2 domains"});
}

} // namespace
} // namespace mirelund::daemon::testing
