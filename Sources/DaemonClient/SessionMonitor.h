#pragma once

#include "DaemonClient/DaemonSessionClient.h"
#include "DaemonClient/SessionDoorbellClient.h"
#include "MirelundCore/Date.h"
#include "MirelundCore/DaemonHealth.h"
#include "MirelundCore/SessionState.h"
#include "Platform/Dependencies/DependencyValues.h"

#include <boost/asio/awaitable.hpp>

#include <functional>
#include <optional>

namespace mirelund::app {

// The result of one read of the daemon's session.
struct SessionRead {
    enum class Kind { running, none, unknown };

    Kind kind = Kind::unknown;
    std::optional<SessionState> session; // of `running`

    bool operator==(const SessionRead&) const = default;
};

// The one holder of the session as the daemon last reported it, and of two marks the application shows: since
// when a daemon of another build has answered while no session runs (`handoverDueSince`), and the deadline a
// start ran into without an answer (`unansweredStart`). Made and used on the main queue only.
//
// This is the part the daemon's clients rely on; the session views' observation of it, and its loop, come with
// them. Until then `run()` only holds its task until it is cancelled, and `listen()` reads on every ring
// without asking first whether the background component is enabled.
class SessionMonitor {
public:
    using Now = std::function<Date()>;

    SessionMonitor(DaemonSessionClient daemon, SessionDoorbellClient doorbell);

    [[nodiscard]] const std::optional<SessionState>& session() const { return session_; }
    [[nodiscard]] const std::optional<Date>& handoverDueSince() const { return handoverDueSince_; }
    [[nodiscard]] const std::optional<platform::Duration>& unansweredStart() const { return unansweredStart_; }

    // Takes `state` as a fresh reading, without asking the daemon.
    void adopt(std::optional<SessionState> state);
    // Reads the session from the daemon and keeps the answer; a failed read keeps what was held. Never fails
    // but by the caller's cancellation.
    [[nodiscard]] boost::asio::awaitable<SessionRead> refresh();
    // Clears the handover mark when the daemon runs the application's build, or runs a session; else sets it
    // to `now()` unless it is set. `now` is called only when the mark is set.
    void daemonReported(const DaemonHealth& health, const std::string& appBuild, const Now& now);
    // Sets the handover mark to `now()` unless it is set; a later refusal keeps the first date.
    void daemonRefused(const Now& now);
    void startWentUnanswered(platform::Duration after);
    // When a start went unanswered, clears the mark and reads the session again; otherwise does nothing.
    [[nodiscard]] boost::asio::awaitable<void> daemonAnswered();
    // The monitor's long-running loop: ends only when its task is cancelled.
    [[nodiscard]] boost::asio::awaitable<void> run();
    // Subscribes to the doorbell, then reads once and again on every ring; returns when the rings end.
    [[nodiscard]] boost::asio::awaitable<void> listen();

private:
    DaemonSessionClient daemon_;
    SessionDoorbellClient doorbell_;
    std::optional<SessionState> session_;
    std::optional<Date> handoverDueSince_;
    std::optional<platform::Duration> unansweredStart_;
};

// The shared monitor, made once on the main queue. A test or preview that resolves it rather than injecting
// one is told so, since the monitor keeps the dependencies of whoever resolved it first.
struct SessionMonitorKey {
    static constexpr bool isShared = true;
    using Value = std::shared_ptr<SessionMonitor>;
    static Value liveValue(const platform::DependencyValues& values);
    static Value testValue(const platform::DependencyValues& values);
    static Value previewValue(const platform::DependencyValues& values);
};
inline constexpr platform::Dependency<SessionMonitorKey> sessionMonitor;

} // namespace mirelund::app
