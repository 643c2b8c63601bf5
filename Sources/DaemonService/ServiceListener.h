#pragma once

#include "Platform/Ipc/Listener.h"
#include "Platform/Log/Logger.h"
#include "Platform/Runtime/UniqueFd.h"

#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <sys/types.h>

namespace mirelund::daemon {

// Serves one of the daemon's interfaces at its socket to peers that pass `checkPeer` (the one program the
// interface is for), every connection answered by the one handler on a queue of its own. The IPC layer turns
// other peers away before it reads a frame of theirs, so nothing here checks them again.
//
// Once started, it keeps its socket: `keepBound`, run at every tick, binds again when the socket file was
// removed (with its folder, say), replaced, or could not be made at the last start. Binding again closes the
// connections of the listener it replaces; their clients connect anew. Its operations may be called from any
// thread; they run one at a time.
//
// Given the socket a service manager bound at the path, it serves on that socket, every time it starts, for as
// long as the file it found there at its first start stays: the manager keeps listening on it while the daemon
// is gone and starts the daemon again on the next connection, which a socket of the daemon's own, bound over
// the manager's file, would cut off. Once that file is gone or replaced, it binds a socket of its own.
class ServiceListener {
public:
    struct Settings {
        std::filesystem::path socketPath;
        platform::PeerCheck checkPeer;
        // The listener's queue and one for each connection, so cheap ones (see platform::Listener).
        platform::Listener::QueueMaker makeQueue;
        std::shared_ptr<platform::LogSink> logSink;
        // The listening socket the service manager handed over for the path, if it did. Braced, so that a caller
        // who leaves it out does not have GCC weigh the explicit descriptor constructor.
        platform::UniqueFd inherited{};
    };

    // What is served, and how the log names it.
    struct Service {
        const platform::Interface& interface;
        std::string name;
        // Who connected, in "accepted <peer> pid=… euid=…".
        std::string peer;
        // Where the listener logs, in the settings' sink.
        std::string subsystem;
        std::string category;
    };

    ServiceListener(Service service, std::function<void(platform::Request)> handle, Settings settings);

    // Starts listening, replacing a listener this object started before. Fails when the socket cannot be
    // made; the earlier listener, if any, is then gone too, and `keepBound` tries again.
    [[nodiscard]] std::expected<void, platform::SocketError> start();
    // Leaves new connections waiting at the socket, keeping those already taken, until `acceptAgain`; a
    // listener bound again meanwhile is held too. Neither waits for the listener: see platform::Listener.
    void holdAccepting();
    void acceptAgain();
    // After a start: listens again unless it serves the very socket file it bound, still at its path. Answers
    // whether it bound again; fails as `start` does.
    [[nodiscard]] std::expected<bool, platform::SocketError> keepBound();

private:
    // The socket file as it was bound, by device and inode.
    struct Bound {
        dev_t device = 0;
        ino_t inode = 0;
        bool operator==(const Bound&) const = default;
    };

    [[nodiscard]] std::expected<void, platform::SocketError> listen();
    // A descriptor of the service manager's socket while its file is still at the path; an empty one otherwise.
    [[nodiscard]] platform::sockets::UniqueFd inheritedSocket();
    [[nodiscard]] std::optional<Bound> fileAtPath() const;

    Service service_;
    std::function<void(platform::Request)> handle_;
    Settings settings_;
    platform::Logger log_;
    std::mutex mutex_;
    // Whether it was started.
    bool wanted_ = false;
    bool held_ = false;
    std::unique_ptr<platform::Listener> listener_;
    std::optional<Bound> bound_;
    // The service manager's socket file, as found at the first start.
    std::optional<Bound> inheritedFile_;
};

} // namespace mirelund::daemon
