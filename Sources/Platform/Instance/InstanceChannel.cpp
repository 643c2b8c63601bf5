/*
 * Claims the control folder's lock, binds the socket in it and serves one request per connection
 * on a single queue. A waiting connection goes from `acceptWaiting` to `admit`, which applies the
 * limits and the uid check and files it under its descriptor number; `readFrom` gathers its bytes
 * until a newline, then answers it or passes it to `converse`. A connection that fails on the way
 * ends in `refuse`, which logs and closes. The queue's callbacks hold the core weakly, so one that
 * outlives it does nothing.
 */
#include "Platform/Instance/InstanceChannel.h"

#include "Platform/Instance/ControlFolder.h"
#include "Platform/Ipc/Socket.h"
#include "Platform/Ipc/ThrottledLog.h"
#include "Platform/Runtime/InstanceLock.h"

#include <fmt/format.h>

#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <optional>
#include <system_error>

namespace mirelund::platform {
namespace {

namespace fs = std::filesystem;
using ChannelKind = InstanceChannelError::Kind;

constexpr auto kRateWindow = std::chrono::seconds(1);
constexpr auto kRefusalLogInterval = std::chrono::minutes(1);
// Out of descriptors, time for some to be closed before accepting again, rather than spinning.
constexpr auto kAcceptPause = std::chrono::milliseconds(250);

[[nodiscard]] InstanceChannelError unusable(std::string reason) { return {ChannelKind::unusable, std::move(reason)}; }

// A folder that someone else made or can enter may hold their socket, or let them reach ours: it is refused,
// not mended. A missing one is made by the lock.
[[nodiscard]] std::expected<void, InstanceChannelError> checkFolder(const fs::path& folder) {
    // `lstat`, so that a link to a good folder is seen as a link and fails the folder test below.
    struct stat status {};
    if (::lstat(folder.c_str(), &status) != 0) {
        if (errno == ENOENT) return {};
        return std::unexpected(unusable(fmt::format("lstat {}: {}", folder.string(), std::strerror(errno))));
    }
    if (!S_ISDIR(status.st_mode)) return std::unexpected(unusable(fmt::format("{} is not a folder", folder.string())));
    if (status.st_uid != ::geteuid()) {
        return std::unexpected(unusable(fmt::format("{} belongs to uid {}", folder.string(), status.st_uid)));
    }
    // Any group or other bit refuses it: 0700 & 077 is 0, while 0750 & 077 leaves 050.
    if ((status.st_mode & 077) != 0) {
        return std::unexpected(
            unusable(fmt::format("{} is open to others (mode {:04o})", folder.string(), status.st_mode & 07777)));
    }
    return {};
}

// The kernel recorded these credentials when the peer connected, so they do not depend on anything
// the peer sends.
[[nodiscard]] std::expected<uid_t, std::string> peerUser(int socket) {
    ucred credentials{};
    socklen_t length = sizeof credentials;
    if (::getsockopt(socket, SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0) {
        return std::unexpected(fmt::format("getsockopt SO_PEERCRED: {}", std::strerror(errno)));
    }
    return credentials.uid;
}

} // namespace

// Owned by a shared pointer so that callbacks can take weak ones: while a callback runs it keeps
// the core alive, even if a handler destroys the channel meanwhile.
struct InstanceChannel::Core : std::enable_shared_from_this<InstanceChannel::Core> {
    // A connection whose request is not whole yet; it leaves the map before it is answered, handed
    // over or dropped.
    struct Connection {
        sockets::UniqueFd socket;
        std::string received;
        Cancellable watch;
        Cancellable deadline;
    };

    Core(Settings settings, InstanceLock held, sockets::UniqueFd listeningSocket)
        : queue(settings.queue), onRequest(std::move(settings.onRequest)),
          onConversation(std::move(settings.onConversation)),
          refusals(settings.log, settings.queue, kLoggedRefusals, kRefusalLogInterval), lock(std::move(held)),
          socketPath(controlSocket(settings.folder)), listening(std::move(listeningSocket)) {}

