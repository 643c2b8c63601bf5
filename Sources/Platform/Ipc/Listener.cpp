#include "Platform/Ipc/Listener.h"

#include "Platform/Ipc/FrameStream.h"

#include <fmt/format.h>

#include <map>
#include <mutex>

namespace mirelund::platform {

namespace {
class Registry;
} // namespace

// One admitted connection. Its stream and handler belong to its queue; only `reply` is called from other
// threads, and reaches the queue through a pointer that is cleared before the queue goes.
class ServedConnection : public std::enable_shared_from_this<ServedConnection> {
public:
    ServedConnection(std::uint64_t id, pid_t peer, const Interface& interface, Listener::RequestHandler handler,
                     Logger log, std::weak_ptr<Registry> registry, SerialQueue& queue, sockets::UniqueFd socket)
        : id_(id), peer_(peer), interface_(interface), handler_(std::move(handler)), log_(std::move(log)),
          registry_(std::move(registry)), queue_(&queue), socket_(std::move(socket)) {}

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
        if (auto closing = std::move(stream_)) closing->close(ipcError(IpcErrorCode::interrupted, "closed"));
    }

private:
    void received(Frame frame);
    [[nodiscard]] std::optional<std::string> misfit(const Frame& frame, const Method* method) const;
    void write(std::string wire) {
        if (stream_) stream_->send(std::move(wire));
    }
    // Leaves the listener's care; the connection ends when the work that called this is done.
    void retire();

    std::uint64_t id_;
    pid_t peer_;
    const Interface& interface_;
    Listener::RequestHandler handler_;
    Logger log_;
    std::weak_ptr<Registry> registry_;
    std::mutex queueMutex_;
    SerialQueue* queue_;
    sockets::UniqueFd socket_; // until `start` hands it to the stream
    std::unique_ptr<FrameStream> stream_;
};

namespace {

// An admitted connection with the queue it runs on, which it outlives.
struct Accepted {
    std::shared_ptr<ServedConnection> connection;
    std::unique_ptr<SerialQueue> queue;
};

// Ends a connection: stops its queue (waiting for the work in progress unless called from it), then closes.
void retire(Accepted accepted) {
    accepted.connection->detachQueue();
    accepted.queue.reset();
    accepted.connection->close();
}

// The listener's admitted connections, which leave it when they close or when the listener goes.
class Registry {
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
    [[nodiscard]] std::map<std::uint64_t, Accepted> takeAll() {
        std::lock_guard lock(mutex_);
        return std::exchange(accepted_, {});
    }

private:
    std::mutex mutex_;
    std::map<std::uint64_t, Accepted> accepted_;
};

} // namespace

void ServedConnection::start() {
    SerialQueue* queue = nullptr;
    {
        std::lock_guard lock(queueMutex_);
        queue = queue_;
    }
    if (queue == nullptr) return;
    const std::weak_ptr<ServedConnection> weak = weak_from_this();
    auto opened = FrameStream::open(std::move(socket_), *queue,
                                    {[weak](Frame frame) {
                                         if (auto self = weak.lock()) self->received(std::move(frame));
                                     },
                                     [weak](FrameStream::Loss loss, const std::string& reason) {
                                         auto self = weak.lock();
                                         if (!self) return;
                                         if (loss != FrameStream::Loss::hungUp) {
                                             self->log_.error(fmt::format("lost the connection from pid {}: {}",
                                                                          self->peer_, reason));
                                         }
                                         self->retire();
                                     }});
    if (!opened) {
        log_.error(fmt::format("could not serve pid {}: {}", peer_, opened.error().describe()));
        return retire();
    }
    stream_ = std::move(*opened);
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
    const Method* method = interface_.find(frame.selector);
    if (auto problem = misfit(frame, method)) {
        log_.error(fmt::format("closed the connection from pid {}: {}", peer_, *problem));
        return retire();
    }
    Reply reply = frame.kind == FrameKind::request ? Reply(weak_from_this(), frame.serial) : Reply();
    handler_(Request{*method, std::move(frame.data), std::move(reply)});
}

void ServedConnection::reply(std::uint64_t serial, std::optional<Blob> data, std::optional<IpcError> error) {
    auto wire = encodeFrame({FrameKind::reply, serial, {}, std::move(data), std::move(error)});
    if (!wire) {
        const auto problem = wire.error().problem;
        log_.error(fmt::format("could not reply to pid {}: {}", peer_, problem));
        wire = encodeFrame({FrameKind::reply, serial, {}, {}, ipcError(IpcErrorCode::unsendable, problem)});
    }
    {
        std::lock_guard lock(queueMutex_);
        if (queue_ == nullptr) return;
        if (!queue_->isCurrent()) {
            queue_->post([self = shared_from_this(), wire = std::move(*wire)]() mutable {
                self->write(std::move(wire));
            });
            return;
        }
    }
    write(std::move(*wire));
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

struct Listener::Core {
    Settings settings;
    sockets::UniqueFd listening;
    std::string serviceName = settings.socketPath.filename().native();
    std::shared_ptr<Registry> registry = std::make_shared<Registry>();
    std::uint64_t nextID = 0;

    // On the listener's queue.
    void acceptWaiting() {
        for (;;) {
            auto accepted = sockets::acceptFrom(listening.get());
            if (!accepted) return settings.log.error(accepted.error().describe());
            if (!*accepted) return;
            admit(std::move(*accepted));
        }
    }

    void admit(sockets::UniqueFd socket) {
        auto peer = sockets::peerOf(socket.get());
        if (!peer) return settings.log.error(fmt::format("refused a connection: {}", peer.error().describe()));
        const auto& credentials = peer->credentials;
        if (auto verdict = settings.checkPeer(credentials); !verdict) {
            return settings.log.error(fmt::format("refused a connection from pid {} (uid {}): {}", credentials.pid,
                                                  credentials.uid, verdict.error().reason));
        }
        auto handler = settings.onAccept(credentials);
        auto queue = settings.makeQueue(serviceName + ".connection");
        auto connection = std::make_shared<ServedConnection>(nextID, credentials.pid, settings.interface,
                                                             std::move(handler), settings.log, registry, *queue,
                                                             std::move(socket));
        auto& serving = *queue;
        registry->add(nextID++, Accepted{connection, std::move(queue)});
        serving.post([connection] { connection->start(); });
    }
};

Listener::Listener(std::unique_ptr<Core> core) : core_(std::move(core)) {}

std::expected<std::unique_ptr<Listener>, SocketError> Listener::listen(Settings settings) {
    auto listening = sockets::listenAt(settings.socketPath);
    if (!listening) return std::unexpected(listening.error());
    std::unique_ptr<Listener> listener(
        new Listener(std::make_unique<Core>(Core{std::move(settings), std::move(*listening)})));
    auto& core = *listener->core_;
    listener->queue_ = core.settings.makeQueue(core.serviceName + ".listener");
    auto watch = listener->queue_->watchReadable(core.listening.get(), [&core] { core.acceptWaiting(); });
    if (!watch) {
        return std::unexpected(
            SocketError{watch.error().call, core.settings.socketPath.native(), watch.error().errorNumber});
    }
    listener->acceptWatch_ = std::move(*watch);
    return listener;
}

Listener::~Listener() {
    acceptWatch_.cancel();
    queue_.reset();
    for (auto& [id, accepted] : core_->registry->takeAll()) retire(std::move(accepted));
}

} // namespace mirelund::platform
