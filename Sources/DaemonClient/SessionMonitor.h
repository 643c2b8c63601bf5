#pragma once

#include "DaemonClient/DaemonSessionClient.h"
#include "DaemonClient/HandoverFollowUp.h"
#include "DaemonClient/SessionDoorbellClient.h"
#include "DaemonClient/SessionMonitorSurroundings.h"
#include "MirelundCore/Date.h"
#include "MirelundCore/DaemonHealth.h"
#include "MirelundCore/SessionState.h"
#include "MirelundCore/TimeSource.h"
#include "Platform/Dependencies/DependencyValues.h"
#include "Platform/Observation/Observed.h"
#include "Platform/Runtime/SequenceChecker.h"

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>

#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>

namespace mirelund::app {

// The result of one read of the daemon's session: `unknown` when the read failed, was refused or was
// cancelled.
struct SessionRead {
    enum class Kind { running, none, unknown };

    Kind kind = Kind::unknown;
    std::optional<SessionState> session; // of `running`

    bool operator==(const SessionRead&) const = default;
};

// The application's one holder of the session the daemon runs. Made and used on the main queue only.
//
// It keeps the session as the daemon last reported it (or as a start or extend reply carried it) and reckons,
// between reads, how much session time has gone (`consumed`), how much is left of the whole session
// (`remaining`) and where the session stands (`phase`). `remaining`, `consumed` and `phase` are all present or
// all absent. The observed members tell their observers only when a value really changes.
//
// It asks the daemon only when something says the session may have changed: its time has run out (then once a
// second until the daemon reports no session), the doorbell rang while the background component is enabled, a
// caller asked, or a planned look fell due. Its loop passes once a second while a session is known and every
// 5 s otherwise, without calling the daemon.
//
// A read that fails, is refused or comes back unreadable forgets the session, so that readers see none until a
// read succeeds; it posts no end notice and leaves the first-block flags alone. After a failure, while the
// component is enabled, it looks once more 30 s later (once per run of failures); after a refusal by a daemon
// of another build it looks 30 s and 60 s after the handover mark was set, and one last time 30 s after a
// refusal that first comes past both. At most one look is pending; each read plans afresh.
//
// It posts each break notice and each session's end notice at most once per process: a break notice due while
// the component is not enabled is dropped and never posted later; an end noticed more than 120 s late is no
// news. Whether a post reached the user is not looked at.
class SessionMonitor : public std::enable_shared_from_this<SessionMonitor> {
public:
    using Now = std::function<Date()>;
    using Sleep = std::function<boost::asio::awaitable<void>(platform::Duration)>;

    struct Settings {
        DaemonSessionClient daemon;
        SessionDoorbellClient doorbell;
        // Its boot identifier and continuous reading reckon session time; the continuous reading also marks
        // when a session was read.
        std::shared_ptr<const TimeSource> timeSource;
        Now now;
        // The loop's passes, on the system's continuous clock; and the follow-up looks, on the registry's. Both
        // keep counting while the machine sleeps.
        Sleep sleep;
        Sleep sleepForLook;
        SessionMonitorSurroundings surroundings;
    };

    explicit SessionMonitor(Settings settings);
    // A monitor that only reads: reckoned on the system's clocks, with no notices, no looks, no loop passes and
    // the preferences at their defaults, for callers that need the daemon's session and nothing else.
    SessionMonitor(DaemonSessionClient daemon, SessionDoorbellClient doorbell);

    [[nodiscard]] const std::optional<SessionState>& session() const { return session_.get(); }
    [[nodiscard]] const std::optional<double>& remaining() const { return remaining_.get(); }
    [[nodiscard]] const std::optional<double>& consumed() const { return consumed_.get(); }
    [[nodiscard]] const std::optional<SessionPhase>& phase() const { return phase_.get(); }
    [[nodiscard]] const std::optional<HostsRegionState>& hostsWhileStranded() const {
        return hostsWhileStranded_.get();
    }
    [[nodiscard]] const std::optional<platform::Duration>& unansweredStart() const { return unansweredStart_.get(); }
    [[nodiscard]] const std::optional<Date>& handoverDueSince() const { return handoverDueSince_.get(); }

