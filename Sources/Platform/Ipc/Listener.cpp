#include "Platform/Ipc/Listener.h"

#include "Platform/Ipc/ByteBudget.h"
#include "Platform/Ipc/FrameStream.h"
#include "Platform/Ipc/ThrottledLog.h"

#include <fmt/format.h>

#include <cerrno>
#include <fcntl.h>

#include <algorithm>
#include <map>
#include <mutex>

namespace mirelund::platform {

// One admitted connection. Its stream and handler belong to its queue; only `reply` is called from other
// threads, and reaches the queue through a pointer that is cleared before the queue goes.
class ServedConnection : public std::enable_shared_from_this<ServedConnection> {
public:
    // Nested, since the header names this class and so its fields may not use this file's anonymous namespace.
    struct Accepted;
    class Registry;

    ServedConnection(std::uint64_t id, pid_t peer, const Interface& interface, Listener::RequestHandler handler,
                     std::shared_ptr<ThrottledLog> log, FrameStream::Limits limits, std::weak_ptr<Registry> registry,
                     SerialQueue& queue, sockets::UniqueFd socket)
        : id_(id), peer_(peer), interface_(interface), handler_(std::move(handler)), log_(std::move(log)),
          limits_(std::move(limits)), registry_(std::move(registry)), queue_(&queue), socket_(std::move(socket)) {}

    // On the queue: starts reading.
    void start();
    void reply(std::uint64_t serial, std::optional<Blob> data, std::optional<IpcError> error);
    // Before the queue is destroyed.
    void detachQueue() {
        std::lock_guard lock(queueMutex_);
        queue_ = nullptr;
    }
    // On the queue, or once it is gone.
    void close() {
        idleDeadline_.cancel();
        if (auto closing = std::move(stream_)) closing->close(ipcError(IpcErrorCode::interrupted, "closed"));
    }

private:
    void received(Frame frame);
    [[nodiscard]] std::optional<std::string> misfit(const Frame& frame, const Method* method) const;
    // On the queue: one reply goes out. A reply sent from within the handler leaves the quiet spell to the
    // end of the request, which times it once.
    void answered(std::string wire) {
        if (unanswered_ > 0) --unanswered_;
        if (stream_) stream_->send(std::move(wire));
        if (!handling_) awaitNextRequest();
    }
    // On the queue: times the quiet spell that begins now, unless a request still awaits its reply.
    void awaitNextRequest();
    void closeIfIdle();
    // Leaves the listener's care; the connection ends when the work that called this is done.
    void retire();

