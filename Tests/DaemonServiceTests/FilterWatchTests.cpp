#include "DaemonService/FilterWatch.h"

#include <gtest/gtest.h>

#include <optional>

namespace mirelund::daemon {
namespace {

FilterReport capableReport() {
    return FilterReport::capable(FilterReport::Outcome::applied, std::nullopt, 0, "2.0", std::nullopt, 0);
}
FilterReport outdatedReport() { return FilterReport{.ruleCount = 0, .filterVersion = "1.0"}; }

// A watch on a monotonic clock that moves only when the watch sleeps, with a filter that reports, if at all,
// at a set time after the ring.
struct WatchFixture : ::testing::Test {
    double now = 100;
    int rings = 0;
    int sleeps = 0;
    std::optional<double> reportAt;
    FilterReport report = capableReport();
    FilterWatch watch{{
        .ringFilter = [this] { ++rings; },
        .monotonic = [this] { return now; },
        .sleep =
            [this](double seconds) {
                ++sleeps;
                now += seconds;
                if (reportAt && now >= *reportAt) {
                    watch.reported(report);
                    reportAt.reset();
                }
            },
    }};
};

TEST_F(WatchFixture, AskReturnsAtTheFirstLookAfterTheReport) {
    const struct {
        const char* name;
        FilterReport report;
        FilterAnswer answer;
    } cases[] = {{"supports apps", capableReport(), FilterAnswer::capable},
                 {"predates apps", outdatedReport(), FilterAnswer::outdated}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        report = c.report;
        const double rangAt = now;
        reportAt = rangAt + 0.3;
        EXPECT_EQ(watch.ask(), c.answer);
        EXPECT_NEAR(now - rangAt, 0.3, 0.051);
    }
}

TEST_F(WatchFixture, ASilentFilterIsAbsentAfterTwoSecondsNeverEarlier) {
    watch.reported(capableReport()); // just before the ring: does not count
    EXPECT_EQ(watch.ask(), FilterAnswer::absent);
    EXPECT_GE(now - 100, FilterWatch::answerWait);
    EXPECT_LT(now - 100, FilterWatch::answerWait + FilterWatch::lookInterval);
    EXPECT_EQ(rings, 1);
}

// It is asked under the mutation lock, so it only marks the new ring; its caller rings once the lock is free.
TEST_F(WatchFixture, AnsweredLastRingAsksAboutThePreviousRingAndMarksANewOneWithoutRinging) {
    watch.link().ring();
    watch.reported(capableReport());
    EXPECT_TRUE(watch.answeredLastRing());
    EXPECT_FALSE(watch.answeredLastRing()) << "no report since the previous call";
    watch.reported(outdatedReport());
    EXPECT_FALSE(watch.answeredLastRing()) << "the report does not support apps";
    EXPECT_EQ(rings, 1);
    EXPECT_EQ(sleeps, 0);
}

TEST_F(WatchFixture, TheLinkSeesWhichSessionTheFilterEnforces) {
    const Uuid session = Uuid::random();
    const FilterLink link = watch.link();
    EXPECT_FALSE(link.hasEnforced(session));
    watch.reported(FilterReport::capable(FilterReport::Outcome::applied, session, 3, "2.0", std::nullopt, 0));
    EXPECT_TRUE(link.hasEnforced(session));
}

} // namespace
} // namespace mirelund::daemon
