#include "DaemonClient/SessionMonitor.h"

#include "Platform/Runtime/OneShot.h"

namespace mirelund::app {

SessionMonitor::SessionMonitor(DaemonSessionClient daemon, SessionDoorbellClient doorbell)
    : daemon_(std::move(daemon)), doorbell_(std::move(doorbell)) {}

void SessionMonitor::adopt(std::optional<SessionState> state) { session_ = std::move(state); }

boost::asio::awaitable<SessionRead> SessionMonitor::refresh() {
    auto read = co_await daemon_.currentSession();
    if (!read) co_return SessionRead{};
    session_ = *read;
    if (!*read) co_return SessionRead{SessionRead::Kind::none, std::nullopt};
    co_return SessionRead{SessionRead::Kind::running, std::move(*read)};
}

void SessionMonitor::daemonReported(const DaemonHealth& health, const std::string& appBuild, const Now& now) {
    if ((health.build && *health.build == appBuild) || health.hasActiveSession) {
        handoverDueSince_.reset();
        return;
    }
    if (!handoverDueSince_) handoverDueSince_ = now();
}

void SessionMonitor::daemonRefused(const Now& now) {
    if (!handoverDueSince_) handoverDueSince_ = now();
}

void SessionMonitor::startWentUnanswered(platform::Duration after) { unansweredStart_ = after; }

boost::asio::awaitable<void> SessionMonitor::daemonAnswered() {
    if (!unansweredStart_) co_return;
    unansweredStart_.reset();
    (void)co_await refresh();
}

boost::asio::awaitable<void> SessionMonitor::run() {
    // Nothing settles it: the wait ends by cancellation alone.
    platform::OneShot<bool> never;
    (void)co_await never.wait();
}

boost::asio::awaitable<void> SessionMonitor::listen() {
    auto rings = doorbell_.rings();
    (void)co_await refresh();
    while (co_await rings.next()) (void)co_await refresh();
}

namespace {

[[nodiscard]] std::shared_ptr<SessionMonitor> made(const platform::DependencyValues& values) {
    return std::make_shared<SessionMonitor>(values[daemonSession], values[sessionDoorbell]);
}

} // namespace

SessionMonitorKey::Value SessionMonitorKey::liveValue(const platform::DependencyValues& values) {
    return made(values);
}

SessionMonitorKey::Value SessionMonitorKey::testValue(const platform::DependencyValues& values) {
    values.reportIssue("A test that touches the session monitor injects one. The shared one keeps the dependencies "
                       "of whoever resolved it first, so two worlds in one test would silently share the first "
                       "world's daemon.");
    return made(values);
}

SessionMonitorKey::Value SessionMonitorKey::previewValue(const platform::DependencyValues& values) {
    values.reportIssue("A preview that touches the session monitor injects one, with withSharedObjects. The shared "
                       "one keeps the dependencies of whichever preview resolved it first, so every preview after "
                       "it would draw the first one's session.");
    return made(values);
}

} // namespace mirelund::app