    // Seconds to the end of the current phase, when one is reckoned.
    [[nodiscard]] std::optional<double> untilNextChange() const;
    [[nodiscard]] bool isOnBreak() const;
    // Whether the menu-bar label shows a break: the hosts file's word while the component is not enabled
    // ("open" means a break, "blocking" means none), else the session's own stored phase.
    [[nodiscard]] bool showsBreak() const;
    // The countdown to the next phase change: "59s", "2m", "1h 2m"; nothing without a session.
    [[nodiscard]] std::optional<std::string> menuBarText() const;

    // Takes `state` as a fresh reading without asking the daemon: no notice and no look follow, so a reply
    // that carried no session forgets the session silently.
    void adopt(std::optional<SessionState> state);
    // One read of the daemon's session with its bookkeeping. Reads are neither serialised nor merged: each
    // applies its outcome when its answer arrives. Fails only with the caller's cancellation, after reckoning.
    [[nodiscard]] boost::asio::awaitable<SessionRead> refresh();
    // Clears the handover mark when the daemon runs the application's build, or runs a session; else sets it
    // to `now()` unless it is set. `now` is called only when the mark is set.
    void daemonReported(const DaemonHealth& health, const std::string& appBuild, const Now& now);
    // Sets the handover mark to `now()` unless it is set; a later refusal keeps the first date.
    void daemonRefused(const Now& now);
    void startWentUnanswered(platform::Duration after);
    // When a start went unanswered, clears the mark and reads the session again; otherwise does nothing.
    [[nodiscard]] boost::asio::awaitable<void> daemonAnswered();
    // Forgets the hosts file's state unless the component is disabled while a session is known; then reads it.
    void noteComponent(bool enabled);
    // The loop: ends only when its task is cancelled.
    [[nodiscard]] boost::asio::awaitable<void> run();
    // Subscribes to the doorbell, then reads once and again on every ring, each only while the component is
    // enabled; returns when the rings end.
    [[nodiscard]] boost::asio::awaitable<void> listen();
    // Posts the break notice that is due now, if any.
    [[nodiscard]] boost::asio::awaitable<void> announceBreak();

    ~SessionMonitor();

private:
    // Session seconds gone since the session's last tick, reckoned from the time source in the same boot,
    // else from the moment of the read.
    [[nodiscard]] double elapsed(const SessionState& session, std::optional<double> fetchedAt) const;
    void recompute();
    void noteBlockSeen();
    void noteFirstBlockEnded();
    void planLook(const boost::asio::any_io_executor& executor, bool refused, bool failed);
    [[nodiscard]] boost::asio::awaitable<void> announceEnd(SessionState previous, double previousFetchedAt);

    Settings settings_;
    platform::Observed<std::optional<SessionState>> session_;
    platform::Observed<std::optional<double>> remaining_;
    platform::Observed<std::optional<double>> consumed_;
    platform::Observed<std::optional<SessionPhase>> phase_;
    platform::Observed<std::optional<HostsRegionState>> hostsWhileStranded_;
    platform::Observed<std::optional<platform::Duration>> unansweredStart_;
    platform::Observed<std::optional<Date>> handoverDueSince_;
    // The continuous reading at which `session_` was had; absent whenever it is.
    std::optional<double> fetchedAt_;
    std::set<std::string> postedBreaks_;
    std::optional<Uuid> announcedEnd_;
    std::shared_ptr<HandoverFollowUp> followUp_;
    platform::SequenceChecker mainQueueOnly_;
};

// The shared monitor, made once on the main queue from the registry's daemon client, doorbell, time source and
// main queue, and the application's surroundings of the monitor. A test or preview that resolves it rather than
// injecting one is told so, since the monitor keeps the dependencies of whoever resolved it first.
struct SessionMonitorKey {
    static constexpr bool isShared = true;
    using Value = std::shared_ptr<SessionMonitor>;
    static Value liveValue(const platform::DependencyValues& values);
    static Value testValue(const platform::DependencyValues& values);
    static Value previewValue(const platform::DependencyValues& values);
};
inline constexpr platform::Dependency<SessionMonitorKey> sessionMonitor;

} // namespace mirelund::app
