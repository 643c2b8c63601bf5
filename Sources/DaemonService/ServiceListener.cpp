/*
 * Keeps one socket listening at a path and gives every accepted connection the same handler. The
 * public operations take the mutex and then work on the shared listener, while the private helpers
 * take no lock and rely on the caller holding it. Both start and keepBound bind through listen,
 * which prefers the service manager's descriptor to a new socket and records the file's device and
 * inode, so that keepBound can later tell whether that file is still there.
 */
#include "DaemonService/ServiceListener.h"

#include <fmt/format.h>

#include <fcntl.h>
#include <sys/stat.h>

namespace mirelund::daemon {

ServiceListener::ServiceListener(Service service, std::function<void(platform::Request)> handle, Settings settings)
    : service_(std::move(service)), handle_(std::move(handle)), settings_(std::move(settings)),
      log_(settings_.logSink, service_.subsystem, service_.category) {}

std::expected<void, platform::SocketError> ServiceListener::start() {
    const std::scoped_lock locked(mutex_);
    // Set before the attempt, so that keepBound retries even when this first one fails.
    wanted_ = true;
    return listen();
}

void ServiceListener::holdAccepting() {
    const std::scoped_lock locked(mutex_);
    held_ = true;
    if (listener_) listener_->holdAccepting();
}

void ServiceListener::acceptAgain() {
    const std::scoped_lock locked(mutex_);
    held_ = false;
    if (listener_) listener_->acceptAgain();
}

std::expected<bool, platform::SocketError> ServiceListener::keepBound() {
    const std::scoped_lock locked(mutex_);
    if (!wanted_) return false;
    // bound_ must be tested by itself: with no file recorded and none at the path, the two empty
    // optionals would compare equal and pass for a healthy socket.
    if (listener_ && bound_ && fileAtPath() == bound_) return false;
    log_.notice(listener_ ? fmt::format("the socket for {} is gone or was replaced — listening again", service_.name)
                          : fmt::format("not listening on {} — trying again", service_.name));
    if (auto listened = listen(); !listened) return std::unexpected(listened.error());
    return true;
}

std::expected<void, platform::SocketError> ServiceListener::listen() {
    // Both are cleared first, so a failure below leaves keepBound a state it retries from.
    listener_.reset();
    bound_.reset();
    auto inherited = inheritedSocket();
    const bool adopted = static_cast<bool>(inherited);
    platform::Listener::Settings listenerSettings{
        settings_.socketPath,
        service_.interface,
        settings_.checkPeer,
        [this](const platform::PeerCredentials& peer) -> platform::Listener::RequestHandler {
            log_.notice(fmt::format("accepted {} pid={} euid={}", service_.peer, peer.pid, peer.uid));
            return handle_;
        },
        settings_.makeQueue,
        log_,
    };
    auto listener = adopted ? platform::Listener::listenOn(std::move(listenerSettings), std::move(inherited))
                            : platform::Listener::listen(std::move(listenerSettings));
    if (!listener) return std::unexpected(listener.error());
    listener_ = std::move(*listener);
    // A new listener starts out accepting, so a hold set earlier is applied again.
    if (held_) listener_->holdAccepting();
    bound_ = fileAtPath();
    log_.notice(adopted ? fmt::format("listening on {}, on the service manager's socket", service_.name)
                        : fmt::format("listening on {}", service_.name));
    return {};
}

platform::sockets::UniqueFd ServiceListener::inheritedSocket() {
    if (!settings_.inherited) return {};
    if (!inheritedFile_) inheritedFile_ = fileAtPath();
    if (!inheritedFile_ || fileAtPath() != inheritedFile_) {
        // The manager's file is gone for good: nothing can reach its socket any more.
        settings_.inherited.reset();
        return {};
    }
    // The listener gets a duplicate, which leaves the original open for later binds; 3 keeps it
    // clear of the standard streams.
    return platform::sockets::UniqueFd(::fcntl(settings_.inherited.get(), F_DUPFD_CLOEXEC, 3));
}

std::optional<ServiceListener::Bound> ServiceListener::fileAtPath() const {
    struct stat status {};
    if (::lstat(settings_.socketPath.c_str(), &status) != 0 || !S_ISSOCK(status.st_mode)) return std::nullopt;
    return Bound{status.st_dev, status.st_ino};
}

} // namespace mirelund::daemon
