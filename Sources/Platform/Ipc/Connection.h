#pragma once

#include "Platform/Ipc/Frame.h"
#include "Platform/Ipc/Interface.h"
#include "Platform/Ipc/IpcError.h"
#include "Platform/Ipc/PeerCheck.h"
#include "Platform/Log/Logger.h"
#include "Platform/Runtime/SerialQueue.h"

#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>

namespace mirelund::platform {

// What a service replied: for a method that answers with data only, `error` stays empty.
struct ReplyContents {
    std::optional<Blob> data;
    std::optional<IpcError> error;

    bool operator==(const ReplyContents&) const = default;
};

// The calling side of one interface served at one socket.
//
// Nothing is opened until the first message. Opening checks the service with `checkPeer` before a single
// frame is written or read. Every callback — replies, failures, `onInterrupted`, `onInvalidated` — runs on
// the connection's own queue, and every call returns at once, from any thread; messages leave in the order
// of the calls.
//
// Every `call` is settled exactly once: by the reply, or else by the first of these failures (`IpcError`s of
// `kIpcErrorDomain`): the time limit (`timedOut`; a later reply is dropped); the connection lost while the
// reply was awaited (`interrupted`); the connection closed by `invalidate()` or by the end of this object
// (`invalidated`); or failing to open it — nobody listens at the socket (`invalidated`) or the service fails
// the check (`peerRefused`). A reply whose error is of `kIpcErrorDomain` is the service side's report of
// such a failure (`unanswered`, `unsendable`) and settles the call as that failure.
//
// Lost after it was made (the service ended or broke the frame rules), the connection calls `onInterrupted`
// and opens again for the next message. Failing to open, or closed by `invalidate()`, it calls
// `onInvalidated` once and takes no more messages: each is failed at once with `invalidated`. Make a new
// connection to try again.
class Connection {
public:
    struct Settings {
        std::filesystem::path socketPath;
        const Interface& interface; // a declaration that outlives the connection
        PeerCheck checkPeer;        // required
        std::function<void()> onInterrupted;
        std::function<void()> onInvalidated;
        Logger log;
    };
    using ReplyHandler = std::move_only_function<void(std::expected<ReplyContents, IpcError>)>;
    using FailureHandler = std::move_only_function<void(IpcError)>;

    // `queue` serves the connection and runs its callbacks.
    Connection(Settings settings, std::unique_ptr<SerialQueue> queue);
    // Stops the queue (waiting for a callback in progress, unless called from one), then settles the calls
    // still awaiting replies with `invalidated` on the calling thread. `onInvalidated` is not called.
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    // Sends a message of the interface that answers, with `argument` if the method takes one, and settles
    // `onReply` once, within `timeout`. A method outside the interface, a wrong argument or a frame over the
    // limit is failed at once with `unsendable`.
    void call(const Method& method, std::optional<Blob> argument, Duration timeout, ReplyHandler onReply);
    // Sends a one-way message. `onFailure` is called only if the message cannot be written whole: the
    // connection cannot be opened, is lost or is closed first, or the message is `unsendable`.
    void notify(const Method& method, Blob argument, FailureHandler onFailure);
    // Closes the connection for good: awaited calls fail with `invalidated`, then `onInvalidated` runs once.
    void invalidate();

private:
    struct State;
    std::shared_ptr<State> state_;
    std::unique_ptr<SerialQueue> queue_;
};

} // namespace mirelund::platform
