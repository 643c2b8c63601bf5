#pragma once

#include "DaemonService/FilterRulesHandler.h"
#include "Platform/Ipc/Listener.h"
#include "Platform/Log/Logger.h"

#include <expected>
#include <filesystem>
#include <memory>

namespace mirelund::daemon {

// Serves the rules interface at the filter's socket to peers that pass `checkPeer` (the filter's code
// requirement in the daemon), every connection answered by the one handler on a queue of its own. The IPC
// layer turns other peers away before it reads a frame of theirs, so nothing here checks them again.
class FilterRulesListener {
public:
    struct Settings {
        std::filesystem::path socketPath;
        platform::PeerCheck checkPeer;
        platform::Listener::QueueMaker makeQueue;
        std::shared_ptr<platform::LogSink> logSink;
    };

    FilterRulesListener(std::shared_ptr<FilterRulesHandler> handler, Settings settings);

    // Starts listening, replacing a listener this object started before. Fails when the socket cannot be
    // made; the earlier listener, if any, is then gone too.
    [[nodiscard]] std::expected<void, platform::SocketError> start();

private:
    std::shared_ptr<FilterRulesHandler> handler_;
    Settings settings_;
    platform::Logger log_;
    std::unique_ptr<platform::Listener> listener_;
};

} // namespace mirelund::daemon
