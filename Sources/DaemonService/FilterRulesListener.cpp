#include "DaemonService/FilterRulesListener.h"

#include "MirelundCore/Identities.h"
#include "MirelundCore/ServiceProtocols.h"

#include <fmt/format.h>

namespace mirelund::daemon {

FilterRulesListener::FilterRulesListener(std::shared_ptr<FilterRulesHandler> handler, Settings settings)
    : handler_(std::move(handler)), settings_(std::move(settings)),
      log_(settings_.logSink, LogSubsystem::daemon(), "filter-rules") {}

std::expected<void, platform::SocketError> FilterRulesListener::start() {
    listener_.reset();
    auto listener = platform::Listener::listen({
        settings_.socketPath,
        MirelundFilterRulesProtocol::interface,
        settings_.checkPeer,
        [this](const platform::PeerCredentials& peer) -> platform::Listener::RequestHandler {
            log_.notice(fmt::format("accepted the filter pid={} euid={}", peer.pid, peer.uid));
            return [handler = handler_](platform::Request request) { handler->handle(std::move(request)); };
        },
        settings_.makeQueue,
        log_,
    });
    if (!listener) return std::unexpected(listener.error());
    listener_ = std::move(*listener);
    log_.notice(fmt::format("listening on {}", FilterIdentity::rulesMachServiceName()));
    return {};
}

} // namespace mirelund::daemon
