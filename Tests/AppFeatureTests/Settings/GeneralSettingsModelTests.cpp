// The General pane's model on the virtual clock: its health reads and the looks it plans after them, the
// handover it reads from the session monitor's clock, the diagnostics line, and the removal from the
// confirmation to its outcome, with a verdict that changes under it and a second press during the check again.

#include "AppFeatureTests/Settings/GeneralWorld.h"

#include <gtest/gtest.h>

namespace mirelund::app {
namespace {

using platform::testing::TaskProbe;
using testing::generalAnswer;
using testing::generalRefused;
using testing::generalTimeOut;
using testing::GeneralWorld;
using testing::kGeneralStart;
using Failure = GeneralSettingsModel::ReadFailure;
using Dialog = GeneralSettingsModel::RemovalDialog;

// Waiting for approval counts as not installed: the refresh returns without asking the daemon,
// leaving neither a health answer nor a failure. The component can't be removed in this state, yet
// uninstalling stays possible.
TEST(GeneralSettingsModelReads, NotInstalledAsksNothingAndReadsNotInstalled) {
    GeneralWorld world;
    world.registration = DaemonInstallationStatus::Kind::requiresApproval;
    world.refresh();
    const auto& model = *world.model;
    EXPECT_TRUE(world.healthCalls.empty());
    EXPECT_FALSE(model.isInstalled());
    EXPECT_EQ(model.health(), std::nullopt);
    EXPECT_EQ(model.failure(), std::nullopt);
    EXPECT_EQ(model.noReplyLine(), "Not installed");
    EXPECT_FALSE(model.canRemoveComponent());
    EXPECT_TRUE(model.canUninstall());
    EXPECT_EQ(model.diagnostics(), std::nullopt);
    EXPECT_EQ(GeneralSettingsModel::shortestSession(), "1 minute");
    EXPECT_EQ(GeneralSettingsModel::longestSession(), "24 hours");
}

// Each case gives one answer and the seconds that pass after it. The line is the text for a daemon
// that doesn't reply, and it is compared even where an answer came, because the handover can
// change it.
TEST(GeneralSettingsModelReads, TellTheHandoverAndItsNoticeFromEachAnswer) {
    struct Case {
        const char* name;
        DaemonResult<DaemonHealth> answer;
        double after;
        DaemonHandover handover;
        std::string line;
        std::optional<std::string> notice;
        std::optional<std::string> diagnostics;
    };
    // The application's own build is "test", so "212" and a missing build both count as another
    // one. The same refusal appears at 0 and at 60 seconds: just the time passed turns "finishing"
    // into "restartNeeded". A time-out differs from a refusal in that it starts no handover clock,
    // so the handover stays unknown.
    const Case cases[] = {
        {"the application's own build", generalAnswer("test"), 0, DaemonHandover::inStep, "Not responding",
         std::nullopt, "daemon 1.4 (test) \u00B7 uid 0"},
        {"another build during a session", generalAnswer("212", true), 0, DaemonHandover::waitingForSession,
         "Not responding", "An update will finish when the running session ends.", "daemon 1.4 (212) \u00B7 uid 0"},
        {"another build without a session", generalAnswer("212"), 0, DaemonHandover::finishing, "Being replaced",
         "An update is finishing: the background component is being replaced.", "daemon 1.4 (212) \u00B7 uid 0"},
        {"no build past the grace", generalAnswer(std::nullopt), 60, DaemonHandover::restartNeeded, "Needs a restart",
         "Restart your Mac to finish updating Mirelund. The background component running is from the previous version.",
         "daemon 1.4 \u00B7 uid 0"},
        {"refused", generalRefused(), 0, DaemonHandover::finishing, "Being replaced",
         "An update is finishing: the background component is being replaced.", std::nullopt},
        {"refused past the grace", generalRefused(), 60, DaemonHandover::restartNeeded, "Needs a restart",
         "Restart your Mac to finish updating Mirelund. The background component running is from the previous version.",
         std::nullopt},
        {"timed out with no clock", generalTimeOut(), 0, DaemonHandover::unknown, "Not responding", std::nullopt,
         std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        GeneralWorld world;
        // The first value is how long the read takes on the virtual clock, here no time at all.
        world.health.push_back({0, c.answer});
        world.refresh();
        world.advance(c.after);
        const auto& model = *world.model;
        EXPECT_EQ(model.handover(), c.handover);
        EXPECT_EQ(model.noReplyLine(), c.line);
        const auto notice = model.updateNotice();
        EXPECT_EQ(notice ? std::optional(notice->text) : std::nullopt, c.notice);
        // Attention is asked for in the restart case alone. Where there is no notice the left side
        // is false, which has to agree as well.
        EXPECT_EQ(notice && notice->needsAttention, c.handover == DaemonHandover::restartNeeded);
        EXPECT_EQ(model.diagnostics(), c.diagnostics);
    }
}

// The build never changes here, so the handover stays open. The looks fall at 30 and 60 seconds.
// The second finds the grace used up, and the rest of the 600 seconds brings no further read.
TEST(GeneralSettingsModelLooks, AHandoverIsLookedAtThirtyAndSixtySecondsOnThenNoMore) {
    GeneralWorld world;
    world.lastHealth = generalAnswer("212");
    world.refresh();
    EXPECT_EQ(world.monitor->handoverDueSince(), kGeneralStart);
    world.advance(600);
    EXPECT_EQ(world.readTimes(), (std::vector<double>{0, 30, 60}));
    EXPECT_EQ(world.monitor->handoverDueSince(), kGeneralStart) << "later reads keep the first sight";
    EXPECT_EQ(world.model->handover(), DaemonHandover::restartNeeded);
}

TEST(GeneralSettingsModelLooks, AHandoverFirstSeenPastItsGraceGetsOneLastLook) {
    GeneralWorld world;
    // Starts the handover clock two minutes before the test's own start, so its 60 seconds of
    // grace are over before the first read.
    world.monitor->daemonRefused([] { return kGeneralStart - 120; });
    world.lastHealth = generalAnswer("212");
    world.refresh();
    world.advance(600);
    // A single look follows the first read, though the grace had already ended. A handover first
    // seen at 0 would have had another at 60.
    EXPECT_EQ(world.readTimes(), (std::vector<double>{0, 30}));
}

// A failed look doesn't plan another, or a daemon that never answers would be asked without end.
// The allowance comes back with a successful read.
TEST(GeneralSettingsModelLooks, AFailedReadIsLookedAtOnceUntilAReadSucceeds) {
    GeneralWorld world;
    world.lastHealth = generalTimeOut();
    world.refresh();
    EXPECT_EQ(world.model->failure(),
              (Failure{Failure::Case::unanswered, "The background component didn't answer within 10 seconds."}));
    world.advance(600);
    EXPECT_EQ(world.readTimes(), (std::vector<double>{0, 30})) << "one look, then none until a read succeeds";

    // The clock stands at 600 now. Both reads happen at that moment, the success first, so the
    // failure after it may plan a look again, at 630.
    world.lastHealth = generalAnswer("test");
    world.refresh();
    world.lastHealth = generalTimeOut();
    world.refresh();
    world.advance(600);
    EXPECT_EQ(world.readTimes(), (std::vector<double>{0, 30, 600, 600, 630})) << "a success allows the next look";
}

// Two reads overlap and finish in reverse order. The one started last must win, whatever the order
// in which the answers arrive.
TEST(GeneralSettingsModelLooks, AnOlderReadFinishingLastChangesNothing) {
    GeneralWorld world;
    world.health.push_back({10, generalAnswer("212")}); // the first read, slow
    world.health.push_back({1, generalAnswer("test")}); // the second, quick
    // Held in a probe because the read has to stay under way while the second one starts.
    TaskProbe<void> first(world.registry.main, world.model->refresh());
    // Lets the first read start and take the slow answer from the queue before the second exists.
    // Without this step the two could take each other's answers.
    world.registry.clock.runReady();
    TaskProbe<void> second(world.registry.main, world.model->refresh());
    world.advance(1);
    ASSERT_EQ(world.model->health(), generalAnswer("test"));
    // One second has passed already, so nine more bring the clock to 10, when the slow answer
    // arrives.
    world.advance(9);
    EXPECT_TRUE(first.ended());
    EXPECT_EQ(world.model->health(), generalAnswer("test"));
    EXPECT_EQ(world.monitor->handoverDueSince(), std::nullopt)
        << "the old answer of another build must not start the handover clock";
    EXPECT_EQ(world.model->handover(), DaemonHandover::inStep);
}

// The verdict is worked out again on confirming, since the machine may have changed while the
// dialog was open. If it no longer allows the confirmed kind, the removal is refused with a notice
// in place of the confirmation.
TEST(GeneralSettingsModelRemoval, ConfirmingRemovesOnlyWhileTheVerdictStillAllowsTheConfirmedKind) {
    GeneralWorld world;
    world.refresh();
    world.run(world.model->removeBackgroundComponentTapped());
    // A copy of the dialog, so the confirmation can still be passed on after the model's own
    // dialog has changed.
    const auto dialog = world.model->removalDialog();
    ASSERT_TRUE(dialog && dialog->confirmation());
    EXPECT_EQ(dialog->confirmation()->kind, RemovalKind::daemonAnswers());
    EXPECT_EQ(dialog->confirmation()->message, GeneralSettingsModel::removalWarning);

    world.hosts = HostsBlock::present; // a block appeared while the dialog was open
    world.run(world.model->confirmRemoval(*dialog->confirmation()));
    EXPECT_EQ(world.removals, 0);
    const auto notice = world.model->removalDialog();
    ASSERT_TRUE(notice && notice->notice());
    EXPECT_EQ(notice->notice()->title, GeneralSettingsModel::refusedTitle);
    EXPECT_FALSE(notice->notice()->message.empty());

    // With the block gone and the notice closed, the same two steps go through. This shows that
    // the refusal leaves nothing behind that would stop a later removal.
    world.hosts = HostsBlock::absent;
    world.model->setRemovalDialog(std::nullopt);
    world.run(world.model->removeBackgroundComponentTapped());
    world.run(world.model->confirmRemoval(*world.model->removalDialog()->confirmation()));
    EXPECT_EQ(world.removals, 1);
    EXPECT_EQ(world.model->removalDialog(), std::nullopt);
    EXPECT_EQ(world.model->removalError(), std::nullopt);
}

// The buttons are held from the moment of confirming, not from the start of the removal, because
// the check in between can take long enough for another press.
TEST(GeneralSettingsModelRemoval, BothButtonsAreBusyFromTheConfirmationToTheOutcome) {
    GeneralWorld world;
    world.refresh();
    world.run(world.model->removeBackgroundComponentTapped());
    // Copied out since it is used twice, the second time while the first confirmation is still
    // being worked on.
    const auto confirmation = *world.model->removalDialog()->confirmation();
    world.readTakes = 20; // the check again waits for the daemon
    TaskProbe<void> confirming(world.registry.main, world.model->confirmRemoval(confirmation));
    // Five seconds into a read of 20, so the check is still waiting and the removal hasn't begun.
    world.advance(5);
    ASSERT_FALSE(confirming.ended());
    EXPECT_FALSE(world.model->canRemoveComponent());
    EXPECT_FALSE(world.model->canUninstall());
    EXPECT_FALSE(world.model->isRemovingComponent()) << "the note waits for the removal itself";

    // A second press during the check again: neither a second verdict nor an uninstall starts.
    TaskProbe<void> second(world.registry.main, world.model->removeBackgroundComponentTapped());
    // Runs what is ready without moving the clock. The second press ends here, so it returned
    // early instead of waiting for a read of its own.
    world.registry.clock.runReady();
    EXPECT_TRUE(second.ended());
    world.model->uninstallButtonTapped();
    EXPECT_EQ(world.model->uninstall(), nullptr);
    // The same confirmation sent again while the first is being checked. Both tasks end, but the
    // count below shows one removal.
    TaskProbe<void> secondConfirm(world.registry.main, world.model->confirmRemoval(confirmation));
    world.advance(600);
    EXPECT_TRUE(confirming.ended());
    EXPECT_TRUE(secondConfirm.ended());
    EXPECT_EQ(world.removals, 1);
    // The buttons have to be released once the outcome is known, or the pane would stay busy.
    EXPECT_TRUE(world.model->canUninstall());
}

// With nothing registered there is nothing to confirm, so the press leads straight to a notice.
// Uninstalling doesn't depend on a registered component and opens its sheet all the same.
TEST(GeneralSettingsModelRemoval, NothingRegisteredIsANoticeAndUninstallOpensAndClosesItsSheet) {
    GeneralWorld world;
    world.registration = DaemonInstallationStatus::Kind::notRegistered;
    world.run(world.model->removeBackgroundComponentTapped());
    EXPECT_EQ(world.model->removalDialog(),
              Dialog::of(GeneralSettingsModel::RemovalNotice{std::string(GeneralSettingsModel::nothingToRemoveTitle),
                                                             std::string(GeneralSettingsModel::nothingToRemove)}));
    world.model->uninstallButtonTapped();
    const auto sheet = world.model->uninstall();
    ASSERT_NE(sheet, nullptr);
    // Cancelling goes through the sheet, and the model has to hear of it and let go of the sheet,
    // or the pane would go on showing it.
    world.run(sheet->perform(UninstallSheet::ViewAction::cancelTapped));
    EXPECT_EQ(world.model->uninstall(), nullptr);
}

// A time-out leaves no diagnostics line, and copying then must not touch the clipboard, not even
// with an empty text. After an answer the same call copies the line once.
TEST(GeneralSettingsModelDiagnostics, CopyPutsTheLineOnTheClipboardOnlyWhenThereIsOne) {
    GeneralWorld world;
    world.lastHealth = generalTimeOut();
    world.refresh();
    world.model->copyDiagnostics();
    EXPECT_TRUE(world.copied.empty());
    world.lastHealth = generalAnswer("212");
    world.refresh();
    world.model->copyDiagnostics();
    EXPECT_EQ(world.copied, std::vector<std::string>{"daemon 1.4 (212) \u00B7 uid 0"});
}

} // namespace
} // namespace mirelund::app
