/*
 * Checks the path from raw filter state to the chip in the menu bar. filterCoverage and
 * appsCoverage judge from the filter switch, the daemon's health answer and the session whether
 * blocking really holds, and CoverageChip::make combines such a verdict with the relay status, the
 * next filter step, a declined offer and the daemon's state into a chip or none. The helpers at
 * the top build a session and a report that share one id, so a row can make them match or differ.
 */
#include "AppFeature/MenuBar/CoverageChip.h"

#include <gtest/gtest.h>

namespace mirelund::app {
namespace {
namespace coverage_chip_tests {

using Case = FilterStep::Case;
using Action = FilterStep::Action;
using Relay = PrivateRelayStatus::Kind;

// Random, but fixed for the whole run. The session and a matching report both carry it, and a row
// that needs another session's report draws a fresh id instead.
const Uuid kSession = Uuid::random();

// Passing false leaves the app list empty but keeps the one site, which gives a session with
// nothing for the apps verdict to judge.
[[nodiscard]] SessionState sessionWithApps(bool apps = true) {
    SessionState session;
    session.id = kSession;
    session.domains = {"social.example"};
    if (apps) session.apps = {{"com.slack", "A1B2C3D4E5", "Slack"}};
    return session;
}

// The session is optional because a report may belong to none. The age says how old the report is,
// which filterCoverage ignores in the rows below and appsCoverage does not.
[[nodiscard]] DaemonHealth reporting(FilterReport::Outcome outcome, std::optional<Uuid> session, std::int64_t rules,
                                     double age) {
    DaemonHealth health;
    FilterReport report;
    report.outcome = outcome;
    report.sessionID = session;
    report.ruleCount = rules;
    health.filter = FilterStatus{report, age};
    return health;
}

// A filter that is switched off is off whatever its report says, and a missing health answer is
// given the benefit of the doubt. A failed report means not enforcing in every case here, with a
// session, on a break or without either. A running session further needs a report with its own id
// and at least one rule, though its age doesn't matter: 900 still counts as enforcing.
TEST(FilterCoverage, JudgesWhetherTheFilterEnforcesTheRulesInForce) {
    using O = FilterReport::Outcome;
    struct Row {
        const char* name;
        bool isEnabled;
        // Absent means that no health answer came, which passes as enforcing. An empty
        // DaemonHealth is an answer without a filter report, and during a session that counts as
        // not enforcing.
        std::optional<DaemonHealth> health;
        bool hasSession;
        bool isOnBreak;
        FilterCoverage expected;
    };
    // The rows work in pairs. With the same report of 0 rules, a session is not enforced but a
    // break is, since no rules are expected to be in force while the break lasts. In the same way,
    // a missing report matters with a session and not without one.
    const Row rows[] = {
        {"switched off", false, reporting(O::applied, kSession, 3, 1), true, false, FilterCoverage::off},
        {"on, no health answer", true, std::nullopt, true, false, FilterCoverage::enforcing},
        {"session, its report", true, reporting(O::applied, kSession, 3, 900), true, false, FilterCoverage::enforcing},
        {"session, no rules", true, reporting(O::applied, kSession, 0, 1), true, false, FilterCoverage::notEnforcing},
        {"break, no rules", true, reporting(O::applied, kSession, 0, 1), true, true, FilterCoverage::enforcing},
        {"break, failed", true, reporting(O::applyFailed, kSession, 3, 1), true, true, FilterCoverage::notEnforcing},
        {"session, another's report", true, reporting(O::applied, Uuid::random(), 3, 1), true, false,
         FilterCoverage::notEnforcing},
        {"session, no report", true, DaemonHealth{}, true, false, FilterCoverage::notEnforcing},
        {"no session, no report", true, DaemonHealth{}, false, false, FilterCoverage::enforcing},
        {"no session, failed", true, reporting(O::applyFailed, std::nullopt, 0, 1), false, false,
         FilterCoverage::notEnforcing},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const auto session = row.hasSession ? std::optional(sessionWithApps()) : std::nullopt;
        EXPECT_EQ(filterCoverage(row.isEnabled, row.health, session, row.isOnBreak), row.expected);
    }
}

// The last argument says whether the reading before was already stale. A report of age 40 is still
// fresh, and 41 is stale, so 41 passes as blocked the first time and turns into not blocked when
// the previous reading was stale as well.
TEST(AppsCoverage, ToleratesOneStaleReadingButNotTwo) {
    using O = FilterReport::Outcome;
    using AppsCoverageRules::appsCoverage;
    const auto session = std::optional(sessionWithApps());
    // Having no apps is decided first: the missing health answer and the earlier stale reading
    // change nothing.
    EXPECT_EQ(appsCoverage(sessionWithApps(false), true, std::nullopt, true), AppsCoverage::noApps);
    // The previous stale reading is forgiven here because this one, at exactly 40, is fresh.
    EXPECT_EQ(appsCoverage(session, true, reporting(O::applied, kSession, 3, 40), true), AppsCoverage::blocked);
    EXPECT_EQ(appsCoverage(session, true, reporting(O::applied, kSession, 3, 41), false), AppsCoverage::blocked);
    EXPECT_EQ(appsCoverage(session, true, reporting(O::applied, kSession, 3, 41), true), AppsCoverage::notBlocked);
    // A failed report and a switched-off filter get no such grace. Both reports are only 1 old and
    // nothing was stale before, yet the verdict is not blocked at once.
    EXPECT_EQ(appsCoverage(session, true, reporting(O::applyFailed, kSession, 3, 1), false), AppsCoverage::notBlocked);
    EXPECT_EQ(appsCoverage(session, false, reporting(O::applied, kSession, 3, 1), false), AppsCoverage::notBlocked);
}

// The fields from action on have defaults, so a row that expects no chip can stop after its
// headline. A row that expects a chip is still held to these defaults where it leaves them out.
struct ChipRow {
    const char* name;
    Relay relay;
    FilterCoverage filter;
    FilterStep step;
    bool declined;
    CoverageChip::Daemon daemon;
    // Absent: no chip.
    std::optional<std::string> headline;
    std::optional<Action> action = std::nullopt;
    bool canDecline = false;
    bool opensItself = false;
    CoverageChip::Tone tone = CoverageChip::Tone::attention;
    // Zero means that the number of explanation lines is not checked, not that there must be none.
    std::size_t lines = 0;
};

// A relay that stands down hides the offer to set up and a failed activation, but a restart needed
// for an update is still shown. Declining the offer keeps its button and takes away only the
// decline choice and the opening by itself. When the component is missing there is no chip, and a
// stranded one gives a chip without a button, and only while the filter isn't enforcing.
TEST(CoverageChip, ShowsTheOneStepThatMovesTheFilterForward) {
    const CoverageChip::Daemon ready{true, false};
    // The failed request travels with the step, so the retry button repeats that same request. A
    // failed deactivation gets no retry and falls back to saying that Safari isn't blocked.
    const auto activate = FilterRequest::Kind::activate;
    const ChipRow rows[] = {
        {"relay on, filter not enforcing, step on", Relay::active, FilterCoverage::notEnforcing,
         FilterStep::of(Case::on), false, ready, "Safari isn't blocked", std::nullopt, false, false,
         CoverageChip::Tone::attention, 2},
        {"relay on, all covered", Relay::active, FilterCoverage::enforcing, FilterStep::of(Case::on), false, ready,
         std::nullopt},
        {"not set up, offer open", Relay::active, FilterCoverage::off, FilterStep::of(Case::notSetUp), false, ready,
         "Safari isn't blocked", Action::of(Action::Case::coverSafari), true, true, CoverageChip::Tone::attention, 2},
        {"not set up, offer declined", Relay::active, FilterCoverage::off, FilterStep::of(Case::notSetUp), true, ready,
         "Safari isn't blocked", Action::of(Action::Case::coverSafari), false, false, CoverageChip::Tone::attention, 2},
        {"not set up, relay off", Relay::standingDown, FilterCoverage::off, FilterStep::of(Case::notSetUp), false,
         ready, std::nullopt},
        {"working", Relay::active, FilterCoverage::off, FilterStep::of(Case::working), false, ready, "Setting up\u2026",
         std::nullopt, false, false, CoverageChip::Tone::working, 0},
        {"approval, relay unreadable", Relay::unreadable, FilterCoverage::off, FilterStep::of(Case::allowExtension),
         false, ready, "Waiting for your approval", std::nullopt, false, true, CoverageChip::Tone::waiting, 1},
        {"turn on, declined", Relay::active, FilterCoverage::off, FilterStep::of(Case::turnOn), true, ready,
         "Almost there \u2014 Safari isn't blocked yet", Action::of(Action::Case::turnOn), false, false,
         CoverageChip::Tone::attention, 3},
        {"restart, relay other", Relay::other, FilterCoverage::off, FilterStep::of(Case::restart), false, ready,
         "Restart to finish covering Safari", std::nullopt, false, false, CoverageChip::Tone::waiting, 1},
        {"restart to update", Relay::standingDown, FilterCoverage::off, FilterStep::of(Case::restartToUpdate), false,
         ready, "Restart to finish updating the filter", std::nullopt, false, false, CoverageChip::Tone::waiting, 1},
        {"failed, relay on", Relay::active, FilterCoverage::off, FilterStep::failed(activate, "Denied."), false, ready,
         "Mirelund couldn't set the filter up", Action::tryAgain(activate), false, true, CoverageChip::Tone::attention,
         1},
        {"failed, relay off", Relay::standingDown, FilterCoverage::off, FilterStep::failed(activate, "Denied."), false,
         ready, std::nullopt},
        {"failed removing, uncovered", Relay::active, FilterCoverage::off,
         FilterStep::failed(FilterRequest::Kind::deactivate, "Busy."), false, ready, "Safari isn't blocked"},
        {"component missing",
         Relay::active,
         FilterCoverage::off,
         FilterStep::of(Case::allowExtension),
         false,
         {false, false},
         std::nullopt},
        {"stranded, relay on, enforcing",
         Relay::active,
         FilterCoverage::enforcing,
         FilterStep::of(Case::on),
         false,
         {false, true},
         std::nullopt},
        {"stranded, relay on, off",
         Relay::active,
         FilterCoverage::off,
         FilterStep::of(Case::notSetUp),
         false,
         {false, true},
         "Safari isn't blocked",
         std::nullopt,
         false,
         false,
         CoverageChip::Tone::attention,
         2},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const auto chip = CoverageChip::make({row.relay, 3}, row.filter, row.step, row.declined, row.daemon);
        // Compares presence first and stops on a mismatch, so the lines below never read a chip or
        // a headline that isn't there.
        ASSERT_EQ(chip.has_value(), row.headline.has_value());
        if (!chip) continue;
        EXPECT_EQ(chip->headline, *row.headline);
        EXPECT_EQ(chip->action, row.action);
        EXPECT_EQ(chip->canDecline, row.canDecline);
        EXPECT_EQ(chip->opensItself, row.opensItself);
        EXPECT_EQ(chip->tone, row.tone);
        if (row.lines > 0) EXPECT_EQ(chip->explanation.size(), row.lines);
    }
}

// A chip can be expanded when its explanation has lines. The working chip has none, while the
// failed one shows the failure's own message, "Denied.", as its single line.
TEST(CoverageChip, IsExpandableOnlyWithSomethingToShowInside) {
    const auto working =
        CoverageChip::make({Relay::active}, FilterCoverage::off, FilterStep::of(Case::working), false, {});
    ASSERT_TRUE(working);
    EXPECT_FALSE(working->isExpandable());
    const auto failed = CoverageChip::make({Relay::active}, FilterCoverage::off,
                                           FilterStep::failed(FilterRequest::Kind::activate, "Denied."), false, {});
    ASSERT_TRUE(failed);
    EXPECT_EQ(failed->explanation, std::vector<std::string>{"Denied."});
    EXPECT_TRUE(failed->isExpandable());
}

} // namespace coverage_chip_tests
} // namespace
} // namespace mirelund::app
