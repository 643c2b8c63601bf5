// What the Coverage pane says and offers: Safari's coverage, and the network filter's controls.

#include "AppFeature/Coverage/FilterControls.h"
#include "AppFeature/Coverage/SafariCoverage.h"

#include <gtest/gtest.h>

namespace mirelund::app {
namespace {

using Relay = PrivateRelayStatus;
using Tone = SafariCoverage::Tone;
using Step = FilterStep::Case;
using Question = FilterControls::Confirmation::Case;

TEST(SafariCoverageTexts, OnlyARunningRelayCanUncoverSafari) {
    const auto active = Relay::of(Relay::Kind::active);
    // A status that could not be read, or one made from a bare number, is treated like a relay
    // that is off. The filter is not enforcing here, so the covered result does not come from it.
    const Relay notActive[] = {Relay::of(Relay::Kind::unreadable), Relay::of(Relay::Kind::standingDown),
                               Relay::other(3)};
    for (const auto& relay : notActive) {
        const auto coverage = SafariCoverage::make(relay, FilterCoverage::notEnforcing);
        EXPECT_EQ(coverage.tone, Tone::covered);
        EXPECT_TRUE(coverage.explanation.starts_with("iCloud Private Relay is off or standing down"));
        EXPECT_EQ(coverage.remedy, std::nullopt);
    }
    // With the relay active the filter decides. Both ways of not filtering leave Safari uncovered,
    // and only an enforcing filter covers it.
    const auto off = SafariCoverage::make(active, FilterCoverage::off);
    EXPECT_EQ(off.tone, Tone::uncovered);
    EXPECT_EQ(off.headline, "Safari is not covered right now");
    EXPECT_TRUE(off.remedy->starts_with("To cover Safari, turn on the network filter below."));
    const auto enforcing = SafariCoverage::make(active, FilterCoverage::enforcing);
    EXPECT_EQ(enforcing.tone, Tone::covered);
    EXPECT_TRUE(enforcing.explanation.starts_with("iCloud Private Relay is on"));
    const auto notEnforcing = SafariCoverage::make(active, FilterCoverage::notEnforcing);
    EXPECT_EQ(notEnforcing.headline, off.headline);
    // The headlines are the same, so the difference lies elsewhere: a filter that is off has to be
    // turned on, while one that is on without enforcing has to be turned off and on again.
    EXPECT_NE(notEnforcing, off);
    EXPECT_EQ(SafariCoverage::make(active, FilterCoverage::off), off);
    EXPECT_TRUE(notEnforcing.remedy->starts_with("Turn the network filter below off and on again."));
}

struct ControlsCase {
    const char* name;
    FilterStep step;
    FilterConfiguration configuration;
    bool sessionRunning;
    // Whether the step brings a button of its own. Setting up, turning on and a failed request do;
    // being on, working and checking do not, nor does a restart while a session runs.
    bool action;
    // In these rows this follows the configuration alone: a filter that is on can be turned off
    // even while its step is still unknown or after a failed removal.
    bool canTurnOff;
    // This follows the session and not the button: the restart row has a question ready although
    // there is nothing to turn off.
    bool asksBeforeTurningOff;
    // Removal needs a filter that is set up, a step that is neither working nor unknown, and no
    // running session. A failed removal counts as settled, so it can be tried again.
    bool canRemove;
};

TEST(FilterControlsChoice, TurnOffFollowsFilteringAndRemovalWaitsForSettledStepsWithoutASession) {
    using C = FilterConfiguration;
    const auto failed = FilterStep::failed(FilterRequest::Kind::deactivate, "No.");
    const ControlsCase cases[] = {
        {"on, no session", FilterStep::of(Step::on), C::on, false, false, true, false, true},
        {"on, during a session", FilterStep::of(Step::on), C::on, true, false, true, true, false},
        {"working", FilterStep::of(Step::working), C::off, false, false, false, false, false},
        {"checking while on", FilterStep::of(Step::unknown), C::on, false, false, true, false, false},
        {"not set up", FilterStep::of(Step::notSetUp), C::absent, false, true, false, false, false},
        {"failed removal", failed, C::on, false, true, true, false, true},
        {"turn on", FilterStep::of(Step::turnOn), C::off, false, true, false, false, true},
        {"restart during a session", FilterStep::of(Step::restart), C::off, true, false, false, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto controls = FilterControls::make(c.step, c.configuration, c.sessionRunning);
        EXPECT_EQ(controls.action.has_value(), c.action);
        EXPECT_EQ(controls.canTurnOff, c.canTurnOff);
        EXPECT_EQ(controls.turnOffConfirmation.has_value(), c.asksBeforeTurningOff);
        EXPECT_EQ(controls.canRemove, c.canRemove);
        // One button is enough. The working and restart rows have none, which covers the false
        // side.
        EXPECT_EQ(controls.hasButtons(), c.action || c.canTurnOff || c.canRemove);
        // Status and detail are passed on from the step unchanged, whatever the configuration or
        // session.
        EXPECT_EQ(controls.status, c.step.label());
        EXPECT_EQ(controls.detail, c.step.detail());
    }
}

TEST(FilterControlsChoice, QuestionsCarryTheirSentences) {
    // A running session brings the turn-off question, whose sentence limits the loss to Safari and
    // to the rest of that session.
    const auto during = FilterControls::make(FilterStep::of(Step::on), FilterConfiguration::on, true);
    EXPECT_EQ(during.turnOffConfirmation,
              (FilterControls::Confirmation{
                  Question::turnOff,
                  "Safari stops being blocked for the rest of this session. Everything else stays blocked."}));
    // The removal question is filled in even here, where the session keeps removal from being
    // offered, so its presence does not mean that the button is shown.
    EXPECT_EQ(during.removeConfirmation.message,
              "This turns the filter off and removes it. Safari stops being covered.");
    // The step stays the same throughout, so the configuration picks the sentence: unless the
    // filter is known to be on, the text does not speak of turning it off or of Safari losing
    // cover.
    for (const auto configuration :
         {FilterConfiguration::off, FilterConfiguration::absent, FilterConfiguration::unknown}) {
        EXPECT_EQ(
            FilterControls::make(FilterStep::of(Step::turnOn), configuration, false).removeConfirmation,
            (FilterControls::Confirmation{
                Question::remove, "This removes the filter from your Mac. Mirelund can set it up again at any time."}));
    }
}

} // namespace
} // namespace mirelund::app
