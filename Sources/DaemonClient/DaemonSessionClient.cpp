/*
 * Builds the record of session operations. In the live form each operation hands a closure to the
 * main queue, and only there is the boxed connection touched, so calls from other queues never
 * reach it directly. The operations share the box, hence `disconnect` acts on the same connection
 * that the others use. The test and preview forms answer through small coroutines that need
 * neither queue nor connection.
 */
#include "DaemonClient/DaemonSessionClient.h"

#include "DaemonClient/AppEnvironment.h"
#include "DaemonClient/MainActorBox.h"
#include "DaemonClient/OnMain.h"

#include <memory>

namespace mirelund::app {

namespace {

template <class T>
boost::asio::awaitable<DaemonResult<T>> answer(T value) {
    // `value` is the coroutine's own copy, so it can be moved out even though the caller's
    // argument may be gone by the time this runs.
    co_return std::move(value);
}

// A success that holds no session, not a failure. `ExtendCalls::extend` reads such an answer to an
// extension as `notConfirmed`, which is what the preview form leads to.
boost::asio::awaitable<DaemonResult<std::optional<SessionState>>> noSession() { co_return std::nullopt; }
boost::asio::awaitable<void> nothing() { co_return; }

} // namespace

DaemonSessionClient DaemonSessionClient::live(DaemonConnection::Settings settings) {
    // Captured by reference below, so the queue must outlive every copy of the record.
    const auto& main = settings.main;
    auto box = std::make_shared<MainActorBox<DaemonConnection>>(
        [settings] { return std::make_unique<DaemonConnection>(settings); });
    return {
        [&main, box] { return onMain(main, [box] { return box->value().currentSession(); }); },
        [&main, box](std::vector<std::string> domains, double duration, std::optional<BreakPattern> breaks,
                     std::vector<AppRule> apps) {
            // The inner closure owns the arguments, since the outer call returns its awaitable
            // before the connection has read them.
            return onMain(main, [box, domains = std::move(domains), duration, breaks, apps = std::move(apps)] {
                return box->value().startSession(domains, duration, breaks, apps);
            });
        },
        [&main, box](ExtendSessionRequest request) {
            return onMain(main, [box, request] { return box->value().extendSession(request); });
        },
        [&main, box] { return onMain(main, [box] { return box->value().healthCheck(); }); },
        [&main, box] {
            // `disconnect` is a plain call, so a coroutine wraps it to give `onMain` something to
            // await. The coroutine reads `box` from its closure, which must therefore stay alive
            // until the coroutine ends.
            return onMain(main, [box]() -> boost::asio::awaitable<void> {
                box->value().disconnect();
                co_return;
            });
        },
    };
}

DaemonSessionClient DaemonSessionClient::test(IssueReporter reportIssue) {
    return {
        [] { return noSession(); },
        [reportIssue](auto&&...) {
            return unimplemented<std::optional<SessionState>>(reportIssue, "DaemonSessionClient.startSession");
        },
        [reportIssue](auto&&) {
            return unimplemented<std::optional<SessionState>>(reportIssue, "DaemonSessionClient.extendSession");
        },
        [reportIssue] { return unimplemented<DaemonHealth>(reportIssue, "DaemonSessionClient.healthCheck"); },
        [] { return nothing(); },
    };
}

DaemonSessionClient DaemonSessionClient::preview() {
    return {
        [] { return noSession(); },         [](auto&&...) { return noSession(); },
        [](auto&&) { return noSession(); }, [] { return answer(DaemonHealth{"0.2.0", "12", 0, false, 61, true}); },
        [] { return nothing(); },
    };
}

DaemonSessionClient DaemonSessionClient::liveValue(const platform::DependencyValues& values) {
    return live(values[appEnvironment].daemonConnection(values));
}

DaemonSessionClient DaemonSessionClient::testValue(const platform::DependencyValues& values) {
    return test(values.issueReporter());
}

} // namespace mirelund::app
