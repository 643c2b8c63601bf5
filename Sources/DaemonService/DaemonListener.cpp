#include "DaemonService/DaemonListener.h"

#include "MirelundCore/Identities.h"
#include "MirelundCore/ServiceProtocols.h"

#include <fmt/format.h>

namespace mirelund::daemon {

DaemonListener::DaemonListener(std::shared_ptr<DaemonRequestHandler> handler, Settings settings)
    : handler_(std::move(handler)), settings_(std::move(settings)),
      log_(settings_.logSink, std::string(DaemonIdentity::bundleID), "xpc") {}

std::expected<void, platform::SocketError> DaemonListener::start() {
    listener_.reset();
    auto listener = platform::Listener::listen({
        settings_.socketPath,
        MirelundDaemonProtocol::interface,
        settings_.checkPeer,
        [this](const platform::PeerCredentials& peer) -> platform::Listener::RequestHandler {
            log_.notice(fmt::format("accepted connection pid={} euid={}", peer.pid, peer.uid));
            return [handler = handler_](platform::Request request) { handler->handle(std::move(request)); };
        },
        settings_.makeQueue,
        log_,
    });
    if (!listener) return std::unexpected(listener.error());
    listener_ = std::move(*listener);
    log_.notice(fmt::format("listening on {}", DaemonIdentity::machServiceName));
    return {};
}

} // namespace mirelund::daemon
