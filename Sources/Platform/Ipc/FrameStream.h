#pragma once

#include "Platform/Ipc/ByteBudget.h"
#include "Platform/Ipc/Frame.h"
#include "Platform/Ipc/Socket.h"
#include "Platform/Runtime/SerialQueue.h"

#include <deque>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <sys/types.h>

namespace mirelund::platform {

// One connected socket that carries frames both ways, served by one serial queue: every call is made on that
// queue, and so is every callback. Reading never waits for a whole frame, and writing never waits for the
// peer: what the kernel does not take now is sent when the socket has room. A callback may destroy the
// stream.
class FrameStream {
public:
    // How a stream broke: the peer closed its end, a read or a write failed, the peer broke the frame rules,
    // or it went past the stream's limits.
    enum class Loss { hungUp, failed, brokeRules, overLimit };

    // What a peer may make this side hold, for a side that must not trust its peers; no limits by default.
    struct Limits {
        // Shared with other streams. The bytes of a frame still arriving, past the first `kUnchargedBytes`,
        // are taken from it and given back once the frame is whole or the stream closed; a stream that cannot
        // take them breaks.
        std::shared_ptr<ByteBudget> budget;
        // A frame must arrive whole within this once its first byte has come, timed on the stream's queue, or
        // the stream breaks.
        std::optional<Duration> frameTimeLimit;
        // The one process whose bytes the stream takes, as the kernel attests with each read; the socket must
        // pass credentials (sockets::passCredentials). Bytes written by any other process that holds the
        // socket — a fork of the checked peer, or one it was handed to — or that come without the kernel's
        // word (or with descriptors) break the stream before any of them is read as a frame. One read never
        // holds bytes of two writers, so each is judged whole.
        std::optional<pid_t> sender;
    };
    // A stream's own allowance outside the budget: one read's worth, so that small frames always get through
    // however much the other streams hold.
    static constexpr std::size_t kUnchargedBytes = 64 * 1024;

    struct Events {
        std::function<void(Frame)> onFrame;
        // The stream broke for good. The socket is closed by then, frames not yet written were reported
        // unsent (as `interrupted`), and nothing follows.
        std::function<void(Loss loss, const std::string& reason)> onLost;
    };
    using OnUnsent = std::move_only_function<void(const IpcError& why)>;

    // Fails only when the queue cannot watch the socket.
    [[nodiscard]] static std::expected<std::unique_ptr<FrameStream>, WatchError>
    open(sockets::UniqueFd socket, SerialQueue& queue, Events events, Limits limits = {});
    // Closes the socket without a callback.
    ~FrameStream();
    FrameStream(const FrameStream&) = delete;
    FrameStream& operator=(const FrameStream&) = delete;

    // Queues `wire` (one encoded frame) behind those before it. If the stream breaks or is closed before all
    // its bytes are written, `onUnsent` is called; at once when it is already closed.
    void send(std::string wire, OnUnsent onUnsent = {});
    // Closes the socket and reports every frame not yet written as unsent with `why`; `onLost` is not called.
    // Closing twice is harmless.
    void close(const IpcError& why);
    // True while bytes have come that are not yet a whole frame, or wait in the socket to be read.
    [[nodiscard]] bool receiving() const;

private:
    struct Outgoing {
        std::string wire;
        std::size_t written = 0;
        OnUnsent onUnsent;
    };

    FrameStream(sockets::UniqueFd socket, SerialQueue& queue, Events events, Limits limits);
    void readSome();
    // Charges the frame still arriving to the budget and times it; `startedAnother` when a frame was finished
    // since the last call.
    void holdPartialFrame(bool startedAnother);
    void releaseHeldBytes();
    void writeSome();
    void lose(Loss loss, const std::string& reason);

    sockets::UniqueFd socket_;
    SerialQueue& queue_;
    Events events_;
    Limits limits_;
    FrameReader reader_;
    std::size_t charged_ = 0; // taken from the budget
    Cancellable frameDeadline_;
    bool timingFrame_ = false;
    std::deque<Outgoing> outbox_;
    Cancellable readWatch_;
    std::optional<Cancellable> writeWatch_; // armed only while the kernel holds bytes back
    IpcError closedBecause_;
    // Expires with the stream, so that code that ran a callback can tell whether the stream still exists.
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};

} // namespace mirelund::platform
