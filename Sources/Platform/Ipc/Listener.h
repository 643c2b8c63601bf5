#pragma once

#include "Platform/Ipc/Frame.h"
#include "Platform/Ipc/Interface.h"
#include "Platform/Ipc/IpcError.h"
#include "Platform/Ipc/PeerCheck.h"
#include "Platform/Ipc/Socket.h"
#include "Platform/Log/Logger.h"
#include "Platform/Runtime/SerialQueue.h"

#include <chrono>
#include <cstddef>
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

// Serves one interface at one socket to the few peers it is for, trusting none of them.
//
// Each new connection is checked with `checkPeer` before a single byte of it is read; a refused one is
// closed unread and logged. From then on every byte must come from the very process that was checked, as the
// kernel attests with each read (SO_PASSCRED, set on the listening socket): a connection on which another
// process speaks — one that shares the socket by fork, or was handed it, so that the check saw someone else —
// is closed with those bytes unread as a frame. An admitted one is announced to `onAccept`, which gives the
// handler of its requests, and then gets a serial queue of its own from `makeQueue`: its requests reach the
// handler there, one at a time and in order, while other connections' requests run on theirs. Peers choose
// how many connections come and go, so `makeQueue` should hand out cheap queues (a QueuePool's), not a thread
// each; the listener's own queue, which accepts and checks, comes from it too. A peer that sends a message
// outside the interface, of the wrong shape, or over the frame limit is disconnected. The kernel names
// processes, not programs: bytes the checked process wrote before it executed the program the check saw still
// count as its own.
//
// What peers can make the listener hold is bounded, by the limits below:
// - at most `kMaxConnectionsPerUser` connections of one uid, and then at most `kMaxConnections` in all; one
//   past either is closed as soon as it is accepted, before the check, so that one user cannot take every
//   place;
// - an admitted connection that has sent no request for `kIdleTimeLimit`, while it awaits no reply, is
//   closed, so that connections held open and silent do not keep their places;
// - the frames still arriving on all the connections hold at most `kMaxHeldBytes` past the first
//   64 KiB of each (FrameStream::kUnchargedBytes), so small requests always get through; a connection whose
//   frame would go over is closed;
// - a frame must arrive whole within `kFrameTimeLimit` of its first byte, timed on its connection's queue, or
//   its connection is closed; the memory of a frame is given back once it is whole;
// - out of descriptors (EMFILE, ENFILE) on accepting, the waiting connection is taken with a descriptor kept
//   in reserve and closed at once; one that runs out later, on its peer check or its watch, is refused
//   likewise; and when even that fails, accepting pauses for `kAcceptPause` rather than spinning. Nothing of
//   this ends the process.
// Refusals and disconnections are logged as errors, at most `kLoggedRefusals` of them per
// `kRefusalLogInterval` and then one line that counts the rest.
class Listener {
public:
    using RequestHandler = std::function<void(Request)>;
    using AcceptHandler = std::function<RequestHandler(const PeerCredentials&)>;
    using QueueMaker = std::function<std::unique_ptr<SerialQueue>(std::string label)>;

    // A handful of peers use a service — the application, the filter, a widget or two — each with one
    // connection and perhaps a second while it reconnects; twice that leaves room to spare.
    static constexpr std::size_t kMaxConnections = 16;
    // Each service is for one program, and a user runs it once: one connection, a second while it reconnects,
    // and room for a second launch that hands its request over before it quits.
    static constexpr std::size_t kMaxConnectionsPerUser = 4;
    // The peers open their connection when a request needs it and keep it, and one closed is opened again by
    // the next request, at the cost of a connect and a check. The application asks at least every 5 s while it
    // runs, the filter's requests at a doorbell come within a second, and a request that takes longer holds
    // its connection open until it is answered; so this bound, three of the application's slowest rounds,
    // never cuts into real use, while a connection held silent keeps its place no longer than this.
    static constexpr Duration kIdleTimeLimit = std::chrono::seconds(15);
    // Two full-size frames arriving at once. Only whole records as large as schedule sets come near the frame
    // limit, and a peer writes one in milliseconds.
    static constexpr std::size_t kMaxHeldBytes = 2 * kMaxFrameBytes;
    // A local peer writes a full-size frame well within a second even on a loaded machine; the rest is room
    // for one that was swapped out, while a frame left unfinished holds its bytes no longer than this.
    static constexpr Duration kFrameTimeLimit = std::chrono::seconds(10);
    // Out of descriptors, time for some to be closed before accepting again.
    static constexpr Duration kAcceptPause = std::chrono::milliseconds(250);
    // A few lines show what is going on, and the count of the rest how much, without a peer filling the log.
    static constexpr std::size_t kLoggedRefusals = 5;
    static constexpr Duration kRefusalLogInterval = std::chrono::minutes(1);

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
    // The same on `listening`, a non-blocking socket already bound at the path and listening (one a service
    // manager handed over), which the listener then owns; the socket file is not touched.
    [[nodiscard]] static std::expected<std::unique_ptr<Listener>, SocketError> listenOn(Settings settings,
                                                                                        sockets::UniqueFd listening);
    // Leaves new connections waiting at the socket, while the ones already taken are served as before; with
    // `acceptAgain` the waiting ones are taken, in the order they came. Both return at once and take effect on
    // the listener's queue in the order of the calls, so a connection being taken as the hold is asked for may
    // still be. Holding a held listener, or releasing one that is not, does nothing.
    void holdAccepting();
    void acceptAgain();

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
};

} // namespace mirelund::platform
