#pragma once

#include "DaemonClient/DaemonConnectionError.h"
#include "DaemonClient/DaemonConnectionState.h"
#include "Platform/Ipc/Connection.h"
#include "Platform/Ipc/PeerCheck.h"
#include "Platform/Log/Logger.h"
#include "Platform/Runtime/TaskQueue.h"

#include <boost/asio/awaitable.hpp>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace mirelund {
struct DaemonHealth;
struct ExtendSessionRequest;
struct Schedule;
struct ScheduleSet;
struct SessionState;
struct AppRule;
struct BreakPattern;
} // namespace mirelund

namespace mirelund::app {

// The application's connection to the daemon's control interface.
//
// Lives on the main queue: every operation, and every task that awaits a request, runs on `Settings::main`.
// Nothing is opened until a request needs it; the peer check runs before a byte is exchanged, so only the
// daemon is ever talked to. A connection lost (the daemon ended) or invalidated (nobody listens, or the peer
// failed the check) is forgotten, and the next request opens a fresh one: there is no retry loop and no
// timer. Losses are logged and told to `onStateChange`, which the application leaves unset.
//
// Every request is settled exactly once, by the first of: the daemon's reply, the transport's failure, the
// request's deadline on the main queue's clock, or the caller's cancellation (thrown as
// `boost::asio::error::operation_aborted`). A request whose caller is cancelled before it is sent sends nothing:
// a change the caller has given up on must not reach the daemon. A reply that comes after the deadline is
// dropped, although the daemon may have carried it out.
class DaemonConnection {
public:
    using QueueMaker = std::function<std::unique_ptr<platform::SerialQueue>(std::string label)>;

    struct Settings {
        std::filesystem::path socketPath;
        // Must admit the daemon alone. The application runs as a user, who cannot read the daemon's process, so
        // the live wiring admits a root service by its socket (platform::requireRootService).
        platform::PeerCheck checkPeer;
        const platform::TaskQueue& main;
        QueueMaker makeQueue; // for the transport of each connection opened
        platform::Logger log; // the application's "xpc" category
    };

    explicit DaemonConnection(Settings settings);
    // Closes a live connection; requests still awaiting replies fail at once.
    ~DaemonConnection();
    DaemonConnection(const DaemonConnection&) = delete;
    DaemonConnection& operator=(const DaemonConnection&) = delete;

    // Opens the connection if there is none.
    void connect();
    // Closes and forgets the connection, without telling the observer.
    void disconnect();

    void setOnStateChange(std::function<void(const DaemonConnectionState&)> observer);

    // Raised by every connect() that opens a connection and every disconnect() that closes one.
    [[nodiscard]] std::int64_t generation() const;

    // The daemon's requests. Queries wait 10 s, changes 20 s.
    [[nodiscard]] boost::asio::awaitable<DaemonResult<DaemonHealth>> healthCheck();
    // No session when the daemon has none.
    [[nodiscard]] boost::asio::awaitable<DaemonResult<std::optional<SessionState>>> currentSession();
    [[nodiscard]] boost::asio::awaitable<DaemonResult<std::optional<SessionState>>>
    startSession(std::vector<std::string> domains, double duration, std::optional<BreakPattern> breaks,
                 std::vector<AppRule> apps);
    [[nodiscard]] boost::asio::awaitable<DaemonResult<std::optional<SessionState>>>
    extendSession(ExtendSessionRequest request);
    [[nodiscard]] boost::asio::awaitable<DaemonResult<ScheduleSet>> schedules();
    // Sends the whole list to be stored; answers the set the daemon stored.
    [[nodiscard]] boost::asio::awaitable<DaemonResult<ScheduleSet>> saveSchedules(std::vector<Schedule> schedules);

    // Shared with the transport's handlers, which hold it weakly; opaque outside.
    struct State;

private:
    // The common road of every request: sends `method` with `argument` and awaits the reply data.
    [[nodiscard]] boost::asio::awaitable<DaemonResult<std::optional<platform::Blob>>>
    withProxy(const platform::Method& method, std::optional<platform::Blob> argument, platform::Duration deadline);

    std::shared_ptr<State> state_;
};

} // namespace mirelund::app
