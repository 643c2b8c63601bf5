// The filter's pure decisions: how a request moves on each answer, whether a start is confirmed, whether an
// update is asked for, and the step, its texts and its action.

#include "AppFeature/Filter/FilterStep.h"

#include <gtest/gtest.h>

namespace mirelund::app {
namespace {

using Event = FilterRequest::Event;
using Effect = FilterRequest::Effect;
using Kind = FilterRequest::Kind;
using Step = FilterStep::Case;

// One row of the transition table: applying the event to the first request must give the second
// one and these effects.
struct RequestMove {
    const char* name;
    FilterRequest from;
    Event event;
    FilterRequest next;
    std::vector<Effect> effects;
};

TEST(FilterRequestMoves, FollowTheTransitionTable) {
    const auto completed = Event::of(Event::Case::completed);
    const auto approval = Event::of(Event::Case::needsApproval);
    const auto reboot = Event::of(Event::Case::willCompleteAfterReboot);
    const auto notInstalled = Event::of(Event::Case::notInstalled);
    const auto idle = FilterRequest::idle();
    const std::string notInBundle(FilterRequest::notInBundle);
    // The flag on an in-flight request says whether completion should also switch filtering on.
    // Approval loses it: an activation in flight with true becomes a plain needsApproval, and its
    // later completion yields readAgain and comeForward but no enableFiltering. A deactivation
    // treats completion, a pending restart and "not installed" alike: it goes idle and removes the
    // configuration. Idle, failed and restart-pending requests ignore the events tried on them
    // here.
    const RequestMove moves[] = {
        {"idle ignores a completion", idle, completed, idle, {}},
        {"a failure stays as it was",
         FilterRequest::failed(Kind::activate, "No."),
         completed,
         FilterRequest::failed(Kind::activate, "No."),
         {}},
        {"a pending restart ignores a failure",
         FilterRequest::needsReboot(Kind::activate),
         Event::failed("x"),
         FilterRequest::needsReboot(Kind::activate),
         {}},
        {"approval drops the switch-on",
         FilterRequest::inFlight(Kind::activate, true),
         approval,
         FilterRequest::needsApproval(Kind::activate),
         {}},
        {"approved activation comes forward",
         FilterRequest::needsApproval(Kind::activate),
         completed,
         idle,
         {Effect::readAgain, Effect::comeForward}},
        {"activation that switches on",
         FilterRequest::inFlight(Kind::activate, true),
         completed,
         idle,
         {Effect::enableFiltering, Effect::readAgain}},
        {"activation alone", FilterRequest::inFlight(Kind::activate, false), completed, idle, {Effect::readAgain}},
        {"approved deactivation",
         FilterRequest::needsApproval(Kind::deactivate),
         completed,
         idle,
         {Effect::removeConfiguration, Effect::readAgain}},
        {"activation after a restart",
         FilterRequest::inFlight(Kind::activate, true),
         reboot,
         FilterRequest::needsReboot(Kind::activate),
         {Effect::readAgain}},
        {"deactivation never waits for a restart",
         FilterRequest::inFlight(Kind::deactivate, true),
         reboot,
         idle,
         {Effect::removeConfiguration, Effect::readAgain}},
        {"nothing to activate",
         FilterRequest::inFlight(Kind::activate, false),
         notInstalled,
         FilterRequest::failed(Kind::activate, notInBundle),
         {Effect::readAgain}},
        {"nothing to deactivate",
         FilterRequest::inFlight(Kind::deactivate, false),
         notInstalled,
         idle,
         {Effect::removeConfiguration, Effect::readAgain}},
        {"a failure keeps the kind",
         FilterRequest::needsApproval(Kind::deactivate),
         Event::failed("Refused."),
         FilterRequest::failed(Kind::deactivate, "Refused."),
         {Effect::readAgain}},
    };
    for (const auto& move : moves) {
        SCOPED_TRACE(move.name);
        // State and effects are compared together, and the effects in order. The change has to
        // come before readAgain, or the read would still show the configuration as it was before
        // the switch or the removal.
        EXPECT_EQ(move.from.after(move.event), (FilterRequest::Transition{move.next, move.effects}));
    }
}

TEST(FilterRequestMoves, FailureSentencesSayWhatDidNotHappenAndQuoteTheSystemOrRefuseTheCopy) {
    EXPECT_EQ(FilterRequest::reason(Kind::activate, false, "Denied"),
              "The filter didn\u2019t turn on. macOS said: \u201cDenied\u201d");
    EXPECT_EQ(FilterRequest::reason(Kind::deactivate, false, "Denied"),
              "The filter wasn\u2019t removed. macOS said: \u201cDenied\u201d");
    // With the second argument true, the fixed refusal text replaces the sentence, and the
    // system's "Denied" is not quoted.
    EXPECT_EQ(FilterRequest::reason(Kind::activate, true, "Denied"), FilterRequest::refusedCopy);
}

// The two times have different origins: the report's receipt counts from asking, while the moment
// of judging counts from saving.
struct StartCase {
    const char* name;
    double receivedAfterAsking; // seconds; nothing for no report
    FilterReport::Outcome outcome;
    std::optional<std::string> required;
    double secondsAfterSaving;
    FilterStart::Verdict verdict;
};

TEST(FilterStartJudgement, CountsOnlyAFreshReportOfAppliedRules) {
    using Outcome = FilterReport::Outcome;
    using Verdict = FilterStart::Verdict;
    const Date askedAt = Date::fromUnixSeconds(1'000'000);
    // The half second between asking and saving shows which one starts the limit. In the first row
    // the verdict is taken 9.9 s after saving, which is 10.4 s after asking, and it is still
    // waiting, so the ten seconds run from saving.
    const Date savedAt = askedAt + 0.5;
    // A report counts from the very moment of asking, as the row with 0 shows. Rules that were
    // kept count like applied ones, but a failed apply does not. Where a build is required, the
    // report must name it: 1.4/212 fails against 1.5/300 and passes against 1.4/212.
    const StartCase cases[] = {
        {"received before asking waits", -2, Outcome::applied, std::nullopt, 9.9, Verdict::waiting},
        {"received before asking gives up at ten seconds", -2, Outcome::applied, std::nullopt, 10, Verdict::gaveUp},
        {"received as asked starts", 0, Outcome::applied, std::nullopt, 1, Verdict::started},
        {"kept rules start too", 1, Outcome::keptPrevious, std::nullopt, 1, Verdict::started},
        {"a failed apply never starts", 1, Outcome::applyFailed, std::nullopt, 3, Verdict::waiting},
        {"another build waits", 1, Outcome::applied, "1.5/300", 3, Verdict::waiting},
        {"the required build starts", 1, Outcome::applied, "1.4/212", 3, Verdict::started},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Date now = savedAt + c.secondsAfterSaving;
        FilterStatus status;
        status.report.outcome = c.outcome;
        status.report.filterVersion = "1.4/212";
        // The status carries an age and not a time. In the first row now is 10.4 s after asking
        // and the report came 2 s before it, so the age is 12.4 s; taking the age from now leads
        // back to a receipt before asking.
        status.secondsSinceReport = now - (askedAt + c.receivedAfterAsking);
        EXPECT_EQ(FilterStart::judge(askedAt, savedAt, now, status, c.required), c.verdict);
    }
    // Without a status the limit still applies, and exactly ten seconds is already enough to give
    // up.
    EXPECT_EQ(FilterStart::judge(askedAt, savedAt, savedAt + 10, std::nullopt, std::nullopt), Verdict::gaveUp);
}

// The first argument is the installed build and the second the bundled one. The second check is
// the one that asks; each later check changes one of its inputs and must get nothing back.
TEST(FilterUpdateDecision, AsksForAnyOtherBundledBuildOnlyWhenNothingRuns) {
    using Session = FilterUpdate::Session;
    const auto on = FilterConfiguration::on;
    const auto idle = FilterRequest::idle();
    EXPECT_EQ(FilterUpdate::decide("1.4/212", "1.4/212", on, idle, false, Session::idle).replaceWith, std::nullopt);
    // The bundled 1.3/200 is lower than the installed 1.4/212 and is still asked for: builds are
    // compared for being different, not for being newer.
    EXPECT_EQ(FilterUpdate::decide("1.4/212", "1.3/200", on, idle, false, Session::idle).replaceWith, "1.3/200");
    // An unknown session blocks the update just as a running one would, since replacing the filter
    // could cut into it.
    EXPECT_EQ(FilterUpdate::decide("1.4/212", "1.3/200", on, idle, false, Session::unknown).replaceWith, std::nullopt);
    EXPECT_EQ(FilterUpdate::decide("1.4/212", "1.3/200", on, idle, true, Session::idle).replaceWith, std::nullopt);
    EXPECT_EQ(
        FilterUpdate::decide("1.4/212", "1.3/200", FilterConfiguration::off, idle, false, Session::idle).replaceWith,
        std::nullopt);
    // A request that waits for a restart is not idle, so no second one is started on top of it.
    EXPECT_EQ(
        FilterUpdate::decide("1.4/212", "1.3/200", on, FilterRequest::needsReboot(Kind::activate), false, Session::idle)
            .replaceWith,
        std::nullopt);
    // With no installed version there is nothing to replace, even though a build is bundled.
    EXPECT_EQ(FilterUpdate::decide(std::nullopt, "1.3/200", on, idle, false, Session::idle).replaceWith, std::nullopt);
}

TEST(FilterExtensionReading, EnabledCopiesWinAndUninstallingOnesDoNotCount) {
    const FilterExtensionProperties enabled{"1.4", "212", true, false, false};
    const FilterExtensionProperties awaiting{"1.5", "220", false, true, false};
    // This copy is both enabled and uninstalling. The uninstalling flag wins, so on its own it
    // reads as missing and gives no version.
    const FilterExtensionProperties leaving{"1.3", "200", true, false, true};
    EXPECT_EQ(filterExtension({}), FilterExtension::missing);
    EXPECT_EQ(filterExtension({leaving}), FilterExtension::missing);
    EXPECT_EQ(enabledVersion({leaving}), std::nullopt);
    // The awaiting copy comes first in the list and has the higher version, yet the enabled copy
    // decides both the state and the version.
    EXPECT_EQ(filterExtension({awaiting, enabled}), FilterExtension::enabled);
    EXPECT_EQ(enabledVersion({awaiting, enabled}), "1.4/212");
    EXPECT_EQ(filterExtension({awaiting}), FilterExtension::awaitingApproval);
    EXPECT_EQ(enabled.summary(), "1.4/212 enabled=true awaitingApproval=false uninstalling=false");
    // The first argument says whether a configuration exists. When it is false the second has no
    // say, so even true gives absent.
    EXPECT_EQ(filterConfiguration(false, true), FilterConfiguration::absent);
    EXPECT_EQ(filterConfiguration(true, false), FilterConfiguration::off);
}

struct StepCase {
    const char* name;
    FilterRequest request;
    FilterExtension extension;
    FilterConfiguration configuration;
    Step step;
};

TEST(FilterStepChoice, RequestFirstThenExtensionAndConfiguration) {
    using X = FilterExtension;
    using C = FilterConfiguration;
    const auto idle = FilterRequest::idle();
    // A request that is not idle decides first, except a deactivation waiting for a restart, which
    // is passed over. Next comes the extension: missing means not set up even with the
    // configuration on, and awaiting approval needs no configuration. Only an unknown or enabled
    // extension leaves the choice to the configuration. A pending activation restart reads as an
    // update when a copy is enabled and as an install when none is there.
    const StepCase cases[] = {
        {"approval pending while unread", idle, X::awaitingApproval, C::unknown, Step::allowExtension},
        {"enabled but configuration unread", idle, X::enabled, C::unknown, Step::unknown},
        {"unknown extension follows the configuration", idle, X::unknown, C::on, Step::on},
        {"unknown extension, no configuration", idle, X::unknown, C::absent, Step::notSetUp},
        {"unknown extension, off", idle, X::unknown, C::off, Step::turnOn},
        {"missing", idle, X::missing, C::on, Step::notSetUp},
        {"enabled, none saved", idle, X::enabled, C::absent, Step::turnOn},
        {"activating", FilterRequest::inFlight(Kind::activate, true), X::enabled, C::on, Step::working},
        {"deactivating", FilterRequest::inFlight(Kind::deactivate, false), X::enabled, C::on, Step::removing},
        {"approval asked", FilterRequest::needsApproval(Kind::deactivate), X::enabled, C::on, Step::allowExtension},
        {"restart to update", FilterRequest::needsReboot(Kind::activate), X::enabled, C::on, Step::restartToUpdate},
        {"restart to install", FilterRequest::needsReboot(Kind::activate), X::missing, C::off, Step::restart},
        {"a deactivation's restart is ignored", FilterRequest::needsReboot(Kind::deactivate), X::enabled, C::off,
         Step::turnOn},
        {"failed", FilterRequest::failed(Kind::activate, "Nope."), X::enabled, C::on, Step::failed},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Just the case is compared here; the text a failed step carries is checked in the next
        // test.
        EXPECT_EQ(FilterStep::from(c.request, c.extension, c.configuration).is, c.step);
    }
}

TEST(FilterStepChoice, TextsAndActions) {
    // A failed step shows the given reason as its label and keeps its own sentence as the detail.
    // Its action repeats the kind that failed, so a failed removal retries the removal and not an
    // activation.
    const auto failed = FilterStep::failed(Kind::deactivate, "macOS said no.");
    EXPECT_EQ(failed.label(), "macOS said no.");
    EXPECT_EQ(failed.detail(), std::vector<std::string>{"Mirelund couldn't remove the filter."});
    EXPECT_EQ(failed.action(), FilterStep::Action::tryAgain(Kind::deactivate));
    EXPECT_EQ(failed.action()->title(), "Try Again");
    const auto turnOn = FilterStep::of(Step::turnOn);
    EXPECT_EQ(turnOn.label(), "Installed, but filtering is off");
    // The details are compared as a list, so their order on screen is part of the check.
    EXPECT_EQ(turnOn.detail(),
              (std::vector<std::string>{std::string(FilterStep::allowedInSettings),
                                        std::string(FilterStep::filteringHere), std::string(FilterStep::escape)}));
    EXPECT_EQ(turnOn.action()->title(), "Turn It On");
    EXPECT_EQ(FilterStep::of(Step::unknown).label(), "Checking\u2026");
    EXPECT_EQ(FilterStep::of(Step::notSetUp).action()->title(), "Cover Safari");
    // The password prompt approves the filter; there is no settings page to send a person to.
    EXPECT_EQ(FilterStep::of(Step::allowExtension).action(), std::nullopt);
    EXPECT_EQ(FilterStep::of(Step::on).action(), std::nullopt);
    EXPECT_TRUE(FilterStep::of(Step::working).detail().empty());
}

} // namespace
} // namespace mirelund::app