    std::uint64_t id_;
    pid_t peer_;
    const Interface& interface_;
    Listener::RequestHandler handler_;
    std::shared_ptr<ThrottledLog> log_;
    FrameStream::Limits limits_;
    std::weak_ptr<Registry> registry_;
    std::mutex queueMutex_;
    SerialQueue* queue_;
    sockets::UniqueFd socket_; // until `start` hands it to the stream
    std::unique_ptr<FrameStream> stream_;
    std::size_t unanswered_ = 0; // requests received and not yet replied to
    bool handling_ = false;      // while the handler runs
    Cancellable idleDeadline_;
};

// An admitted connection with the queue it runs on, which it outlives, and the user who made it.
struct ServedConnection::Accepted {
    std::shared_ptr<ServedConnection> connection;
    std::unique_ptr<SerialQueue> queue;
    uid_t user = 0;
};

namespace {

using Accepted = ServedConnection::Accepted;
using Registry = ServedConnection::Registry;

// Ends a connection: stops its queue (waiting for the work in progress unless called from it), then closes.
void retire(Accepted accepted) {
    accepted.connection->detachQueue();
    accepted.queue.reset();
    accepted.connection->close();
}

} // namespace

// The listener's admitted connections, which leave it when they close or when the listener goes.
class ServedConnection::Registry {
public:
    void add(std::uint64_t id, Accepted accepted) {
        std::lock_guard lock(mutex_);
        accepted_.emplace(id, std::move(accepted));
    }
    [[nodiscard]] std::optional<Accepted> take(std::uint64_t id) {
        std::lock_guard lock(mutex_);
        auto found = accepted_.find(id);
        if (found == accepted_.end()) return std::nullopt;
        auto taken = std::move(found->second);
        accepted_.erase(found);
        return taken;
    }
    [[nodiscard]] std::size_t size() {
        std::lock_guard lock(mutex_);
        return accepted_.size();
    }
    [[nodiscard]] std::size_t countOf(uid_t user) {
        std::lock_guard lock(mutex_);
        return static_cast<std::size_t>(
            std::ranges::count(accepted_, user, [](const auto& entry) { return entry.second.user; }));
    }
    [[nodiscard]] std::map<std::uint64_t, Accepted> takeAll() {
        std::lock_guard lock(mutex_);
        return std::exchange(accepted_, {});
    }

private:
    std::mutex mutex_;
    std::map<std::uint64_t, Accepted> accepted_;
};

void ServedConnection::start() {
    SerialQueue* queue = nullptr;
    {
        std::lock_guard lock(queueMutex_);
        queue = queue_;
    }
    if (queue == nullptr) return;
    const std::weak_ptr<ServedConnection> weak = weak_from_this();
    auto opened = FrameStream::open(
        std::move(socket_), *queue,
        {[weak](Frame frame) {
             if (auto self = weak.lock()) self->received(std::move(frame));
         },
         [weak](FrameStream::Loss loss, const std::string& reason) {
             auto self = weak.lock();
             if (!self) return;
             if (loss != FrameStream::Loss::hungUp) {
                 self->log_->error(fmt::format("lost the connection from pid {}: {}", self->peer_, reason));
             }
             self->retire();
         }},
        limits_);
    if (!opened) {
        log_->error(fmt::format("could not serve pid {}: {}", peer_, opened.error().describe()));
        return retire();
    }
    stream_ = std::move(*opened);
    awaitNextRequest();
}

void ServedConnection::awaitNextRequest() {
    idleDeadline_.cancel();
    if (unanswered_ > 0 || !stream_) return;
    SerialQueue* queue = nullptr;
    {
        std::lock_guard lock(queueMutex_);
        queue = queue_;
    }
    if (queue == nullptr) return;
    idleDeadline_ = queue->postAfter(Listener::kIdleTimeLimit, [weak = weak_from_this()] {
        if (auto self = weak.lock()) self->closeIfIdle();
    });
}

void ServedConnection::closeIfIdle() {
    // A request arriving right now is served, not cut off; its frame has a time limit of its own.
    if (stream_ && stream_->receiving()) return awaitNextRequest();
    retire();
}

std::optional<std::string> ServedConnection::misfit(const Frame& frame, const Method* method) const {
    if (frame.kind == FrameKind::reply) return "it sent a reply to no request";
    if (method == nullptr) return fmt::format("\"{}\" is not a message of {}", frame.selector, interface_.name);
    if ((frame.kind == FrameKind::request) != (method->answer != Answer::none)) {
        return fmt::format("\"{}\" came {}", frame.selector,
                           frame.kind == FrameKind::request ? "awaiting a reply" : "as one-way");
    }
    if ((method->argument == Argument::data) != frame.data.has_value()) {
        return fmt::format("\"{}\" came {}", frame.selector, frame.data ? "with data" : "without data");
    }
    if (frame.error) return fmt::format("\"{}\" came with an error", frame.selector);
    return std::nullopt;
}

void ServedConnection::received(Frame frame) {
    idleDeadline_.cancel();
    const Method* method = interface_.find(frame.selector);
    if (auto problem = misfit(frame, method)) {
        log_->error(fmt::format("closed the connection from pid {}: {}", peer_, *problem));
        return retire();
    }
    const bool request = frame.kind == FrameKind::request;
    if (request) ++unanswered_;
    Reply reply = request ? Reply(weak_from_this(), frame.serial) : Reply();
    handling_ = true;
    handler_(Request{*method, std::move(frame.data), std::move(reply)});
    handling_ = false;
    awaitNextRequest();
}

void ServedConnection::reply(std::uint64_t serial, std::optional<Blob> data, std::optional<IpcError> error) {
    auto wire = encodeFrame({FrameKind::reply, serial, {}, std::move(data), std::move(error)});
    if (!wire) {
        const auto problem = wire.error().problem;
        log_->error(fmt::format("could not reply to pid {}: {}", peer_, problem));
        wire = encodeFrame({FrameKind::reply, serial, {}, {}, ipcError(IpcErrorCode::unsendable, problem)});
    }
    {
        std::lock_guard lock(queueMutex_);
        if (queue_ == nullptr) return;
        if (!queue_->isCurrent()) {
            queue_->post(
                [self = shared_from_this(), wire = std::move(*wire)]() mutable { self->answered(std::move(wire)); });
            return;
        }
    }
    answered(std::move(*wire));
}

void ServedConnection::retire() {
    auto registry = registry_.lock();
    if (!registry) return;
    if (auto accepted = registry->take(id_)) platform::retire(std::move(*accepted));
}

Reply& Reply::operator=(Reply&& other) noexcept {
    if (this != &other) {
        Reply settled(std::move(*this));
        connection_ = std::move(other.connection_);
        serial_ = other.serial_;
    }
    return *this;
}

Reply::~Reply() {
    if (auto connection = connection_.lock()) {
        connection->reply(serial_, std::nullopt, ipcError(IpcErrorCode::unanswered, "the service did not reply"));
    }
}

void Reply::send(std::optional<Blob> data, std::optional<IpcError> error) {
    if (auto connection = std::exchange(connection_, {}).lock()) {
        connection->reply(serial_, std::move(data), std::move(error));
    }
}

namespace {

// At most this many connections are taken per turn of the listener's queue, so that a flood of them does not
// keep the queue from its other work.
constexpr int kAcceptsPerTurn = 16;

// A descriptor held only to be closed when the process has run out, so that a waiting connection can still
// be taken off the queue and closed.
[[nodiscard]] sockets::UniqueFd reserveDescriptor() {
    return sockets::UniqueFd(::open("/dev/null", O_RDONLY | O_CLOEXEC));
}

} // namespace

struct Listener::Core {
    Core(Settings given, sockets::UniqueFd socket)
        : settings(std::move(given)), listening(std::move(socket)),
          serviceName(settings.socketPath.filename().native()), queue(settings.makeQueue(serviceName + ".listener")),
          log(std::make_shared<ThrottledLog>(settings.log, *queue, kLoggedRefusals, kRefusalLogInterval)) {}