    SerialQueue& queue;
    RequestHandler onRequest;
    ConversationHandler onConversation;
    // Held by every conversation handed out, so their count is its use count less one.
    std::shared_ptr<int> conversationsHeld = std::make_shared<int>(0);
    ThrottledLog refusals;
    // Declared before `listening`, so on destruction the listening socket closes before the lock
    // is released.
    InstanceLock lock;
    fs::path socketPath;
    sockets::UniqueFd listening;
    Cancellable accepting;
    Cancellable acceptPause;
    // By descriptor number, which is unique while the descriptor is open.
    std::map<int, Connection> connections;
    // Counts connections before their uid is checked, so refused strangers use up the window too.
    std::size_t acceptedThisWindow = 0;
    Cancellable rateWindow;

    [[nodiscard]] std::expected<void, InstanceChannelError> startAccepting() {
        auto watch = queue.watchReadable(listening.get(), [weak = weak_from_this()] {
            if (auto core = weak.lock()) core->acceptWaiting();
        });
        if (!watch) return std::unexpected(unusable("watch " + socketPath.string() + ": " + watch.error().describe()));
        accepting = std::move(*watch);
        return {};
    }

    void acceptWaiting() {
        for (;;) {
            auto accepted = sockets::acceptFrom(listening.get());
            if (!accepted) {
                refusals.error(fmt::format("control: accepting failed: {}", accepted.error().describe()));
                pauseAccepting();
                return;
            }
            if (!*accepted) return;
            admit(std::move(*accepted));
        }
    }

    // The watch has to go: a connection still waiting would keep the listening socket readable and
    // call back at once. If watching cannot be resumed, another pause follows.
    void pauseAccepting() {
        accepting.cancel();
        acceptPause = queue.postAfter(kAcceptPause, [weak = weak_from_this()] {
            auto core = weak.lock();
            if (core && !core->startAccepting()) core->pauseAccepting();
        });
    }

    void admit(sockets::UniqueFd socket) {
        if (connections.size() >= kMaxConnections) return refuse(socket, "too many connections at once");
        if (acceptedThisWindow >= kMaxConnectionsPerSecond) return refuse(socket, "too many connections a second");
        // The window opens with its first connection and not on a fixed beat: after 20 within 0.2
        // s, the next is refused until a second has passed since the first.
        if (acceptedThisWindow++ == 0) {
            rateWindow = queue.postAfter(kRateWindow, [weak = weak_from_this()] {
                if (auto core = weak.lock()) core->acceptedThisWindow = 0;
            });
        }
        auto user = peerUser(socket.get());
        if (!user) return refuse(socket, user.error());
        if (*user != ::geteuid()) return refuse(socket, fmt::format("a peer of uid {}", *user));
        const int key = socket.get();
        std::weak_ptr<Core> weak = weak_from_this();
        auto watch = queue.watchReadable(key, [weak, key] {
            if (auto core = weak.lock()) core->readFrom(key);
        });
        if (!watch) return refuse(socket, "watch: " + watch.error().describe());
        auto deadline = queue.postAfter(kRequestTimeLimit, [weak, key] {
            if (auto core = weak.lock()) core->drop(key, "no whole request in time");
        });
        connections.emplace(key, Connection{std::move(socket), {}, std::move(*watch), std::move(deadline)});
    }

    void refuse(sockets::UniqueFd& socket, std::string_view reason) {
        refusals.error(fmt::format("control: refused a connection: {}", reason));
        // Shut down as well as closed: the queue's watch may still hold a copy of the descriptor a moment longer.
        ::shutdown(socket.get(), SHUT_RDWR);
        socket.reset();
    }

    void drop(int key, std::string_view reason) {
        const auto found = connections.find(key);
        if (found == connections.end()) return;
        // Out of the map before the descriptor closes, since its number may then be given to a new
        // connection.
        auto connection = std::move(found->second);
        connections.erase(found);
        refuse(connection.socket, reason);
    }

