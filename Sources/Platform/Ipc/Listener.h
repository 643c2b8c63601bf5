#pragma once

#include "Platform/Ipc/Frame.h"
#include "Platform/Ipc/Interface.h"
#include "Platform/Ipc/IpcError.h"
#include "Platform/Ipc/PeerCheck.h"
#include "Platform/Ipc/Socket.h"
#include "Platform/Log/Logger.h"
#include "Platform/Runtime/SerialQueue.h"

#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>

namespace mirelund::platform {

class ServedConnection;

// The way back to the caller of one request. Only the first `send` counts; a Reply dropped unsent answers
// the caller with `unanswered`, so every request is answered exactly once. It may be sent from any thread;
// the reply leaves from the connection's queue. Once the connection is gone, sending does nothing. The Reply
// of a one-way message does nothing at all.
class Reply {
public:
    Reply() = default;
    Reply(Reply&& other) noexcept = default;
    Reply& operator=(Reply&& other) noexcept;
    Reply(const Reply&) = delete;
    Reply& operator=(const Reply&) = delete;
    ~Reply();

    void send(std::optional<Blob> data, std::optional<IpcError> error = std::nullopt);

private:
    friend class ServedConnection;
    Reply(std::weak_ptr<ServedConnection> connection, std::uint64_t serial)
        : connection_(std::move(connection)), serial_(serial) {}

    std::weak_ptr<ServedConnection> connection_; // empty once sent
    std::uint64_t serial_ = 0;
};

// One message as the service receives it: a method of the listener's interface, with its data when the
// method takes data.
struct Request {
    Method method;
    std::optional<Blob> data;
    Reply reply;
};

// Serves one interface at one socket.
//
// Each new connection is checked with `checkPeer` before a single byte of it is read; a refused one is
// closed unread and logged. An admitted one is announced to `onAccept`, which gives the handler of its
// requests, and then gets a serial queue of its own from `makeQueue`: its requests reach the handler there,
// one at a time and in order, while other connections' requests run on theirs. A peer that sends a message
// outside the interface, of the wrong shape, or over the frame limit is disconnected.
class Listener {
public:
    using RequestHandler = std::function<void(Request)>;
    using AcceptHandler = std::function<RequestHandler(const PeerCredentials&)>;
    using QueueMaker = std::function<std::unique_ptr<SerialQueue>(std::string label)>;

    struct Settings {
        std::filesystem::path socketPath;
        const Interface& interface; // a declaration that outlives the listener
        PeerCheck checkPeer;        // required
        AcceptHandler onAccept;
        QueueMaker makeQueue;
        Logger log;
    };

    // Listens at the socket path (see `listenAt`), accepting on a queue of its own.
    [[nodiscard]] static std::expected<std::unique_ptr<Listener>, SocketError> listen(Settings settings);
    // Stops accepting and closes every connection, waiting for the requests in progress on other threads.
    // Requests not yet started are dropped, and their callers see the connection lost. The socket file stays
    // for the next listener to replace.
    ~Listener();
    Listener(const Listener&) = delete;
    Listener& operator=(const Listener&) = delete;

private:
    struct Core;
    explicit Listener(std::unique_ptr<Core> core);

    std::unique_ptr<Core> core_;
    std::unique_ptr<SerialQueue> queue_;
    Cancellable acceptWatch_;
};

} // namespace mirelund::platform
