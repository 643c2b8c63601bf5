#pragma once

#include "Platform/Ipc/Listener.h"
#include "Platform/Log/Logger.h"

#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

namespace mirelund::daemon {

// Serves one of the daemon's interfaces at its socket to peers that pass `checkPeer` (the one program the
// interface is for), every connection answered by the one handler on a queue of its own. The IPC layer turns
// other peers away before it reads a frame of theirs, so nothing here checks them again.
class ServiceListener {
public:
    struct Settings {
        std::filesystem::path socketPath;
        platform::PeerCheck checkPeer;
        // The listener's queue and one for each connection, so cheap ones (see platform::Listener).
        platform::Listener::QueueMaker makeQueue;
        std::shared_ptr<platform::LogSink> logSink;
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
    // made; the earlier listener, if any, is then gone too.
    [[nodiscard]] std::expected<void, platform::SocketError> start();

private:
    Service service_;
    std::function<void(platform::Request)> handle_;
    Settings settings_;
    platform::Logger log_;
    std::unique_ptr<platform::Listener> listener_;
};

} // namespace mirelund::daemon
