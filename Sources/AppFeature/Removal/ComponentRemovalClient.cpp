/*
 * Carries out the removal and gathers the facts it is judged by. `remove` unregisters, polls the
 * daemon until it is gone, checks the hosts file, and registers again on every path that ends in
 * doubt. `read` asks the same sources without changing anything. Both are coroutines on a const
 * record of functions, so the record must stay alive until they finish; they send the synchronous
 * operations through `runBlocking` and await the others directly.
 */
#include "AppFeature/Removal/ComponentRemovalClient.h"

#include "DaemonClient/AlarmsKey.h"
#include "DaemonClient/DaemonRegistrarClient.h"
#include "DaemonClient/DaemonSessionClient.h"
#include "DaemonClient/OnMain.h"
#include "Platform/Clocks/Alarms.h"
#include "Platform/Runtime/BlockingCall.h"
#include "Platform/Runtime/Cancellation.h"

#include <memory>
#include <variant>

namespace mirelund::app {
namespace {

using boost::asio::awaitable;

// A failure of any other type in the variant gives a null pointer and so false. `remove` relies on
// this to tell a refusal, which means something is still there, from a daemon that has gone.
[[nodiscard]] bool isRefusedDaemonConnection(const DaemonRequestError& error) {
    const auto* own = std::get_if<DaemonConnectionError>(&error);
    return own && own->kind == DaemonConnectionError::Kind::refused;
}

// Takes the sleeper by value, so the coroutine's frame keeps it alive for the whole sleep. Only a
// cancellation becomes false; any other exception goes on to the caller.
[[nodiscard]] awaitable<bool> pausing(std::shared_ptr<platform::Alarms> sleeper, platform::Duration length) {
    try {
        auto sleeping = sleeper->sleep(length);
        co_await std::move(sleeping);
    } catch (...) {
        if (!platform::isCancellation(std::current_exception())) throw;
        co_return false;
    }
    co_return true;
}

} // namespace

awaitable<RemovalSnapshot> ComponentRemovalClient::read() const {
    RemovalSnapshot snapshot;
    auto reading = platform::blockingThrough(runBlocking, installationStatus);
    snapshot.registration = co_await std::move(reading);
    if (snapshot.registration.kind == DaemonInstallationStatus::Kind::enabled) {
        // The session is asked for only after a health answer. Otherwise `snapshot.session` keeps
        // its initial value, just as when the session request itself fails.
        auto health = co_await healthCheck();
        snapshot.health = DaemonHealthState::answer(health);
        if (health) {
            auto session = co_await currentSession();
            if (session) snapshot.session = std::move(*session);
        }
    }
    auto readingHosts = platform::blockingThrough(runBlocking, readHosts);
    snapshot.hosts = co_await std::move(readingHosts);
    co_return snapshot;
}

awaitable<ComponentRemoval> ComponentRemovalClient::remove() const {
    auto unregistering = platform::blockingThrough(runBlocking, unregister);
    auto unregistered = co_await std::move(unregistering);
    // The component is still registered at this point, so there is nothing to put back.
    if (!unregistered) co_return ComponentRemoval::notRemoved(std::move(unregistered.error()));

    // Dividing one duration by another gives a plain count: 10 s / 500 ms = 20. With no pause
    // after the last check, the pauses add up to at most 19 × 500 ms = 9.5 s, plus the time the
    // checks themselves take.
    const auto checks = goneCheckLimit / goneCheckInterval;
    bool gone = false;
    for (auto check = 1; check <= checks && !gone; ++check) {
        const auto health = co_await healthCheck();
        // An answer means still running, and so does a refused connection; any other error counts
        // as gone and ends the loop.
        gone = !health && !isRefusedDaemonConnection(health.error());
        // A pause cut short is no reason to stop waiting: the next check follows at once.
        if (!gone && check < checks) (void)co_await pause(goneCheckInterval);
    }
    // Stands when the checks ran out without the daemon going. The hosts file is then not read at
    // all, since the component goes back whatever it holds.
    auto reason = PutBackReason::stillRunning;
    if (gone) {
        auto reading = platform::blockingThrough(runBlocking, readHosts);
        const auto hosts = co_await std::move(reading);
        // The only way to `removed`: the daemon has gone and the file was read and holds no block.
        // An unreadable file is treated as doubt, not as absence.
        if (hosts == HostsBlock::absent) co_return ComponentRemoval::removed();
        reason = hosts == HostsBlock::present ? PutBackReason::blockAppeared : PutBackReason::hostsUnreadable;
    }
    // Reached from each doubtful case. A failed registration is not retried; it travels inside the
    // outcome, where `sentence` words it.
    auto registering = platform::blockingThrough(runBlocking, register_);
    auto registered = co_await std::move(registering);
    co_return ComponentRemoval::putBack(reason, std::move(registered));
}

ComponentRemovalClient ComponentRemovalClient::unimplemented(IssueReporter reportIssue) {
    const auto report = [reportIssue](const char* operation) {
        reportIssue(unimplementedIssue(std::string("ComponentRemovalClient.") + operation));
    };
    return {
        .installationStatus =
            [report] {
                report("installationStatus");
                return DaemonInstallationStatus{};
            },
        .healthCheck =
            [reportIssue] {
                // The `app::` is needed: inside this member function the plain name would find the
                // static member `unimplemented`, not the namespace's template.
                return app::unimplemented<DaemonHealth>(reportIssue, "ComponentRemovalClient.healthCheck");
            },
        .currentSession =
            [reportIssue] {
                return app::unimplemented<std::optional<SessionState>>(reportIssue,
                                                                       "ComponentRemovalClient.currentSession");
            },
        .readHosts =
            [report] {
                report("readHosts");
                return HostsBlock::unreadable;
            },
        .unregister =
            [report] {
                report("unregister");
                return Registration(DaemonInstallationStatus{});
            },
        .register_ =
            [report] {
                report("register");
                return Registration(DaemonInstallationStatus{});
            },
        .pause = [report](platform::Duration) -> awaitable<bool> {
            // This lambda is itself a coroutine, so the report is made when the result is awaited,
            // not when `pause` is called, and it reads `report` from the closure stored in the
            // record.
            report("pause");
            co_return false;
        },
        .runBlocking = {},
    };
}

// The functions are copied out of the registry's values, so the record does not depend on `values`
// afterwards. The `pause` lambda is no coroutine: it passes its sleeper on to `pausing`, which
// holds its own copy.
ComponentRemovalClient ComponentRemovalClient::liveValue(const platform::DependencyValues& values) {
    const auto registrar = values[daemonRegistrar];
    const auto session = values[daemonSession];
    return {
        .installationStatus = registrar.currentStatus,
        .healthCheck = session.healthCheck,
        .currentSession = session.currentSession,
        .readHosts = values[hostsBlock].read,
        .unregister = registrar.unregister,
        .register_ = registrar.register_,
        .pause = [sleeper = values[alarms]](platform::Duration length) { return pausing(sleeper, length); },
        .runBlocking = platform::blockingCall<void>,
    };
}

} // namespace mirelund::app
