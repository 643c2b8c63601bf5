/*
 * Prepares an uninstall and runs it through the operations the client holds. `prepare` gathers
 * what the confirmation shows into a plan, and `uninstall` later takes that plan and compares its
 * kind with fresh verdicts through `changed`. The run goes from the filter to the schedules, the
 * component, the leftovers and the application, and the kind decides whether the schedules and the
 * component have a step. A stop carries the progress made so far, so the caller can tell what is
 * already gone.
 */
#include "AppFeature/Removal/UninstallClient.h"

#include "AppFeature/Schedules/UpcomingSchedule.h"
#include "Platform/Runtime/BlockingCall.h"

#include <variant>

namespace mirelund::app {
namespace {

using boost::asio::awaitable;

// The error is a variant, and any alternative other than a connection error yields null here and
// so counts as no time-out.
[[nodiscard]] bool isScheduleClearTimeOut(const DaemonRequestError& error) {
    const auto* own = std::get_if<DaemonConnectionError>(&error);
    return own && own->kind == DaemonConnectionError::Kind::timedOut;
}

// Reported as the client's operation; the failure names the operation alone.
template <class T>
[[nodiscard]] awaitable<DaemonResult<T>> unsuppliedUninstallCall(IssueReporter reportIssue, std::string operation) {
    // The name is copied into the message before it is moved into the error, so the two lines
    // cannot be swapped. As a coroutine this reports when it is awaited, not when it is called.
    reportIssue(unimplementedIssue("UninstallClient." + operation));
    co_return std::unexpected(DaemonRequestError(UnimplementedOperation{std::move(operation)}));
}

// An entry that is switched off is good enough to go on; the final report records it as
// `filterEntryLeft`.
[[nodiscard]] bool leftNoFilterConfigured(FilterConfiguration configuration) {
    return configuration == FilterConfiguration::absent || configuration == FilterConfiguration::off;
}

} // namespace

// A refusal ends the preparation before any schedule or filter is read.
awaitable<UninstallPreparation> UninstallClient::prepare(Date now, const Calendar& calendar) const {
    const auto verdict = co_await assess();
    if (verdict.refusal) co_return UninstallPreparation::refused(*verdict.refusal);
    UninstallPlan plan{.kind = verdict.allowedKind};
    // Schedules are asked for only when the daemon answers, as it is the one that holds them. A
    // failed read leaves `nextWindow` empty and does not hold up the uninstall.
    if (plan.kind.is == RemovalKind::Case::daemonAnswers) {
        if (const auto stored = co_await schedules()) {
            const auto next = UpcomingSchedule::next(*stored, now, calendar);
            if (next.schedule && next.start) plan.nextWindow = UpcomingWindow{next.schedule->name, *next.start};
        }
    }
    plan.filterPresent = co_await filterPresent();
    co_return UninstallPreparation::ready(std::move(plan));
}

awaitable<std::optional<UninstallStop>> UninstallClient::changed(const RemovalKind& since) const {
    auto fresh = co_await assess();
    // Compares the whole verdict, the silence included. A plan confirmed for a component that was
    // not responding therefore stops when the fresh verdict says a restart is needed, although
    // both are allowed.
    if (fresh == RemovalVerdict::allowed(since)) co_return std::nullopt;
    co_return UninstallStop::changedTo(std::move(fresh));
}

awaitable<std::optional<SchedulesFailure>> UninstallClient::clearAllSchedules() const {
    const auto cleared = co_await clearSchedules();
    if (cleared) co_return std::nullopt;
    // After a time-out the daemon may or may not have stored the empty list, so the failure says
    // unconfirmed rather than refused.
    if (isScheduleClearTimeOut(cleared.error())) co_return SchedulesFailure::unconfirmed();
    co_return SchedulesFailure::refused(describe(cleared.error()));
}

awaitable<UninstallOutcome> UninstallClient::uninstall(const UninstallPlan& plan, const Progress& progress) const {
    // A session that started while the person read the confirmation must keep its filter: nothing is touched
    // before the Mac is judged again.
    if (auto stop = co_await changed(plan.kind)) co_return UninstallOutcome::stopped(std::move(*stop), {});

    co_await progress(UninstallStep::filter);
    const auto removal = co_await removeFilter();
    // The configuration is read back even when the removal reports a failure, so that the stop can
    // carry both what the removal said and what is really configured.
    const auto afterRemoval = co_await filterConfiguration();
    UninstallProgress done{.filter = removal};
    if (!afterRemoval) co_return UninstallOutcome::stopped(UninstallStop::filterLeft(removal, std::nullopt), done);
    // Both must hold: the removal reports no failure and the configuration read afterwards is
    // absent or off. A removal that claims success while the filter is still on stops here.
    if (removal.isFailure() || !leftNoFilterConfigured(*afterRemoval)) {
        co_return UninstallOutcome::stopped(UninstallStop::filterLeft(removal, *afterRemoval), done);
    }
    // Removing the filter takes time in which a session may start, so the verdict is taken again
    // before the daemon loses anything.
    if (auto stop = co_await changed(plan.kind)) co_return UninstallOutcome::stopped(std::move(*stop), done);

    const auto route = plan.kind.is;
    // The schedules go while the daemon still runs, because clearing them is a request to it. A
    // silent component could not answer one, so that route goes straight to its removal.
    if (route == RemovalKind::Case::daemonAnswers) {
        co_await progress(UninstallStep::schedules);
        if (auto failure = co_await clearAllSchedules()) {
            co_return UninstallOutcome::stopped(UninstallStop::schedulesKept(std::move(*failure)), done);
        }
        // Set before the next check, so that a stop there still tells the person their schedules
        // are gone.
        done.schedulesRemoved = true;
        if (auto stop = co_await changed(plan.kind)) co_return UninstallOutcome::stopped(std::move(*stop), done);
    }
    if (route != RemovalKind::Case::nothingRegistered) {
        co_await progress(UninstallStep::component);
        auto component = co_await removeComponent();
        // A component that stays ends the run with the leftovers and the application untouched.
        if (component.is != ComponentRemoval::Case::removed) {
            co_return UninstallOutcome::stopped(UninstallStop::componentKept(std::move(component)), done);
        }
    }

    co_await progress(UninstallStep::leftovers);
    co_await clearNotifications();
    // These two are synchronous and may block, so they go through `runBlocking` one after the
    // other. Files that could not be removed are listed in the report and do not stop the run.
    auto removingLoginItem = platform::blockingThrough(runBlocking, removeLoginItem);
    co_await std::move(removingLoginItem);
    auto removingFiles = platform::blockingThrough(runBlocking, removeUserFiles);
    auto notRemoved = co_await std::move(removingFiles);
    UninstallReport report{.filter = removal,
                           .filterEntryLeft = *afterRemoval == FilterConfiguration::off,
                           .notRemoved = std::move(notRemoved),
                           .recycled = false};
    // The filter is read once more while the application is still in place. If it is on again, or
    // cannot be read, the run stops with the report so far instead of removing the bundle.
    const auto afterLeftovers = co_await filterConfiguration();
    if (!afterLeftovers) {
        co_return UninstallOutcome::stopped(UninstallStop::filterBackOn(std::nullopt, std::move(report)), done);
    }
    if (!leftNoFilterConfigured(*afterLeftovers)) {
        co_return UninstallOutcome::stopped(UninstallStop::filterBackOn(*afterLeftovers, std::move(report)), done);
    }

    co_await progress(UninstallStep::app);
    // A bundle that stays behind is no stop: the outcome is finished with `recycled` false.
    report.recycled = co_await recycleApp();
    co_return UninstallOutcome::finished(std::move(report));
}

UninstallClient UninstallClient::unimplemented(IssueReporter reportIssue) {
    // Holds its own copy of the reporter, since the operations outlive this call.
    const auto report = [reportIssue](const char* operation) {
        reportIssue(unimplementedIssue(std::string("UninstallClient.") + operation));
    };
    return {
        .assess = [report]() -> awaitable<RemovalVerdict> {
            report("assess");
            // Being a refusal, this ends `prepare` at once and stops `uninstall` before it reaches
            // the filter.
            co_return RemovalVerdict::refused(RemovalRefusal::of(RemovalRefusal::Case::hostsUnreadable));
        },
        .schedules = [reportIssue] { return unsuppliedUninstallCall<std::vector<Schedule>>(reportIssue, "schedules"); },
        .filterPresent = [report]() -> awaitable<bool> {
            report("filterPresent");
            co_return true;
        },
        .removeFilter = [report]() -> awaitable<FilterRemoval> {
            report("removeFilter");
            co_return FilterRemoval::failed(std::string(FilterRemoval::unfinished));
        },
        .filterConfiguration = [report]() -> awaitable<std::expected<FilterConfiguration, ErrorObject>> {
            report("filterConfiguration");
            co_return std::unexpected(ErrorObject{"unimplemented", 0, "filterConfiguration"});
        },
        .clearSchedules = [reportIssue] { return unsuppliedUninstallCall<void>(reportIssue, "clearSchedules"); },
        .removeComponent = [report]() -> awaitable<ComponentRemoval> {
            report("removeComponent");
            co_return ComponentRemoval::notRemoved(RegistrationFailure::other("unimplemented", 0, "unimplemented"));
        },
        .clearNotifications = [report]() -> awaitable<void> {
            report("clearNotifications");
            co_return;
        },
        .removeLoginItem = [report] { report("removeLoginItem"); },
        .removeUserFiles =
            [report] {
                report("removeUserFiles");
                return std::vector<std::filesystem::path>{};
            },
        .recycleApp = [report]() -> awaitable<bool> {
            report("recycleApp");
            co_return false;
        },
        .revealApp = [report] { report("revealApp"); },
        .quit = [report] { report("quit"); },
        .runBlocking = {},
    };
}

} // namespace mirelund::app
