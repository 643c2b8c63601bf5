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

[[nodiscard]] bool isRefusedDaemonConnection(const DaemonRequestError& error) {
    const auto* own = std::get_if<DaemonConnectionError>(&error);
    return own && own->kind == DaemonConnectionError::Kind::refused;
}

} // namespace

// Outside the anonymous namespace: a coroutine frame needs a type with linkage.
namespace componentRemovalDetail {

// The awaitable form of a synchronous operation, run through `runBlocking` when one is given.
template <class T>
[[nodiscard]] awaitable<T> componentBlockingCall(const ComponentRemovalClient& client, std::function<T()> operation) {
    if (!client.runBlocking) co_return operation();
    // Shared with the work, which may outlive this task when it is cancelled.
    auto result = std::make_shared<std::optional<T>>();
    std::function<void()> work = [result, operation = std::move(operation)] { result->emplace(operation()); };
    co_await client.runBlocking(std::move(work));
    co_return std::move(**result);
}

} // namespace componentRemovalDetail

using componentRemovalDetail::componentBlockingCall;

awaitable<RemovalSnapshot> ComponentRemovalClient::read() const {
    RemovalSnapshot snapshot;
    snapshot.registration = co_await componentBlockingCall<DaemonInstallationStatus>(*this, installationStatus);
    if (snapshot.registration.kind == DaemonInstallationStatus::Kind::enabled) {
        auto health = co_await healthCheck();
        snapshot.health = DaemonHealthState::answer(health);
        if (health) {
            auto session = co_await currentSession();
            if (session) snapshot.session = std::move(*session);
        }
    }
    snapshot.hosts = co_await componentBlockingCall<HostsBlock>(*this, readHosts);
    co_return snapshot;
}

awaitable<ComponentRemoval> ComponentRemovalClient::remove() const {
    auto unregistered = co_await componentBlockingCall<Registration>(*this, unregister);
    if (!unregistered) co_return ComponentRemoval::notRemoved(std::move(unregistered.error()));

    const auto checks = goneCheckLimit / goneCheckInterval;
    bool gone = false;
    for (auto check = 1; check <= checks && !gone; ++check) {
        const auto health = co_await healthCheck();
        gone = !health && !isRefusedDaemonConnection(health.error());
        // A pause cut short is no reason to stop waiting: the next check follows at once.
        if (!gone && check < checks) (void)co_await pause(goneCheckInterval);
    }
    if (!gone)
        co_return ComponentRemoval::putBack(PutBackReason::stillRunning,
                                            co_await componentBlockingCall<Registration>(*this, register_));

    switch (co_await componentBlockingCall<HostsBlock>(*this, readHosts)) {
    case HostsBlock::absent: co_return ComponentRemoval::removed();
    case HostsBlock::present:
        co_return ComponentRemoval::putBack(PutBackReason::blockAppeared,
                                            co_await componentBlockingCall<Registration>(*this, register_));
    case HostsBlock::unreadable: break;
    }
    co_return ComponentRemoval::putBack(PutBackReason::hostsUnreadable,
                                        co_await componentBlockingCall<Registration>(*this, register_));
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
            report("pause");
            co_return false;
        },
        .runBlocking = {},
    };
}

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
        .pause = [sleeper = values[alarms]](platform::Duration length) -> awaitable<bool> {
            try {
                co_await sleeper->sleep(length);
            } catch (...) {
                if (!platform::isCancellation(std::current_exception())) throw;
                co_return false;
            }
            co_return true;
        },
        .runBlocking = [](std::function<void()> work) -> awaitable<void> {
            co_await platform::blockingCall<std::monostate>([work = std::move(work)] {
                work();
                return std::monostate{};
            });
        },
    };
}

} // namespace mirelund::app
