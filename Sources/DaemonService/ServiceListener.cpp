#include "DaemonService/ServiceListener.h"

#include <fmt/format.h>

namespace mirelund::daemon {

ServiceListener::ServiceListener(Service service, std::function<void(platform::Request)> handle, Settings settings)
    : service_(std::move(service)), handle_(std::move(handle)), settings_(std::move(settings)),
      log_(settings_.logSink, service_.subsystem, service_.category) {}

std::expected<void, platform::SocketError> ServiceListener::start() {
    listener_.reset();
    auto listener = platform::Listener::listen({
        settings_.socketPath,
        service_.interface,
        settings_.checkPeer,
        [this](const platform::PeerCredentials& peer) -> platform::Listener::RequestHandler {
            log_.notice(fmt::format("accepted {} pid={} euid={}", service_.peer, peer.pid, peer.uid));
            return handle_;
        },
        settings_.makeQueue,
        log_,
    });
    if (!listener) return std::unexpected(listener.error());
    listener_ = std::move(*listener);
    log_.notice(fmt::format("listening on {}", service_.name));
    return {};
}

} // namespace mirelund::daemon