    void readFrom(int key) {
        const auto found = connections.find(key);
        if (found == connections.end()) return;
        auto& connection = found->second;
        char buffer[1024];
        // At most one byte past the limit is ever kept: with 4000 bytes received, room is 97. It
        // cannot reach 0, which would make `recv` return 0 and look like an ended peer, because
        // 4097 bytes without a newline were already dropped.
        const auto room = std::min(sizeof buffer, kMaxRequestBytes + 1 - connection.received.size());
        const auto count = ::recv(key, buffer, room, MSG_DONTWAIT);
        if (count < 0) {
            if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) return;
            return drop(key, fmt::format("recv: {}", std::strerror(errno)));
        }
        if (count == 0) return drop(key, "ended before a whole request");
        connection.received.append(buffer, static_cast<std::size_t>(count));
        const auto end = connection.received.find('\n');
        if (end == std::string::npos) {
            if (connection.received.size() > kMaxRequestBytes) {
                drop(key, fmt::format("a request over {} bytes", kMaxRequestBytes));
            }
            return;
        }
        if (end + 1 != connection.received.size()) return drop(key, "more than one request");
        auto request = decodeControlRequest(std::string_view(connection.received).substr(0, end));
        if (!request) return drop(key, request.error().reason);
        // Moved out first, so that a handler which destroys the channel leaves this socket open
        // for the answer. `request` owns its strings and no longer needs the buffer.
        auto served = std::move(connection);
        connections.erase(found);
        served.watch.cancel();
        served.deadline.cancel();
        if (request->kind == ControlRequest::Kind::intent) return converse(*request, std::move(served.socket));
        // Served first, so an answer tells the asker that what it asked has been done.
        if (onRequest) onRequest(*request);
        const auto answer = encodeControlAnswer(::getpid());
        (void)::send(served.socket.get(), answer.data(), answer.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        ::shutdown(served.socket.get(), SHUT_RDWR);
    }

    void converse(const ControlRequest& request, sockets::UniqueFd socket) {
        if (!onConversation) return refuse(socket, "an intent, which this process does not run");
        // The core itself holds one reference: with four conversations out the count is 5, 5 - 1
        // reaches the limit and the fifth is refused.
        if (static_cast<std::size_t>(conversationsHeld.use_count() - 1) >= kMaxConversations) {
            return refuse(socket, "too many intents at once");
        }
        // The copy of the count goes when the conversation does, which frees its place with no
        // call back to the core. `make_shared` on this type matters: it destroys a `Held` even
        // through a pointer to the base, whose destructor is not virtual.
        struct Held : ControlConversation {
            Held(SerialQueue& on, sockets::UniqueFd socket, std::shared_ptr<int> held)
                : ControlConversation(on, std::move(socket)), count(std::move(held)) {}
            std::shared_ptr<int> count;
        };
        onConversation(request, std::make_shared<Held>(queue, std::move(socket), conversationsHeld));
    }

    // Conversations already handed out are not in the map, so they stay open until closed or let
    // go by their holders.
    void close() {
        accepting.cancel();
        acceptPause.cancel();
        rateWindow.cancel();
        for (auto& [key, connection] : connections) ::shutdown(key, SHUT_RDWR);
        connections.clear();
        refusals.stop();
        // Removed while the lock is still held, so it never removes a successor's socket.
        (void)::unlink(socketPath.c_str());
    }
};

InstanceChannel::InstanceChannel(std::shared_ptr<Core> core) : core_(std::move(core)) {}

// Closed here explicitly, since a running callback may keep the core alive longer than the
// channel.
InstanceChannel::~InstanceChannel() { core_->close(); }

std::expected<std::unique_ptr<InstanceChannel>, InstanceChannelError> InstanceChannel::claim(Settings settings) {
    // Checked before the lock is taken, so that nothing is made in a folder of someone else's.
    if (auto fit = checkFolder(settings.folder); !fit) return std::unexpected(fit.error());
    auto lock = InstanceLock::claim(settings.folder, "Mirelund");
    if (!lock) {
        const auto kind = lock.error().kind == InstanceLockError::Kind::heldByAnother ? ChannelKind::heldByAnother
                                                                                      : ChannelKind::unusable;
        return std::unexpected(InstanceChannelError{kind, lock.error().reason});
    }
    // Made by the lock if it was missing: checked again, now that it is the one held.
    if (auto fit = checkFolder(settings.folder); !fit) return std::unexpected(fit.error());
    // Holding the lock, any socket there is a crashed instance's, and is replaced.
    auto listening = sockets::listenAt(controlSocket(settings.folder));
    if (!listening) return std::unexpected(unusable(listening.error().describe()));
    auto core = std::make_shared<Core>(std::move(settings), std::move(*lock), std::move(*listening));
    // Not in the constructor: `weak_from_this` is empty until a shared pointer owns the core.
    if (auto started = core->startAccepting(); !started) {
        // Removes the socket just bound while `core` still holds the lock.
        core->close();
        return std::unexpected(started.error());
    }
    return std::unique_ptr<InstanceChannel>(new InstanceChannel(std::move(core)));
}

} // namespace mirelund::platform