    Settings settings;
    sockets::UniqueFd listening;
    std::string serviceName;
    std::unique_ptr<SerialQueue> queue;
    std::shared_ptr<ThrottledLog> log;
    std::shared_ptr<Registry> registry = std::make_shared<Registry>();
    std::shared_ptr<ByteBudget> held = std::make_shared<ByteBudget>(kMaxHeldBytes);
    sockets::UniqueFd reserve = reserveDescriptor();
    std::uint64_t nextID = 0;
    // On the queue, as are the methods below.
    Cancellable acceptWatch;
    Cancellable acceptResumes;
    bool holding = false;

    [[nodiscard]] std::expected<void, WatchError> watchListening() {
        auto watch = queue->watchReadable(listening.get(), [this] { acceptWaiting(); });
        if (!watch) return std::unexpected(watch.error());
        acceptWatch = std::move(*watch);
        return {};
    }

    void hold() {
        holding = true;
        acceptWatch.cancel();
        acceptResumes.cancel();
    }

    void release() {
        if (!std::exchange(holding, false)) return;
        if (auto watching = watchListening(); !watching) {
            log->error(fmt::format("could not accept connections: {}", watching.error().describe()));
            pauseAccepting();
        }
    }

    void pauseAccepting() {
        acceptWatch.cancel();
        acceptResumes = queue->postAfter(kAcceptPause, [this] {
            if (auto watching = watchListening(); !watching) {
                log->error(fmt::format("could not accept connections: {}", watching.error().describe()));
                pauseAccepting();
            }
        });
    }

