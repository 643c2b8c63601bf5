/*
 * Checks the uninstall sheet in two ways: the wording functions are given plans, stops and reports
 * directly, and the model is driven by sheet actions over a scripted client. In the model tests,
 * appearing assesses the situation and leads to a confirmation or a refusal, pressing uninstall
 * starts the run, and the run ends finished or stopped. Time, calendar, locale and home folder are
 * fixed, so whole sentences can be compared exactly. Those sentences use the macOS wording; one
 * test covers how they are rewritten for Linux.
 */
#include "MirelundCore/Text/PlatformWords.h"
#include "AppFeature/Removal/UninstallModel.h"
#include "AppFeatureTests/Removal/ScriptedUninstall.h"
#include "Platform/Testing/TestRegistry.h"

#include <gtest/gtest.h>

namespace mirelund::app {
namespace {

using removalTesting::Calls;
using removalTesting::ScriptedUninstall;
using SheetLine = UninstallSheet::Line;
using SheetLines = std::vector<UninstallSheet::Line>;
using SheetAction = UninstallSheet::ViewAction;

// Monday 2026-03-02 10:00:00 in Berlin.
const Date kModelNow = Date::fromUnixSeconds(1'772'442'000);
constexpr const char* kModelLocale = "en_GB";

// Runs one of the model's actions to its end on the main queue.
void performToEnd(platform::testing::TestRegistry& registry, boost::asio::awaitable<void> action) {
    // The probe takes over the action and runReady drives the work that is ready. An action still
    // waiting after that counts as not ended and fails the check below.
    platform::testing::TaskProbe<void> probe(registry.main, std::move(action));
    registry.clock.runReady();
    // ASSERT_TRUE returns from this helper only, so a calling test carries on after the failure
    // and may report more.
    ASSERT_TRUE(probe.ended() && !probe.failure());
}

// value() throws when the zone can't be had, so a machine without it fails outright instead of
// comparing times from another zone.
[[nodiscard]] Calendar berlin() { return Calendar::inZone("Europe/Berlin").value().withLocale(kModelLocale); }

// A model over `client` for Ana, at home in Berlin at the fixed time.
[[nodiscard]] std::shared_ptr<UninstallModel> berlinModel(UninstallClient client, std::function<void()> dismissed) {
    // Each of these gives the same answer on every call, which leaves the client's answers and the
    // actions as the only things that change what the model says.
    return std::make_shared<UninstallModel>(UninstallModel::Settings{.client = std::move(client),
                                                                     .now = [] { return kModelNow; },
                                                                     .calendar = [] { return berlin(); },
                                                                     .locale = [] { return std::string(kModelLocale); },
                                                                     .home = "/home/ana"},
                                            std::move(dismissed));
}

// Member order matters: the model is built last, from a client over `scripted` and a callback that
// counts into `dismissed`, and it is destroyed first. Both hold addresses inside this struct, so a
// world must not be copied or moved to another place.
struct ModelWorld {
    platform::testing::TestRegistry registry;
    ScriptedUninstall scripted;
    int dismissed = 0;
    std::shared_ptr<UninstallModel> model = berlinModel(scripted.client(), [this] { ++dismissed; });

    void perform(SheetAction action) { performToEnd(registry, model->perform(action)); }
};

const SheetLine kSheetLists{"Your lists and settings stay, so a reinstall carries on from them.", false};
// Expected only when the plan has a filter to remove, and then as the last line of the
// confirmation.
const SheetLine kSheetAdmin{
    "macOS asks for Touch ID or a password to remove the network filter: an administrator's, on a standard account.",
    false};
// In the stop cases this follows a filter that was removed before a later step stopped the run. It
// is left out when there was nothing to remove, and when the filter itself is what stopped the
// run.
const SheetLine kFilterWasRemoved{
    "The network filter was removed. If you keep Mirelund, set it up again in Settings \u2192 Coverage.", false};

// The order of the lines is part of the check: what goes, the window that will be missed,
// schedules that stay behind, what is kept, and the password prompt.
TEST(UninstallModelWords, TheConfirmationSaysWhatGoesAndWhatStays) {
    const auto calendar = berlin();
    // Times count from Monday 10:00. Adding 3.5 hours gives 13:30 the same day, so the time stands
    // alone; adding two days less an hour gives Wednesday 09:00, so the weekday is named. The
    // clocks don't change in between, so days counted in seconds keep the wall time.
    const struct {
        const char* name;
        // Kind, filter present, next window. Only a silent daemon adds the line about schedules
        // staying on disk, and of the two silences tried only restartNeeded adds the advice to
        // restart first.
        UninstallPlan plan;
        // The boolean beside each text is compared as well, so a line with the right words and the
        // wrong flag fails.
        SheetLines lines;
    } cases[] = {
        {"no filter, the daemon answers, no window",
         {RemovalKind::daemonAnswers(), false, std::nullopt},
         {{"This removes Mirelund's background component for every account on this Mac, and moves Mirelund to the "
           "Trash.",
           false},
          kSheetLists}},
        {"a filter, a component from before an update, a window later today",
         {RemovalKind::daemonSilent(DaemonSilence::restartNeeded), true,
          UpcomingWindow{"Deep \u201Cwork\u201D", kModelNow + 3.5 * 3600}},
         {{"This removes Mirelund's background component and its network filter for every account on this Mac, and "
           "moves "
           "Mirelund to the Trash.",
           false},
          {"Your schedules stop with it. \u201CDeep \u201Cwork\u201D\u201D would have started at 13:30.", true},
          {"Mirelund can't reach its background component, so its schedules stay in "
           "/var/lib/com.example.mirelund.daemon. "
           "They do nothing without it, but a reinstall picks them up. Restarting your Mac first lets Mirelund remove "
           "them too.",
           true},
          kSheetLists,
          kSheetAdmin}},
        {"a component awaiting approval, a window on another day",
         {RemovalKind::daemonSilent(DaemonSilence::notAllowed), false,
          UpcomingWindow{"Mornings", kModelNow + 2 * 86400 - 3600}},
         {{"This removes Mirelund's background component for every account on this Mac, and moves Mirelund to the "
           "Trash.",
           false},
          {"Your schedules stop with it. \u201CMornings\u201D would have started on Wednesday at 09:00.", true},
          {"Mirelund can't reach its background component, so its schedules stay in "
           "/var/lib/com.example.mirelund.daemon. "
           "They do nothing without it, but a reinstall picks them up.",
           true},
          kSheetLists}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(UninstallModel::Words::confirmation(c.plan, kModelNow, calendar, kModelLocale), c.lines);
    }
    // One day ahead is already named by its weekday, not as tomorrow. The weekday follows the
    // locale, while "on" and "at" stay English because the frame of the sentence isn't translated.
    EXPECT_EQ(UninstallModel::Words::when(kModelNow + 86400, kModelNow, berlin().withLocale("de_DE"), "de_DE"),
              "on Dienstag at 10:00");
}

// The reason for the stop comes first and what had already been done follows, so the user can tell
// what state the Mac is in.
TEST(UninstallModelWords, AStoppedRunSaysWhereItStoppedAndWhatItHadDone) {
    const auto calendar = berlin();
    const auto removed = FilterRemoval::of(FilterRemoval::Case::removed);
    const auto nothing = FilterRemoval::of(FilterRemoval::Case::nothingToRemove);
    // One path lies under the home folder and one outside it: the first is shown as
    // ~/.cache/com.example.mirelund.app, the second stays /srv/x.
    const UninstallReport leftTwo{removed, false, {"/home/ana/.cache/com.example.mirelund.app", "/srv/x"}, false};
    const struct {
        const char* name;
        // An empty configuration means that the filter's state couldn't be read. It gets a
        // sentence of its own, so the sheet never claims that a filter is on when that isn't
        // known.
        UninstallStop stop;
        // How the filter's removal went, then whether the schedules were cleared. With true, the
        // changedTo and componentKept cases add "Your schedules were removed."; a default value,
        // as in the session case, adds nothing to the reason.
        UninstallProgress progress;
        SheetLines lines;
    } cases[] = {
        {"the filter still on, though removed",
         UninstallStop::filterLeft(removed, FilterConfiguration::on),
         {removed, true},
         {{"The network filter is still set up.", false},
          {"The network filter is still on. If websites stop loading, switch it off in System Settings \u2192 Network "
           "\u2192 Filters.",
           false},
          {"Nothing else was removed.", false}}},
        {"the filter's removal failed, the configuration unread",
         UninstallStop::filterLeft(FilterRemoval::failed("It failed."), std::nullopt),
         {FilterRemoval::failed("It failed."), false},
         {{"The network filter couldn't be removed: It failed.", false},
          {"Mirelund couldn't read the network filter's state. If websites stop loading, switch it off in System "
           "Settings "
           "\u2192 Network \u2192 Filters.",
           false},
          {"Nothing else was removed.", false}}},
        {"schedules unconfirmed after a removed filter",
         UninstallStop::schedulesKept(SchedulesFailure::unconfirmed()),
         {removed, false},
         {{"Mirelund couldn't confirm your schedules were removed.", false}, kFilterWasRemoved}},
        {"schedules refused, no filter to remove",
         UninstallStop::schedulesKept(SchedulesFailure::refused("No.")),
         {nothing, false},
         {{"Your schedules couldn't be removed: No.", false}}},
        {"another kind after the schedules",
         UninstallStop::changedTo(RemovalVerdict::allowed(RemovalKind::nothingRegistered())),
         {removed, true},
         {{"Something changed while uninstalling, so Mirelund stopped. Press Uninstall Mirelund\u2026 again to see "
           "what it "
           "would remove.",
           false},
          kFilterWasRemoved,
          {"Your schedules were removed.", false}}},
        {"a session before anything was touched",
         UninstallStop::changedTo(RemovalVerdict::refused(RemovalRefusal::sessionRunning(std::nullopt))),
         {},
         {{"A session is running. Try again after it ends.", false}}},
        {"the component put back",
         UninstallStop::componentKept(ComponentRemoval::putBack(
             PutBackReason::hostsUnreadable, DaemonInstallationStatus{DaemonInstallationStatus::Kind::enabled, ""})),
         {nothing, true},
         {{"Mirelund couldn't check /etc/hosts after removing the background component. Mirelund set it up again.",
           false},
          {"Your schedules were removed.", false}}},
        {"the filter on again, two files left",
         UninstallStop::filterBackOn(FilterConfiguration::on, leftTwo),
         {removed, true},
         {{"The network filter is on again. Switch it off in System Settings \u2192 Network \u2192 Filters, then "
           "uninstall again.",
           false},
          {"The rest was removed, and Mirelund stays where it is.", false},
          {"These couldn't be removed: ~/.cache/com.example.mirelund.app, /srv/x.", true}}},
        {"the filter's state unread before the bundle",
         UninstallStop::filterBackOn(std::nullopt, UninstallReport{removed, false, {}, false}),
         {removed, true},
         {{"Mirelund couldn't read the network filter's state before moving itself to the Trash. Check System Settings "
           "\u2192 Network \u2192 Filters, then uninstall again.",
           false},
          {"The rest was removed, and Mirelund stays where it is.", false}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(UninstallModel::Words::stopped(c.stop, c.progress, calendar, kModelLocale, "/home/ana"), c.lines);
    }
}

TEST(UninstallModelWords, AFinishedRunSaysWhereMirelundWentAndWhatStayed) {
    const auto removed = FilterRemoval::of(FilterRemoval::Case::removed);
    const struct {
        const char* name;
        // How the filter went, whether its entry is still listed, the files left, and whether the
        // bundle reached the Trash. The second case takes the worse side of all four, which also
        // fixes the order of their lines.
        UninstallReport report;
        // The kind still matters after the run: a silent daemon's schedules stay on disk, and the
        // sheet has to say where.
        RemovalKind kind;
        SheetLines lines;
    } cases[] = {
        {"all gone",
         {removed, false, {}, true},
         RemovalKind::nothingRegistered(),
         {{"Mirelund is in the Trash.", false}}},
        {"kept, a filter until the restart, its entry left, a silent component, a file left",
         {FilterRemoval::of(FilterRemoval::Case::removedAfterRestart), true, {"/home/ana/.cache/x"}, false},
         RemovalKind::daemonSilent(DaemonSilence::notResponding),
         {{"Mirelund couldn't move itself to the Trash. When you press Quit, it shows itself in Finder: drag it to the "
           "Trash.",
           true},
          {"The network filter finishes uninstalling when you restart your Mac.", false},
          {"Mirelund's entry in System Settings \u2192 Network \u2192 Filters is still there, switched off. Remove it "
           "there "
           "with \u2212.",
           true},
          {"Mirelund's schedules stay in /var/lib/com.example.mirelund.daemon.", false},
          {"These couldn't be removed: ~/.cache/x.", true}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The filter flag is true in both plans, yet "all gone" gives a single line: a filter
        // removed without anything left over isn't mentioned.
        EXPECT_EQ(UninstallModel::Words::finished(c.report, {c.kind, true, std::nullopt}, "/home/ana"), c.lines);
    }
}

// The model tests here expect macOS wording from viewState, so the rewriting belongs after the
// model. It is more than a swap of names: "this Mac" becomes "this computer", but the advice to
// remove the entry with the minus button turns into a statement that the setting does nothing. A
// reworded sentence needs both columns checked.
TEST(UninstallModelWords, ReadAsThisSystemsPlacesOnTheirWayOut) {
    const struct {
        const char* written;
        const char* read;
    } cases[] = {
        {"The network filter is on again. Switch it off in System Settings \u2192 Network \u2192 Filters, then "
         "uninstall again.",
         "The network filter is on again. Switch it off in Settings \u2192 Coverage, then uninstall again."},
        {"Mirelund's entry in System Settings \u2192 Network \u2192 Filters is still there, switched off. Remove it "
         "there with "
         "\u2212.",
         "Mirelund's network filter setting is still there, switched off. It does nothing without Mirelund."},
        {"Mirelund couldn't move itself to the Trash. When you press Quit, it shows itself in Finder: drag it to the "
         "Trash.",
         "Mirelund couldn't move itself to the Trash. When you press Quit, it shows itself in the file manager: drag "
         "it to "
         "the Trash."},
        {"This removes Mirelund's background component for every account on this Mac, and moves Mirelund to the Trash.",
         "This removes Mirelund's background component for every account on this computer, and removes Mirelund "
         "itself."},
        {"Moving Mirelund to the Trash\u2026", "Removing Mirelund\u2026"},
        {"Mirelund is in the Trash.", "Mirelund is removed."},
        {"macOS asks for Touch ID or a password to remove the network filter: an administrator's, on a standard "
         "account.",
         "Linux asks for a password to remove the network filter: an administrator's, on a standard account."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.written);
        EXPECT_EQ(PlatformWords::forLinux(c.written), c.read);
    }
}

TEST(UninstallModel, ARefusalShowsItsSentenceAndOnlyCloses) {
    ModelWorld world;
    world.scripted.verdicts = {RemovalVerdict::refused(RemovalRefusal::sessionRunning(std::nullopt))};
    // Before the sheet has appeared it already shows the checking line and offers no buttons, so
    // nothing can be confirmed ahead of a verdict. The closing flag is true here and after a
    // refusal or a stop, and false during a run and once it has finished.
    EXPECT_EQ(world.model->viewState(),
              (UninstallSheet::ViewState{
                  "Uninstall Mirelund?", {}, "Checking what's running\u2026", UninstallSheet::Buttons::none, true}));
    world.perform(SheetAction::appeared);
    EXPECT_EQ(world.model->viewState(),
              (UninstallSheet::ViewState{"Mirelund can't be uninstalled now",
                                         {{"A session is running. Try again after it ends.", false}},
                                         std::nullopt,
                                         UninstallSheet::Buttons::close,
                                         true}));
    world.perform(SheetAction::appeared);
    world.perform(SheetAction::uninstallTapped);
    // A single "assess" shows more than that the later actions were ignored: a refused verdict
    // also ends the preparation before the filter or the schedules are asked about.
    EXPECT_EQ(world.scripted.calls, Calls{"assess"}) << "neither prepared again nor run";
    world.perform(SheetAction::closeTapped);
    EXPECT_EQ(world.dismissed, 1);
}

// ModelWorld doesn't fit here, because it builds its model from an unwrapped client and this test
// has to wrap assess first.
TEST(UninstallModel, RunsOnceFromTheConfirmationShowingEachStepAndQuitsWhenFinished) {
    platform::testing::TestRegistry registry;
    ScriptedUninstall scripted;
    // The run still calls removeFilter once and shows that step first, even though the plan found
    // no filter.
    scripted.filterPresent = false;
    scripted.recycled = false;
    // The wrapper below captures this by reference, because it is still null when the wrapper is
    // made and is set before the first action. A captured copy would stay null.
    std::shared_ptr<UninstallModel> model;
    std::vector<UninstallSheet::ViewState> atFirstWait;
    auto client = scripted.client();
    // The run's first wait is its fresh assessment; a second press then must start nothing.
    client.assess = [&, inner = client.assess]() -> boost::asio::awaitable<RemovalVerdict> {
        // The assessment made on appearing passes straight through, as the phase isn't running
        // yet. Requiring an empty list limits the extra press to the first assessment of the run,
        // however many follow.
        if (model->phase().is == UninstallModel::Phase::Case::running && atFirstWait.empty()) {
            atFirstWait.push_back(model->viewState());
            // This press is awaited from inside the run it must not disturb, so it has to return
            // by itself. If it waited for that run to end, the run would be waiting for itself and
            // the probe would never see it finish.
            co_await model->perform(SheetAction::uninstallTapped);
        }
        co_return co_await inner();
    };
    // The model gets its client only now, after assess was replaced; a wrapper assigned later
    // wouldn't be the one passed in here.
    model = berlinModel(client, [] {});
    performToEnd(registry, model->perform(SheetAction::appeared));
    // The plan is put together from scripted answers: false comes from filterPresent, and the
    // missing window from the empty list of schedules.
    ASSERT_EQ(model->phase(), UninstallModel::Phase::confirming({RemovalKind::daemonAnswers(), false, std::nullopt}));
    EXPECT_EQ(model->viewState().buttons, UninstallSheet::Buttons::confirm);

    performToEnd(registry, model->perform(SheetAction::uninstallTapped));
    // The sheet names the filter step while the run is still on its assessment, with no buttons.
    EXPECT_EQ(atFirstWait, (std::vector<UninstallSheet::ViewState>{{"Uninstalling Mirelund\u2026",
                                                                    {},
                                                                    "Removing the network filter\u2026",
                                                                    UninstallSheet::Buttons::none,
                                                                    false}}));
    // removeFilter is counted rather than assess, since assess is asked once on appearing and
    // again by the run.
    EXPECT_EQ(std::count(scripted.calls.begin(), scripted.calls.end(), "removeFilter"), 1) << "one run only";
    // A bundle that couldn't be moved still counts as finished: the title says uninstalled, and
    // the line tells the user what is left to do by hand.
    EXPECT_EQ(model->viewState(),
              (UninstallSheet::ViewState{"Mirelund is uninstalled",
                                         {{"Mirelund couldn't move itself to the Trash. When you press Quit, it "
                                           "shows itself in Finder: drag it to the Trash.",
                                           true}},
                                         std::nullopt,
                                         UninstallSheet::Buttons::quit,
                                         false}));
    // Emptied so that the log holds only what pressing Quit causes.
    scripted.calls.clear();
    performToEnd(registry, model->perform(SheetAction::quitTapped));
    // The bundle is shown because it wasn't recycled, and that has to come before quitting, while
    // the application is still there to ask for it.
    EXPECT_EQ(scripted.calls, (Calls{"revealApp", "quit"}));
}

TEST(UninstallModel, ShowsTheStepUnderWayAndWhereTheRunStopped) {
    platform::testing::TestRegistry registry;
    ScriptedUninstall scripted;
    // The third step fails after the filter and the schedules have gone, so the stopped sheet has
    // earlier work to report.
    scripted.component = ComponentRemoval::notRemoved(RegistrationFailure::permissionDenied("No."));
    std::shared_ptr<UninstallModel> model;
    std::vector<std::optional<std::string>> progress;
    // What the sheet shows while each step's work is asked for.
    const auto seen = [&] { progress.push_back(model->viewState().progress); };
    auto client = scripted.client();
    // The sheet is read before the real call, so the text belongs to the step being started. If
    // the run announced a step only after asking for its work, the previous step's text would be
    // recorded here. The copied `seen` still refers to `model` and `progress`, which must outlive
    // the client.
    client.clearSchedules = [seen, inner = client.clearSchedules]() -> boost::asio::awaitable<DaemonResult<void>> {
        seen();
        co_return co_await inner();
    };
    client.removeComponent = [seen, inner = client.removeComponent]() -> boost::asio::awaitable<ComponentRemoval> {
        seen();
        co_return co_await inner();
    };
    model = berlinModel(client, [] {});
    performToEnd(registry, model->perform(SheetAction::appeared));
    performToEnd(registry, model->perform(SheetAction::uninstallTapped));
    // Exactly two entries, so each step's work was asked for once and nothing was retried after
    // the failure.
    EXPECT_EQ(progress, (std::vector<std::optional<std::string>>{"Removing your schedules\u2026",
                                                                 "Removing the background component\u2026"}));
    // The client's own message "No." ends up inside the sentence about the refusal, followed by
    // the two steps already done. The button is Close, not Quit, because the application is still
    // installed.
    EXPECT_EQ(model->viewState(),
              (UninstallSheet::ViewState{"Uninstalling stopped",
                                         {{"The background component couldn't be removed: macOS refused: No.", false},
                                          kFilterWasRemoved,
                                          {"Your schedules were removed.", false}},
                                         std::nullopt,
                                         UninstallSheet::Buttons::close,
                                         true}));
}

} // namespace
} // namespace mirelund::app
