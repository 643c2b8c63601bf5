/*
 * Checks how FilterPresence turns filter reports and rings into an answer, and how it remembers
 * the session a filter was last seen to enforce. The answer depends on what has arrived since the
 * last ring, whereas the enforced session outlives rings and weaker reports, so the two are tested
 * apart. The final test covers FilterLink::present(), which gives fixed replies without a report
 * ever being delivered.
 */
#include "MirelundCore/FilterLink.h"
#include "MirelundCore/FilterPresence.h"

#include <gtest/gtest.h>

namespace mirelund {
namespace {

const Uuid kS = *Uuid::parse("E621E1F8-C36C-495A-93FC-0C247A3E6E5F");
const Uuid kT = *Uuid::parse("0A0B0C0D-0000-4000-8000-000000000001");

// With its defaults this report is enough to prove enforcement for kS; the cases below spoil one
// property at a time, so a failure points at a single condition.
FilterReport capableReport(std::optional<Uuid> session = kS, std::int64_t ruleCount = 2,
                           FilterReport::Outcome outcome = FilterReport::Outcome::applied) {
    return FilterReport::capable(outcome, session, ruleCount, "1.0", std::nullopt, 0);
}

TEST(FilterPresence, AnswersOnlyWithReportsAfterTheLastRing) {
    FilterPresence presence;
    EXPECT_EQ(presence.answer(), FilterAnswer::absent);
    presence.reported(capableReport());
    presence.rang();
    EXPECT_EQ(presence.answer(), FilterAnswer::absent); // the report came before the ring

    // An equal report still counts as a new one: reports() reaches 2 below, and the ring after it
    // resets only the answer, not the latest report or the count.
    presence.reported(capableReport());
    EXPECT_EQ(presence.answer(), FilterAnswer::capable);
    presence.rang();
    EXPECT_EQ(presence.answer(), FilterAnswer::absent);
    EXPECT_TRUE(presence.latest().has_value());
    EXPECT_EQ(presence.reports(), 2);

    FilterReport old = capableReport();
    // A missing supportsApps and an explicit false must both give outdated, so absence may not be
    // read as capable.
    old.supportsApps.reset();
    presence.reported(old);
    EXPECT_EQ(presence.answer(), FilterAnswer::outdated);
    old.supportsApps = false;
    presence.reported(old);
    EXPECT_EQ(presence.answer(), FilterAnswer::outdated);
    presence.reported(capableReport()); // the answer follows the latest report
    EXPECT_EQ(presence.answer(), FilterAnswer::capable);
}

TEST(FilterPresence, RecordsEnforcementOnlyFromAppliedCapableReportsWithRules) {
    using Outcome = FilterReport::Outcome;
    FilterReport notCapable = capableReport();
    notCapable.supportsApps.reset();
    struct Case {
        const char* name;
        FilterReport report;
    };
    const Case ignored[] = {
        {"no rules", capableReport(kS, 0)},
        {"apply failed", capableReport(kS, 2, Outcome::applyFailed)},
        {"kept previous", capableReport(kS, 2, Outcome::keptPrevious)},
        {"no session", capableReport(std::nullopt)},
        {"filter cannot block apps", notCapable},
    };
    for (const auto& c : ignored) {
        SCOPED_TRACE(c.name);
        FilterPresence presence;
        presence.reported(c.report);
        EXPECT_FALSE(presence.hasEnforced(kS));
        // A report that proves no enforcement is still stored as the latest one.
        EXPECT_EQ(presence.latest(), c.report);
    }

    FilterPresence presence;
    presence.reported(capableReport(kS));
    EXPECT_TRUE(presence.hasEnforced(kS));
    for (const auto& c : ignored) presence.reported(c.report); // none of them clears it
    EXPECT_TRUE(presence.hasEnforced(kS));
    // One session is remembered at a time, so proof for kT replaces that for kS.
    presence.reported(capableReport(kT));
    EXPECT_FALSE(presence.hasEnforced(kS));
    EXPECT_TRUE(presence.hasEnforced(kT));
}

TEST(FilterLink, PresentStandsForAnAlwaysCapableFilter) {
    const auto link = FilterLink::present();
    EXPECT_EQ(link.ask(), FilterAnswer::capable);
    EXPECT_TRUE(link.answeredLastRing());
    EXPECT_TRUE(link.hasEnforced(kT));
    link.ring();
}

} // namespace
} // namespace mirelund
