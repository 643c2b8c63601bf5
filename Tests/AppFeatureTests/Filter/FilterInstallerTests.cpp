// The filter installer on the virtual clock over scripted clients: requests and their effects, the start
// confirmation and its give-up, cancellation by turning off, the once-per-process update, coming forward, and the
// removal for the uninstaller.

#include "FilterInstallerWorld.h"

#include <gtest/gtest.h>

namespace mirelund::app {
namespace {

using testing::FilterInstallerWorld;
using Event = FilterRequest::Event;
using Kind = FilterRequest::Kind;
using Lines = std::vector<std::string>;

// These stand for a final answer from the system, an installed copy whose summary version is
// 1.4/212, and the reason stored when a start is not confirmed.
const auto kCompleted = Event::of(Event::Case::completed);
const FilterExtensionProperties kEnabledCopy{"1.4", "212", true, false, false};
const std::string kGaveUp(FilterStart::gaveUpMessage);

// Returns a count only after the stream has ended, so a value in the probe proves the end as well
// as the number. The stream is taken by value because the coroutine must own it across its
// suspensions.
boost::asio::awaitable<int> countingUntilTheEnd(platform::AsyncStream<std::monostate> stream) {
    int count = 0;
    while (auto element = co_await stream.next()) ++count;
    co_return count;
}

TEST(FilterInstallerRequests, AnActivationThatCompletesSwitchesOnConfirmsAndReadsAgain) {
    FilterInstallerWorld world;
    world.answers.push_back({{kCompleted}});
    // A report received at the very moment of asking is fresh enough, and the virtual clock has
    // not moved yet. Without this line the confirmation would run into its time limit.
    world.reportedAt = world.start;
    world.installer->turnOn();
    world.run(world.installer->awaitRequest());
    // The order is the point: filtering is switched on before the daemon's health is read for a
    // report of the start, and the last two reads come after that, so they show the final state.
    EXPECT_EQ(world.calls,
              (Lines{"activate", "switch on", "read configuration", "health", "read configuration", "read extension"}));
    EXPECT_EQ(world.installer->request(), FilterRequest::idle());
    EXPECT_EQ(world.installer->configuration(), FilterConfiguration::on);
    EXPECT_FALSE(world.offerDeclinedStored());
    const auto notices = world.sink->messages(platform::LogLevel::notice);
    EXPECT_NE(std::find(notices.begin(), notices.end(), "filtering enabled: true"), notices.end())
        << "a Boolean logs as a word, not as 1";
}

// The expected result is a plain yes or no; what each answer means for the request, the saved
// configuration and the log is spelled out in the test's two branches.
struct ConfirmationCase {
    const char* name;
    std::optional<double> reportedAfter; // seconds after the switch
    FilterReport::Outcome outcome;
    bool confirmed;
};

TEST(FilterInstallerRequests, AStartIsConfirmedOnlyByAReportOfAppliedRulesReceivedAfterAsking) {
    using Outcome = FilterReport::Outcome;
    // The system completes the activation in each row, so the differences come only from the
    // report: missing, too early, in time, or in time but with rules that failed to apply.
    const ConfirmationCase cases[] = {
        {"no report", std::nullopt, Outcome::applied, false},
        {"received a second before asking", -1, Outcome::applied, false},
        {"received three seconds after", 3, Outcome::applied, true},
        {"a failed apply", 1, Outcome::applyFailed, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FilterInstallerWorld world;
        world.answers.push_back({{kCompleted}});
        // With no value the world's report time stays unset, which is how the "no report" row is
        // made.
        if (c.reportedAfter) world.reportedAt = world.start + *c.reportedAfter;
        world.reportOutcome = c.outcome;
        world.installer->turnOn();
        // The request counts as running until the start is confirmed or given up, so for the
        // unconfirmed rows this wait spans the ten virtual seconds.
        world.run(world.installer->awaitRequest());
        if (c.confirmed) {
            EXPECT_EQ(world.installer->request(), FilterRequest::idle());
            EXPECT_EQ(world.saved, FilterConfiguration::on);
            EXPECT_TRUE(world.faults().empty());
        } else {
            // Giving up turns the request into a failed activation and switches filtering off
            // again, so a filter that never reported is not left on.
            EXPECT_EQ(world.installer->request(), FilterRequest::failed(Kind::activate, kGaveUp))
                << "although the system's request completed";
            EXPECT_EQ(world.saved, FilterConfiguration::off);
            EXPECT_EQ(world.faults(), Lines{"no report of a start within 10.000000s; switching filtering back off"});
            // The limit is inclusive at ten seconds but is noticed only when a round looks at it,
            // so the end may fall a little after ten and must stay below eleven.
            EXPECT_GE(world.now() - world.start, 10.0);
            EXPECT_LT(world.now() - world.start, 11.0) << "one health read and a pause a round";
        }
    }
}

TEST(FilterInstallerRequests, TurningOffWhileAStartIsConfirmedEndsTheConfirmationWithoutGivingUp) {
    FilterInstallerWorld world;
    world.answers.push_back({{kCompleted}});
    // No report time is set, so the confirmation keeps waiting. The test settles and advances the
    // clock by hand, as waiting for the request would run on to the give-up.
    world.installer->turnOn();
    world.settle();
    world.advance(3);
    ASSERT_EQ(world.installer->request(), FilterRequest::inFlight(Kind::activate, true)) << "confirming";
    world.run(world.installer->turnOff());
    // Twenty more seconds go well past the ten-second limit. A confirmation still alive would give
    // up in that time, log a fault and switch off a second time.
    world.advance(20);
    EXPECT_EQ(world.installer->request(), FilterRequest::idle());
    EXPECT_TRUE(world.faults().empty());
    EXPECT_EQ(world.saved, FilterConfiguration::off);
    EXPECT_TRUE(world.offerDeclinedStored());
    EXPECT_EQ(std::count(world.calls.begin(), world.calls.end(), "switch off"), 1);
}

TEST(FilterInstallerRequests, ANewActionCancelsTheRequestAwaitingApproval) {
    FilterInstallerWorld world;
    world.saved = FilterConfiguration::on;
    world.copies = {kEnabledCopy};
    // The true after the events keeps the request open once they are delivered. The removal thus
    // stays at "needs approval" with no final answer, until something else ends it.
    world.answers.push_back({{Event::of(Event::Case::needsApproval)}, true});
    world.installer->remove();
    world.settle();
    EXPECT_EQ(world.installer->step().is, FilterStep::Case::allowExtension);
    // The new activation takes this second answer. It completes at once, and the report time below
    // lets its start be confirmed.
    world.answers.push_back({{kCompleted}});
    world.reportedAt = world.start;
    world.installer->turnOn();
    world.run(world.installer->awaitRequest());
    // Idle shows that the abandoned removal neither holds the request back nor puts its own state
    // over the new one.
    EXPECT_EQ(world.installer->request(), FilterRequest::idle());
    EXPECT_EQ(world.calls.back(), "read extension");
    EXPECT_EQ(std::count(world.calls.begin(), world.calls.end(), "activate"), 1);
}

TEST(FilterInstallerRequests, OnlyAnApprovedRequestThePersonStartedComesForward) {
    FilterInstallerWorld world;
    auto first = world.installer->comeForwardRequests();
    // The stream is moved into the counter, so the only thing that can end it is the installer.
    // Asking for the second stream does that, and the count comes back as 0.
    platform::testing::TaskProbe<int> firstCount(world.main, countingUntilTheEnd(std::move(first)));
    auto second = world.installer->comeForwardRequests();
    world.settle();
    EXPECT_EQ(firstCount.value(), 0) << "a new listener ends the previous stream";

    platform::testing::TaskProbe<int> secondCount(world.main, countingUntilTheEnd(std::move(second)));
    // Approval followed by completion is the one path that brings the app forward. Approval also
    // drops the switch-on, so no report is needed for this request to end.
    world.answers.push_back({{Event::of(Event::Case::needsApproval), kCompleted}});
    world.installer->coverSafari();
    world.run(world.installer->awaitRequest());
    // The world now holds an enabled 1.4/212 with filtering on while 1.5/220 is bundled, so the
    // refresh starts an update by itself. It goes through the same approval and completion as the
    // first request.
    world.copies = {kEnabledCopy};
    world.saved = FilterConfiguration::on;
    world.bundled = "1.5/220";
    world.answers.push_back({{Event::of(Event::Case::needsApproval), kCompleted}});
    world.run(world.installer->refresh());
    world.run(world.installer->awaitRequest());
    EXPECT_EQ(std::count(world.calls.begin(), world.calls.end(), "activate"), 2) << "the update asked too";
    (void)world.installer->comeForwardRequests();
    // The third stream, taken and dropped above, ends the second one. Only then can the counter
    // return its value.
    world.settle();
    // Two approved activations completed but only one element arrived: the update, which nobody
    // tapped for, does not bring the app forward.
    EXPECT_EQ(secondCount.value(), 1);
}

TEST(FilterInstallerUpdates, TheBundledBuildIsAskedForOnceAndNotWhileASessionMayRun) {
    FilterInstallerWorld world;
    world.copies = {kEnabledCopy};
    world.saved = FilterConfiguration::on;
    world.bundled = "1.5/220";
    world.session = SessionState{};
    // This open answer is queued early but must not be used by the first two refreshes, because a
    // request would start while a session may run. The third refresh takes it.
    world.answers.push_back({{}, true});
    world.run(world.installer->refresh());
    // The session is still set, but the unknown flag goes first: the second notice says "unknown"
    // and not "running".
    world.sessionUnknown = true;
    world.run(world.installer->refresh());
    EXPECT_EQ(std::count(world.calls.begin(), world.calls.end(), "activate"), 0);
    const auto notices = world.sink->messages(platform::LogLevel::notice);
    EXPECT_EQ(std::count(notices.begin(), notices.end(),
                         "a newer filter is bundled, but the daemon says running: waiting for the session to end"),
              1);
    EXPECT_EQ(std::count(notices.begin(), notices.end(),
                         "a newer filter is bundled, but the daemon says unknown: waiting for the session to end"),
              1);

    world.sessionUnknown = false;
    world.session.reset();
    world.run(world.installer->refresh());
    world.settle();
    // An update carries false for the switch-on, unlike a tap on turn on, since filtering is
    // already on.
    EXPECT_EQ(world.installer->request(), FilterRequest::inFlight(Kind::activate, false));
    world.openRequest->yield(kCompleted);
    world.openRequest->finish();
    world.reportedAt = world.start;
    world.reportVersion = "1.5/220";
    // The new copy is enabled beside the old one before the request is awaited, so the reads after
    // completion find the bundled build.
    world.copies = {{"1.5", "220", true, false, false}, kEnabledCopy};
    world.run(world.installer->awaitRequest());
    // Taking the new copy away makes 1.4/212 differ from the bundled 1.5/220 again, with no
    // session and an idle request. The update's conditions hold once more, so only the memory of
    // having asked can stop a second activation.
    world.copies = {kEnabledCopy};
    world.run(world.installer->refresh());
    world.settle();
    EXPECT_EQ(std::count(world.calls.begin(), world.calls.end(), "activate"), 1) << "once per process";
    EXPECT_EQ(world.installer->request(), FilterRequest::idle());
}

TEST(FilterInstallerReads, FailuresLeaveWhatTheyMust) {
    FilterInstallerWorld world;
    // The two reads fail independently. Here the configuration cannot be read and becomes unknown,
    // while the extension read still gives its version.
    world.readFailure = ErrorObject{"d", 1, "The preferences could not be loaded."};
    world.copies = {kEnabledCopy};
    world.run(world.installer->refresh());
    EXPECT_EQ(world.installer->configurationError(), "The preferences could not be loaded.");
    EXPECT_EQ(world.installer->configuration(), FilterConfiguration::unknown);
    EXPECT_EQ(world.installer->installedVersion(), "1.4/212");
    world.readFailure.reset();
    // Now the other read fails. The extension turns unknown and the version is dropped, so a value
    // from the earlier read is not shown as current.
    world.propertiesFailure = SystemExtensionClient::readTimedOut();
    world.run(world.installer->refresh());
    EXPECT_EQ(world.installer->configurationError(), "The preferences could not be loaded.") << "a read clears none";
    EXPECT_EQ(world.installer->configuration(), FilterConfiguration::absent);
    EXPECT_EQ(world.installer->installedExtension(), FilterExtension::unknown);
    EXPECT_EQ(world.installer->installedVersion(), std::nullopt);
}

// Declining is stored and does nothing else: the empty log shows that neither the system nor the
// daemon is called.
TEST(FilterInstallerActions, DecliningStartsNoRequest) {
    FilterInstallerWorld world;
    world.installer->declineOffer();
    world.settle();
    EXPECT_TRUE(world.offerDeclinedStored());
    EXPECT_EQ(world.calls, Lines{});
    EXPECT_EQ(world.installer->request(), FilterRequest::idle());
}

// The copies after deactivation are what the system lists once the request has completed, which
// lets a row tell a filter that is gone from one that lingers. The last field says whether a
// deactivation is asked for at all.
struct RemovalCase {
    const char* name;
    FilterConfiguration saved;
    std::vector<FilterExtensionProperties> copies;
    std::vector<FilterExtensionProperties> copiesAfterDeactivation;
    std::vector<Event> answers;
    std::optional<ErrorObject> switchFailure;
    std::optional<ErrorObject> removeFailure;
    FilterRemoval removal;
    bool deactivates;
};

TEST(FilterInstallerRemoval, SaysWhatBecameOfTheFilter) {
    using Case = FilterRemoval::Case;
    using C = FilterConfiguration;
    const ErrorObject refused{"NEFilterErrorDomain", 5, "The configuration could not be saved."};
    // A switch-off or a removal of the configuration that fails ends as failed with the system's
    // own words. After a completed deactivation, a copy still listed means removed after a
    // restart, and an empty list means removed. When the events end on "needs approval" no final
    // answer came, which counts as a failure with the unfinished text.
    const RemovalCase cases[] = {
        {"nothing there",
         C::absent,
         {},
         {},
         {},
         std::nullopt,
         std::nullopt,
         FilterRemoval::of(Case::nothingToRemove),
         false},
        {"a configuration alone",
         C::off,
         {},
         {},
         {},
         std::nullopt,
         std::nullopt,
         FilterRemoval::of(Case::removed),
         false},
        {"a configuration that stays",
         C::off,
         {},
         {},
         {},
         std::nullopt,
         refused,
         FilterRemoval::failed(refused.description),
         false},
        {"filtering that will not switch off",
         C::on,
         {kEnabledCopy},
         {},
         {kCompleted},
         refused,
         std::nullopt,
         FilterRemoval::failed(refused.description),
         false},
        {"a copy still listed",
         C::off,
         {kEnabledCopy},
         {kEnabledCopy},
         {kCompleted},
         std::nullopt,
         std::nullopt,
         FilterRemoval::of(Case::removedAfterRestart),
         true},
        {"gone",
         C::on,
         {kEnabledCopy},
         {},
         {kCompleted},
         std::nullopt,
         std::nullopt,
         FilterRemoval::of(Case::removed),
         true},
        {"refused by the system",
         C::off,
         {kEnabledCopy},
         {kEnabledCopy},
         {Event::failed("Not allowed.")},
         std::nullopt,
         std::nullopt,
         FilterRemoval::failed("Not allowed."),
         true},
        {"no final answer",
         C::off,
         {kEnabledCopy},
         {kEnabledCopy},
         {Event::of(Event::Case::needsApproval)},
         std::nullopt,
         std::nullopt,
         FilterRemoval::failed(std::string(FilterRemoval::unfinished)),
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FilterInstallerWorld world;
        world.saved = c.saved;
        world.copies = c.copies;
        world.copiesAfterDeactivation = c.copiesAfterDeactivation;
        // Rows without a deactivation leave this answer unused. In the row where switching off is
        // refused a completion is queued, yet the removal stops before asking for it.
        world.answers.push_back({c.answers});
        world.switchFailure = c.switchFailure;
        world.removeFailure = c.removeFailure;
        EXPECT_EQ(world.run(world.installer->removeForUninstall()), c.removal);
        EXPECT_EQ(std::count(world.calls.begin(), world.calls.end(), "deactivate"), c.deactivates ? 1 : 0);
        if (c.removal.is == Case::nothingToRemove) {
            // With nothing to remove the two reads are the whole log, so nothing was switched or
            // requested.
            EXPECT_EQ(world.calls, (Lines{"read configuration", "read extension"}));
        }
    }
}

TEST(FilterInstallerRemoval, WaitsForTheRunningRequestAndStartsNoneMeanwhile) {
    FilterInstallerWorld world;
    // An open request without events leaves the activation in flight when the removal begins.
    world.answers.push_back({{}, true});
    world.installer->turnOn();
    world.settle();
    world.copies = {kEnabledCopy};
    world.copiesAfterDeactivation = {kEnabledCopy};
    world.saved = FilterConfiguration::off;
    world.answers.push_back({{}, true});
    // The probe starts the removal and lets the test go on while it is suspended; running it to
    // the end here would block on the open deactivation.
    platform::testing::TaskProbe<FilterRemoval> removal(world.main, world.installer->removeForUninstall());
    world.settle();
    // The activation never got a final answer, yet the request is already the deactivation. The
    // removal takes its place and does not wait for the system to answer it.
    ASSERT_EQ(world.installer->request(), FilterRequest::inFlight(Kind::deactivate, false));
    // This tap falls in the middle of the removal and must be dropped, not kept for later: the
    // count of activations is still one after the removal has ended.
    world.installer->turnOn();
    world.settle();
    // The open request is now the deactivation's, as the later request replaced the first.
    // Finishing it lets the removal go on to its last read, where the copy is still listed.
    world.openRequest->yield(kCompleted);
    world.openRequest->finish();
    world.settle();
    ASSERT_TRUE(removal.value());
    EXPECT_EQ(*removal.value(), FilterRemoval::of(FilterRemoval::Case::removedAfterRestart));
    EXPECT_EQ(std::count(world.calls.begin(), world.calls.end(), "activate"), 1) << "none during the removal";
    // The same tap works once the removal has returned, so the block on new requests is lifted at
    // its end.
    world.answers.push_back({{}, true});
    world.installer->turnOn();
    world.settle();
    EXPECT_EQ(std::count(world.calls.begin(), world.calls.end(), "activate"), 2) << "and again after it";
}

TEST(FilterInstallerRemoval, ACancelledRemovalLeavesLaterActionsWorking) {
    FilterInstallerWorld world;
    world.copies = {kEnabledCopy};
    world.saved = FilterConfiguration::off;
    world.answers.push_back({{}, true});
    {
        // The inner block destroys the probe before the next action, so nothing of the removal is
        // left when the new request starts.
        platform::testing::TaskProbe<FilterRemoval> removal(world.main, world.installer->removeForUninstall());
        world.settle();
        ASSERT_EQ(world.installer->request(), FilterRequest::inFlight(Kind::deactivate, false));
        // The deactivation is still unanswered at this point, so the removal ends by cancellation
        // and never reaches its normal return.
        removal.cancel();
        world.settle();
        ASSERT_TRUE(removal.ended());
    }
    world.answers.push_back({{}, true});
    world.installer->turnOn();
    world.settle();
    // An activation goes out, so the block on new requests is lifted on cancellation too. If it
    // were lifted only on a normal return, each later tap would be ignored.
    EXPECT_EQ(std::count(world.calls.begin(), world.calls.end(), "activate"), 1);
}

} // namespace
} // namespace mirelund::app
