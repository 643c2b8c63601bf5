// The Coverage pane's model over the scripted filter world: when it asks the daemon, and what it asks the person
// before turning the filter off or removing it.

#include "AppFeature/Coverage/CoverageSettingsModel.h"

#include "../Filter/FilterInstallerWorld.h"

#include <gtest/gtest.h>

namespace mirelund::app {
namespace {

using testing::FilterInstallerWorld;
using Question = FilterControls::Confirmation::Case;

// The world is the base class, so its clients and installer are built before the model that takes
// them and outlive it on destruction. The model and the assertions therefore share one scripted
// state.
struct CoveragePaneWorld : FilterInstallerWorld {
    CoverageSettingsModel model{{daemonClient(), registrarClient(), installer}};

    void refresh() { run(model.refresh()); }
    // Counts just the two log entries that reach the daemon. Reads of the configuration or the
    // extension land in the same log and must not count here.
    [[nodiscard]] long daemonCalls() const {
        return std::count(calls.begin(), calls.end(), "health") + std::count(calls.begin(), calls.end(), "session");
    }
};

// The first four values after the name set up the world; the last three are what the pane must
// then show.
struct AskingCase {
    const char* name;
    FilterConfiguration saved;
    DaemonInstallationStatus::Kind registration;
    bool sessionRuns;
    bool sessionUnknown;
    bool asksDaemon;
    bool asksBeforeTurningOff;
    bool offersRemoval;
};

TEST(CoverageSettingsModelReads, AskTheDaemonOnlyWhenSafeAndTakeAnUnknownSessionAsRunning) {
    using Kind = DaemonInstallationStatus::Kind;
    // In the first two rows a session runs but the daemon is not asked, so no question guards
    // turning off and removal stays on offer. In the last row no session is set, yet an unknown
    // answer gives the same controls as a running one.
    const AskingCase cases[] = {
        {"filtering off", FilterConfiguration::off, Kind::enabled, true, false, false, false, true},
        {"registration awaiting approval", FilterConfiguration::on, Kind::requiresApproval, true, false, false, false,
         true},
        {"no session", FilterConfiguration::on, Kind::enabled, false, false, true, false, true},
        {"a session", FilterConfiguration::on, Kind::enabled, true, false, true, true, false},
        {"the daemon cannot say", FilterConfiguration::on, Kind::enabled, false, true, true, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh world per row starts with an empty call log, so a count above zero comes from
        // this row's refresh.
        CoveragePaneWorld world;
        world.saved = c.saved;
        world.copies = {{"1.0", "1", true, false, false}};
        world.registration = {c.registration};
        if (c.sessionRuns) world.session = SessionState{};
        world.sessionUnknown = c.sessionUnknown;
        world.refresh();
        EXPECT_EQ(world.daemonCalls() > 0, c.asksDaemon);
        const auto controls = world.model.controls();
        EXPECT_EQ(controls.turnOffConfirmation.has_value(), c.asksBeforeTurningOff);
        EXPECT_EQ(controls.canRemove, c.offersRemoval);
    }
}

TEST(CoverageSettingsModelActions, TurnOffAsksDuringASessionAndActsOnlyOnContinue) {
    CoveragePaneWorld world;
    world.saved = FilterConfiguration::on;
    world.copies = {{"1.0", "1", true, false, false}};
    world.session = SessionState{};
    world.refresh();
    // With a session running, the tap only raises the question; the saved configuration changes on
    // confirm.
    world.run(world.model.turnOffTapped());
    ASSERT_TRUE(world.model.pendingConfirmation());
    EXPECT_EQ(world.model.pendingConfirmation()->is, Question::turnOff);
    world.model.dismissConfirmation();
    EXPECT_EQ(world.saved, FilterConfiguration::on) << "cancelling leaves the filter untouched";

    world.run(world.model.turnOffTapped());
    // The dismissed question is gone, so the second tap has to raise a new one, and that one is
    // handed back to confirm.
    world.run(world.model.confirm(*world.model.pendingConfirmation()));
    EXPECT_EQ(world.model.pendingConfirmation(), std::nullopt);
    EXPECT_EQ(world.saved, FilterConfiguration::off);
    EXPECT_EQ(world.model.configuration(), FilterConfiguration::off);
    // Turning off also stores the offer as declined.
    EXPECT_TRUE(world.offerDeclinedStored());
}

TEST(CoverageSettingsModelActions, RemovalIsAlwaysAskedAndRunsOnTheInstaller) {
    CoveragePaneWorld world;
    world.saved = FilterConfiguration::off;
    world.copies = {{"1.0", "1", true, false, false}};
    // The answer is queued before confirming, because the deactivation takes its events from this
    // list.
    world.answers.push_back({{FilterRequest::Event::of(FilterRequest::Event::Case::completed)}});
    world.refresh();
    // No session is set and filtering is already off, yet removal still raises a question.
    world.model.removeTapped();
    ASSERT_TRUE(world.model.pendingConfirmation());
    EXPECT_EQ(world.model.pendingConfirmation()->message,
              "This removes the filter from your Mac. Mirelund can set it up again at any time.");
    world.run(world.model.confirm(*world.model.pendingConfirmation()));
    // The removal runs as a request on the installer, so the test waits for that request before it
    // looks at the log.
    world.run(world.installer->awaitRequest());
    EXPECT_EQ(world.calls.back(), "read extension");
    EXPECT_EQ(std::count(world.calls.begin(), world.calls.end(), "deactivate"), 1);
    EXPECT_EQ(world.saved, FilterConfiguration::absent);
}

} // namespace
} // namespace mirelund::app