    void acceptWaiting() {
        for (int turn = 0; turn < kAcceptsPerTurn; ++turn) {
            auto accepted = sockets::acceptFrom(listening.get());
            if (accepted && !*accepted) return;
            if (accepted) {
                admit(std::move(*accepted));
                continue;
            }
            const int error = accepted.error().errorNumber;
            if (error == EMFILE || error == ENFILE) {
                if (const auto refused = refuseWithReserve()) {
                    if (!*refused) return;
                    continue;
                }
            }
            log->error(fmt::format("refused a connection: {}", accepted.error().describe()));
            return pauseAccepting();
        }
    }

    // With the reserved descriptor let go, takes the waiting connection and closes it: true when one was
    // refused, false when none was waiting, nothing when there was no reserve or the accept failed all the same.
    [[nodiscard]] std::optional<bool> refuseWithReserve() {
        if (!reserve) return std::nullopt;
        reserve.reset();
        std::optional<bool> refused;
        if (auto taken = sockets::acceptFrom(listening.get())) refused = static_cast<bool>(*taken);
        reserve = reserveDescriptor();
        if (refused == true) log->error("refused a connection: out of descriptors");
        return refused;
    }

    void admit(sockets::UniqueFd socket) {
        auto peer = sockets::peerOf(socket.get());
        if (!peer) return log->error(fmt::format("refused a connection: {}", peer.error().describe()));
        const auto& credentials = peer->credentials;
        if (registry->countOf(credentials.uid) >= kMaxConnectionsPerUser) {
            return log->error(fmt::format("refused a connection from pid {} (uid {}): that user has {} open already",
                                          credentials.pid, credentials.uid, kMaxConnectionsPerUser));
        }
        if (registry->size() >= kMaxConnections) {
            return log->error(fmt::format("refused a connection: {} are open already", kMaxConnections));
        }
        if (auto verdict = settings.checkPeer(credentials); !verdict) {
            return log->error(fmt::format("refused a connection from pid {} (uid {}): {}", credentials.pid,
                                          credentials.uid, verdict.error().reason));
        }
        auto handler = settings.onAccept(credentials);
        auto connectionQueue = settings.makeQueue(serviceName + ".connection");
        auto connection = std::make_shared<ServedConnection>(
            nextID, credentials.pid, settings.interface, std::move(handler), log,
            FrameStream::Limits{held, kFrameTimeLimit, credentials.pid}, registry, *connectionQueue, std::move(socket));
        auto& serving = *connectionQueue;
        registry->add(nextID++, Accepted{connection, std::move(connectionQueue), credentials.uid});
        serving.post([connection] { connection->start(); });
    }
};

Listener::Listener(std::unique_ptr<Core> core) : core_(std::move(core)) {}

std::expected<std::unique_ptr<Listener>, SocketError> Listener::listen(Settings settings) {
    auto listening = sockets::listenAt(settings.socketPath);
    if (!listening) return std::unexpected(listening.error());
    return listenOn(std::move(settings), std::move(*listening));
}

std::expected<std::unique_ptr<Listener>, SocketError> Listener::listenOn(Settings settings,
                                                                         sockets::UniqueFd listening) {
    std::unique_ptr<Listener> listener(new Listener(std::make_unique<Core>(std::move(settings), std::move(listening))));
    auto& core = *listener->core_;
    if (auto passing = sockets::passCredentials(core.listening.get()); !passing) {
        return std::unexpected(
            SocketError{passing.error().call, core.settings.socketPath.native(), passing.error().errorNumber});
    }
    if (auto watching = core.watchListening(); !watching) {
        return std::unexpected(
            SocketError{watching.error().call, core.settings.socketPath.native(), watching.error().errorNumber});
    }
    return listener;
}

void Listener::holdAccepting() {
    core_->queue->post([core = core_.get()] { core->hold(); });
}

void Listener::acceptAgain() {
    core_->queue->post([core = core_.get()] { core->release(); });
}

Listener::~Listener() {
    core_->acceptWatch.cancel();
    core_->acceptResumes.cancel();
    core_->log->stop();
    core_->queue.reset();
    for (auto& [id, accepted] : core_->registry->takeAll()) retire(std::move(accepted));
}

} // namespace mirelund::platform
