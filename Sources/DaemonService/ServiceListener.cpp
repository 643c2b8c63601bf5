#include "DaemonService/ServiceListener.h"

#include <fmt/format.h>

#include <sys/stat.h>

namespace mirelund::daemon {

ServiceListener::ServiceListener(Service service, std::function<void(platform::Request)> handle, Settings settings)
    : service_(std::move(service)), handle_(std::move(handle)), settings_(std::move(settings)),
      log_(settings_.logSink, service_.subsystem, service_.category) {}

std::expected<void, platform::SocketError> ServiceListener::start() {
    const std::scoped_lock locked(mutex_);
    wanted_ = true;
    return listen();
}

void ServiceListener::stop() {
    const std::scoped_lock locked(mutex_);
    wanted_ = false;
    listener_.reset();
    bound_.reset();
}

std::expected<bool, platform::SocketError> ServiceListener::keepBound() {
    const std::scoped_lock locked(mutex_);
    if (!wanted_) return false;
    struct stat status {};
    if (listener_ && bound_ && ::lstat(settings_.socketPath.c_str(), &status) == 0 &&
        Bound{status.st_dev, status.st_ino} == *bound_) {
        return false;
    }
    log_.notice(listener_ ? fmt::format("the socket for {} is gone or was replaced — listening again", service_.name)
                          : fmt::format("not listening on {} — trying again", service_.name));
    if (auto listened = listen(); !listened) return std::unexpected(listened.error());
    return true;
}

std::expected<void, platform::SocketError> ServiceListener::listen() {
    listener_.reset();
    bound_.reset();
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
    if (struct stat status {}; ::lstat(settings_.socketPath.c_str(), &status) == 0) {
        bound_ = Bound{status.st_dev, status.st_ino};
    }
    log_.notice(fmt::format("listening on {}", service_.name));
    return {};
}

} // namespace mirelund::daemon
