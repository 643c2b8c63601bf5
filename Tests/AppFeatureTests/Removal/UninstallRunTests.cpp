/*
 * Checks the uninstall flow against a scripted client that logs the operations called on it. The
 * first test hands a confirmed plan to uninstall() and compares both the outcome and the exact
 * log, so a step that is skipped, repeated or moved fails even when the outcome is right. The
 * second does the same for prepare(), which builds such a plan from a verdict, the schedules and
 * the current time. The last takes the client from the registry's test context and checks what its
 * operations answer when nothing was supplied for them. Table rows run on a fresh script, so no
 * log or queued answer carries over.
 */
#include "AppFeature/Removal/UninstallClient.h"
#include "AppFeatureTests/Removal/ScriptedUninstall.h"
#include "MirelundCore/Calendar/Calendar.h"
#include "Platform/Testing/TestRegistry.h"

#include <gtest/gtest.h>

#include <deque>

namespace mirelund::app {
namespace {

using removalTesting::Calls;
using removalTesting::ScriptedUninstall;

// The kind decides which steps run: an answering daemon gets the schedules and component steps, a
// silent one skips the schedules, and with nothing registered both are skipped.
const RemovalKind kAnswers = RemovalKind::daemonAnswers();
const RemovalKind kSilent = RemovalKind::daemonSilent(DaemonSilence::notAllowed);
const RemovalKind kNothing = RemovalKind::nothingRegistered();
// Entries that begin with an arrow are progress marks, the rest are client operations. The step
// ends with the run's second reading of the filter configuration, which lets a filter that came
// back stop the run before the app is recycled.
const Calls kLeftovers{"\u2192 leftovers", "clearNotifications", "removeLoginItem", "removeUserFiles",
                       "filterConfiguration"};

// Appends the parts in the order given, so an expected log is put together from step-sized pieces.
// A braced list works as a part too, which the rows use where a step is cut short or left out.
[[nodiscard]] Calls joined(std::initializer_list<Calls> parts) {
    Calls all;
    for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
}

// With an answering daemon the run assesses three times: before the filter, after it, and after
// the schedules are cleared. A verdict that no longer matches the confirmed kind ends the run with
// changedTo, and the steps behind it are not started.
TEST(UninstallRun, GoesThroughItsStepsInOrderAndStopsAtTheFirstThatDoesNotEndCleanly) {
    platform::testing::TestRegistry registry;
    const auto removed = FilterRemoval::of(FilterRemoval::Case::removed);
    const auto nothing = FilterRemoval::of(FilterRemoval::Case::nothingToRemove);
    const auto afterRestart = FilterRemoval::of(FilterRemoval::Case::removedAfterRestart);
    const auto session = RemovalVerdict::refused(RemovalRefusal::sessionRunning(Date{900'000'000}));
    const auto putBack = ComponentRemoval::putBack(
        PutBackReason::blockAppeared, DaemonInstallationStatus{DaemonInstallationStatus::Kind::enabled, ""});
    // The same daemonSilent kind as kSilent but with another reason. The run compares the reason
    // too, so even this allowed verdict stops a plan that was confirmed for notAllowed.
    const auto notResponding = RemovalVerdict::allowed(RemovalKind::daemonSilent(DaemonSilence::notResponding));
    const auto stillAnswers = RemovalVerdict::allowed(kAnswers);
    // The two errors end differently: a timeout leaves open whether the schedules were cleared and
    // is reported as unconfirmed, while an empty reply is reported as refused, with its
    // description.
    const DaemonRequestError timedOut = DaemonConnectionError::timedOut(std::chrono::seconds(20));
    const DaemonRequestError emptyReply = DaemonConnectionError{DaemonConnectionError::Kind::emptyReply, {}};
    // The first assess comes ahead of the progress mark, so a refusal there leaves no mark in the
    // log. The configuration is read even after a failed removal, because filterLeft reports both.
    const Calls filterStep{"assess", "\u2192 filter", "removeFilter", "filterConfiguration"};
    // The closing assess guards whatever comes next. Without a schedules step, the assess right
    // after the filter does that job, which is why the silent and unregistered rows put a lone
    // assess after filterStep.
    const Calls schedulesStep{"assess", "\u2192 schedules", "clearSchedules", "assess"};
    const Calls componentStep{"\u2192 component", "removeComponent"};
    const Calls appStep{"\u2192 app", "recycleApp"};
    // Takes recycled ahead of left so that rows without leftover files can omit the list; the
    // report itself holds them the other way round.
    const auto report = [](FilterRemoval filter, bool entryLeft, bool recycled,
                           std::vector<std::filesystem::path> left = {}) {
        return UninstallReport{filter, entryLeft, std::move(left), recycled};
    };
    // The progress tells how far the run got: filter is empty when it stopped before the filter
    // step, and schedules is true once clearSchedules has succeeded.
    const auto stopped = [](UninstallStop stop, std::optional<FilterRemoval> filter, bool schedules) {
        return UninstallOutcome::stopped(std::move(stop), UninstallProgress{std::move(filter), schedules});
    };
    struct Case {
        const char* name;
        RemovalKind kind;
        // Applied after the verdict for kind is in place, so a row may replace that verdict with a
        // queue of its own.
        std::function<void(ScriptedUninstall&)> script;
        Calls calls;
        UninstallOutcome outcome;
    };
    const Case cases[] = {
        {"the daemon answers, all clean", kAnswers, [](ScriptedUninstall&) {},
         joined({filterStep, schedulesStep, componentStep, kLeftovers, appStep}),
         UninstallOutcome::finished(report(removed, false, true))},
        {"no filter on the machine", kAnswers, [&](ScriptedUninstall& s) { s.removal = nothing; },
         joined({filterStep, schedulesStep, componentStep, kLeftovers, appStep}),
         UninstallOutcome::finished(report(nothing, false, true))},
        {"a filter that goes at the restart, its entry left off", kAnswers,
         [&](ScriptedUninstall& s) {
             // A removal that completes at the restart counts as done. The entry is off, not on,
             // so the run continues, but it is still there and the report says so with entryLeft.
             // The single reading serves both configuration checks of the run.
             s.removal = afterRestart;
             s.configurations = {FilterConfiguration::off};
         },
         joined({filterStep, schedulesStep, componentStep, kLeftovers, appStep}),
         UninstallOutcome::finished(report(afterRestart, true, true))},
        {"a session starts between confirmation and run",
         kAnswers,
         [&](ScriptedUninstall& s) { s.verdicts = {session}; },
         {"assess"},
         stopped(UninstallStop::changedTo(session), std::nullopt, false)},
        {"removed, yet filtering still on",
         kAnswers,
         [](ScriptedUninstall& s) { s.configurations = {FilterConfiguration::on}; },
         {"assess", "\u2192 filter", "removeFilter", "filterConfiguration"},
         stopped(UninstallStop::filterLeft(removed, FilterConfiguration::on), removed, false)},
        {"the configuration unreadable after the removal", kAnswers,
         [](ScriptedUninstall& s) {
             // An unreadable configuration counts as a filter that was left, with no state to
             // name: filterLeft gets nullopt and the run stops although the removal itself
             // succeeded.
             s.configurations = {std::unexpected(ErrorObject{"d", 1, "no"})};
         },
         filterStep, stopped(UninstallStop::filterLeft(removed, std::nullopt), removed, false)},
        {"the filter's removal failed", kAnswers, [](ScriptedUninstall& s) { s.removal = FilterRemoval::failed("x"); },
         filterStep,
         stopped(UninstallStop::filterLeft(FilterRemoval::failed("x"), FilterConfiguration::absent),
                 FilterRemoval::failed("x"), false)},
        {"a session starts while the filter goes", kAnswers,
         [&](ScriptedUninstall& s) {
             // Answers the two assess calls in turn. The first lets the filter go and the second
             // refuses, so the progress holds the removed filter while the schedules are
             // untouched.
             s.verdicts = {RemovalVerdict::allowed(kAnswers), session};
         },
         joined({filterStep, {"assess"}}), stopped(UninstallStop::changedTo(session), removed, false)},
        {"a silent component that now fails to respond instead", kSilent,
         [&](ScriptedUninstall& s) {
             s.verdicts = {RemovalVerdict::allowed(kSilent), notResponding};
         },
         joined({filterStep, {"assess"}}), stopped(UninstallStop::changedTo(notResponding), removed, false)},
        {"clearing the schedules times out", kAnswers,
         [&](ScriptedUninstall& s) { s.cleared = std::unexpected(timedOut); },
         joined({filterStep, {"assess", "\u2192 schedules", "clearSchedules"}}),
         stopped(UninstallStop::schedulesKept(SchedulesFailure::unconfirmed()), removed, false)},
        {"the daemon refuses the empty schedules", kAnswers,
         [&](ScriptedUninstall& s) { s.cleared = std::unexpected(emptyReply); },
         joined({filterStep, {"assess", "\u2192 schedules", "clearSchedules"}}),
         stopped(UninstallStop::schedulesKept(SchedulesFailure::refused(describe(emptyReply))), removed, false)},
        {"a session starts once the schedules are gone", kAnswers,
         [&](ScriptedUninstall& s) {
             // The third verdict answers the assess after clearSchedules, so the progress already
             // says true for the schedules while the component has not been touched.
             s.verdicts = {stillAnswers, stillAnswers, session};
         },
         joined({filterStep, schedulesStep}), stopped(UninstallStop::changedTo(session), removed, true)},
        {"the component is put back", kAnswers, [&](ScriptedUninstall& s) { s.component = putBack; },
         joined({filterStep, schedulesStep, componentStep}),
         stopped(UninstallStop::componentKept(putBack), removed, true)},
        {"a silent component: no schedules step", kSilent, [](ScriptedUninstall&) {},
         joined({filterStep, {"assess"}, componentStep, kLeftovers, appStep}),
         UninstallOutcome::finished(report(removed, false, true))},
        {"nothing registered: no schedules or component step", kNothing, [](ScriptedUninstall&) {},
         joined({filterStep, {"assess"}, kLeftovers, appStep}),
         UninstallOutcome::finished(report(removed, false, true))},
        {"two files left, the bundle kept", kNothing,
         [](ScriptedUninstall& s) {
             // Neither files left behind nor a bundle that was not recycled stops the run. Both
             // end up in a finished report.
             s.notRemoved = {"/home/a/.cache/x", "/home/a/.cache/y"};
             s.recycled = false;
         },
         joined({filterStep, {"assess"}, kLeftovers, appStep}),
         UninstallOutcome::finished(report(removed, false, false, {"/home/a/.cache/x", "/home/a/.cache/y"}))},
        {"the filter on again after the leftovers", kNothing,
         [](ScriptedUninstall& s) {
             // Absent passes the check after the filter step, on fails the one after the
             // leftovers. recycleApp is then not called, so the report has recycled as false. In
             // this row and the next, entryLeft matches the first reading: absent gives false, off
             // gives true.
             s.configurations = {FilterConfiguration::absent, FilterConfiguration::on};
         },
         joined({filterStep, {"assess"}, kLeftovers}),
         stopped(UninstallStop::filterBackOn(FilterConfiguration::on, report(removed, false, false)), removed, false)},
        {"the configuration unreadable after the leftovers", kAnswers,
         [](ScriptedUninstall&
                s) { s.configurations = {FilterConfiguration::off, std::unexpected(ErrorObject{"d", 1, "no"})}; },
         joined({filterStep, schedulesStep, componentStep, kLeftovers}),
         stopped(UninstallStop::filterBackOn(std::nullopt, report(removed, true, false)), removed, true)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedUninstall scripted;
        // One verdict may have to answer three assess calls, so the script goes on giving its last
        // one.
        scripted.verdicts = {RemovalVerdict::allowed(c.kind)};
        c.script(scripted);
        const auto client = scripted.client();
        const auto outcome =
            registry.onMain(client.uninstall(UninstallPlan{c.kind, true, std::nullopt}, scripted.progress()));
        EXPECT_EQ(outcome, c.outcome);
        EXPECT_EQ(scripted.calls, c.calls);
    }
}

// Sets the fields that decide the next start and leaves the rest of Schedule at its defaults.
// startMinute counts from midnight, so 11 * 60 is 11:00, and weekday 2 is Monday. The id must be
// well formed, since value() is taken without a check.
[[nodiscard]] Schedule weeklyAt(const char* id, std::string name, std::set<int> weekdays, int startMinute,
                                bool enabled = true) {
    Schedule schedule;
    schedule.id = Uuid::parse(id).value();
    schedule.name = std::move(name);
    schedule.weekdays = std::move(weekdays);
    schedule.startMinute = startMinute;
    schedule.isEnabled = enabled;
    return schedule;
}

// prepare() assesses first, then reads the schedules if the daemon answers, then asks whether the
// filter is present. A refusal ends it right after the assess.
TEST(UninstallPreparation, AsksTheScheduleOnlyOfADaemonThatAnswersAndFindsTheNextStrictlyLaterStart) {
    platform::testing::TestRegistry registry;
    // In this zone the schedules' minutes are UTC minutes, so the expected windows are plain
    // offsets from now.
    const auto calendar = Calendar::inZone("GMT").value();
    // Monday 2026-03-02 10:00:00 UTC.
    const Date now = Date::fromUnixSeconds(1'772'445'600);
    const auto refusal = RemovalRefusal::of(RemovalRefusal::Case::orphanBlock);
    // Stands ahead of sameMinute in the list but has the larger identifier, so a choice by list
    // position would pick the wrong one. Both start at 11:00, which is now + 3600.
    const auto later = weeklyAt("BBBBBBBB-0000-0000-0000-000000000000", "Later", {2}, 11 * 60);
    const auto sameMinute = weeklyAt("AAAAAAAA-0000-0000-0000-000000000000", "Same minute", {2}, 11 * 60);
    // Starts at the very moment of now. The search wants a strictly later start, so this one lands
    // at now + 7 * 86400 and loses to a start at 11:00 today.
    const auto rightNow = weeklyAt("CCCCCCCC-0000-0000-0000-000000000000", "Right now", {2}, 10 * 60);
    const auto soon = weeklyAt("DDDDDDDD-0000-0000-0000-000000000000", "Soon", {2}, 10 * 60 + 5);
    // One minute after now but switched off; noDays has the same time and no weekday to fall on.
    // If off were counted, its row would get a window at now + 60.
    const auto off = weeklyAt("EEEEEEEE-0000-0000-0000-000000000000", "Off", {2}, 10 * 60 + 1, false);
    const auto noDays = weeklyAt("FFFFFFFF-0000-0000-0000-000000000000", "No days", {}, 10 * 60 + 1);
    struct Case {
        const char* name;
        RemovalVerdict verdict;
        // A failed read is not a refusal: the plan is still ready, just without an upcoming
        // window. The silent and unregistered rows supply a schedule that must not show up in the
        // plan.
        DaemonResult<std::vector<Schedule>> schedules;
        UninstallPreparation preparation;
        Calls calls;
    };
    const Case cases[] = {
        {"refused",
         RemovalVerdict::refused(refusal),
         std::vector<Schedule>{},
         UninstallPreparation::refused(refusal),
         {"assess"}},
        {"a silent component",
         RemovalVerdict::allowed(kSilent),
         std::vector<Schedule>{later},
         UninstallPreparation::ready({kSilent, true, std::nullopt}),
         {"assess", "filterPresent"}},
        {"nothing registered",
         RemovalVerdict::allowed(kNothing),
         std::vector<Schedule>{later},
         UninstallPreparation::ready({kNothing, true, std::nullopt}),
         {"assess", "filterPresent"}},
        {"no enabled schedule with days",
         RemovalVerdict::allowed(kAnswers),
         std::vector<Schedule>{off, noDays},
         UninstallPreparation::ready({kAnswers, true, std::nullopt}),
         {"assess", "schedules", "filterPresent"}},
        {"the schedules cannot be read",
         RemovalVerdict::allowed(kAnswers),
         std::unexpected(DaemonRequestError(DaemonConnectionError{DaemonConnectionError::Kind::notConnected, {}})),
         UninstallPreparation::ready({kAnswers, true, std::nullopt}),
         {"assess", "schedules", "filterPresent"}},
        {"equal starts go to the identifier that sorts first",
         RemovalVerdict::allowed(kAnswers),
         std::vector<Schedule>{later, sameMinute, rightNow},
         UninstallPreparation::ready({kAnswers, true, UpcomingWindow{"Same minute", now + 3600}}),
         {"assess", "schedules", "filterPresent"}},
        {"a start in five minutes is a window too",
         RemovalVerdict::allowed(kAnswers),
         std::vector<Schedule>{later, soon},
         UninstallPreparation::ready({kAnswers, true, UpcomingWindow{"Soon", now + 300}}),
         {"assess", "schedules", "filterPresent"}},
        {"a start exactly now comes again next week",
         RemovalVerdict::allowed(kAnswers),
         std::vector<Schedule>{rightNow},
         UninstallPreparation::ready({kAnswers, true, UpcomingWindow{"Right now", now + 7 * 86400}}),
         {"assess", "schedules", "filterPresent"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Members not named here keep the script's defaults, among them a filter that is present.
        ScriptedUninstall scripted{.verdicts = {c.verdict}, .schedules = c.schedules};
        const auto client = scripted.client();
        EXPECT_EQ(registry.onMain(client.prepare(now, calendar)), c.preparation);
        EXPECT_EQ(scripted.calls, c.calls);
    }
}

// In the test context an operation that was not supplied still returns, after recording an issue
// with its name. None of the answers claims progress: assess refuses, clearSchedules fails,
// filterPresent says a filter is there and recycleApp says the bundle was not recycled.
TEST(UninstallClient, UnsuppliedOperationsReportThemselvesAndAnswerSafely) {
    platform::testing::TestRegistry registry;
    const auto client = registry.values(platform::DependencyContext::test)[uninstall];
    EXPECT_EQ(registry.onMain(client.assess()),
              RemovalVerdict::refused(RemovalRefusal::of(RemovalRefusal::Case::hostsUnreadable)));
    const auto cleared = registry.onMain(client.clearSchedules());
    // error() may be read only when there is no value, so an unexpected success has to end the
    // test here.
    ASSERT_FALSE(cleared);
    EXPECT_EQ(cleared.error(), DaemonRequestError(UnimplementedOperation{"clearSchedules"}));
    EXPECT_TRUE(registry.onMain(client.filterPresent()));
    EXPECT_FALSE(registry.onMain(client.recycleApp()));
    // The issues stand in the order of the calls above, one for each call.
    EXPECT_EQ(registry.issues(),
              (Calls{"Unimplemented: 'UninstallClient.assess'", "Unimplemented: 'UninstallClient.clearSchedules'",
                     "Unimplemented: 'UninstallClient.filterPresent'", "Unimplemented: 'UninstallClient.recycleApp'"}));
}

} // namespace
} // namespace mirelund::app
