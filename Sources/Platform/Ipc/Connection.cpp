#include "Platform/Ipc/Connection.h"

#include "Platform/Ipc/FrameStream.h"
#include "Platform/Ipc/Socket.h"

#include <fmt/format.h>

#include <chrono>
#include <map>

namespace mirelund::platform {

// Lives on the connection's queue: every member is touched only by work of that queue, or by the owner's
// destructor once the queue is gone.
struct Connection::State : std::enable_shared_from_this<State> {
    State(Settings given, SerialQueue& serving) : settings(std::move(given)), queue(serving) {}

    struct Awaited {
        ReplyHandler onReply;
        Cancellable deadline;
    };

    Settings settings;
    SerialQueue& queue;
    std::unique_ptr<FrameStream> stream; // present while connected
    bool invalidated = false;            // for good
    bool ownerGone = false;              // so the owner's handlers are not run for it any more
    std::uint64_t nextSerial = 1;
    std::map<std::uint64_t, Awaited> awaited;

    // Why a message cannot leave; `closedForGood` when it is because the connection failed to open.
    struct Refusal {
        IpcError error;
        bool closedForGood = false;
    };

    // The message on the wire, with the connection open and checked.
    [[nodiscard]] std::expected<std::string, Refusal> prepare(const Method& method, FrameKind kind,
                                                              std::uint64_t serial, std::optional<Blob> argument) {
        if (auto problem = misfit(method, kind == FrameKind::request, argument.has_value())) {
            return std::unexpected(Refusal{ipcError(IpcErrorCode::unsendable, std::move(*problem))});
        }
        if (invalidated) {
            return std::unexpected(Refusal{ipcError(IpcErrorCode::invalidated, "the connection is closed")});
        }
        auto wire = encodeFrame({kind, serial, std::string(method.selector), std::move(argument), {}});
        if (!wire) return std::unexpected(Refusal{ipcError(IpcErrorCode::unsendable, wire.error().problem)});
        if (!stream) {
            auto opened = connectAndCheck();
            if (!opened) {
                invalidated = true;
                return std::unexpected(Refusal{opened.error(), true});
            }
            stream = std::move(*opened);
        }
        return std::move(*wire);
    }

    [[nodiscard]] std::optional<std::string> misfit(const Method& method, bool answers, bool hasArgument) const {
        const auto& interface = settings.interface;
        const Method* declared = interface.find(method.selector);
        if (declared == nullptr || *declared != method) {
            return fmt::format("\"{}\" is not a message of {}", method.selector, interface.name);
        }
        if ((method.answer != Answer::none) != answers) {
            return fmt::format("\"{}\" is {}", method.selector, answers ? "one-way" : "answered");
        }
        if ((method.argument == Argument::data) != hasArgument) {
            return fmt::format("\"{}\" takes {}", method.selector, hasArgument ? "no data" : "data");
        }
        return std::nullopt;
    }

    [[nodiscard]] std::expected<std::unique_ptr<FrameStream>, IpcError> connectAndCheck() {
        auto socket = sockets::connectTo(settings.socketPath);
        if (!socket) return std::unexpected(ipcError(IpcErrorCode::invalidated, socket.error().describe()));
        auto peer = sockets::peerOf(socket->get());
        if (!peer) return std::unexpected(ipcError(IpcErrorCode::peerRefused, peer.error().describe()));
        if (auto verdict = settings.checkPeer(peer->credentials); !verdict) {
            settings.log.error(fmt::format("refused the service at {} (pid {}, uid {}): {}",
                                           settings.socketPath.native(), peer->credentials.pid, peer->credentials.uid,
                                           verdict.error().reason));
            return std::unexpected(ipcError(IpcErrorCode::peerRefused, verdict.error().reason));
        }
        const std::weak_ptr<State> weak = weak_from_this();
        auto opened = FrameStream::open(std::move(*socket), queue,
                                        {[weak](Frame frame) {
                                             if (auto state = weak.lock()) state->received(std::move(frame));
                                         },
                                         [weak](FrameStream::Loss loss, const std::string& reason) {
                                             if (auto state = weak.lock()) state->interrupt(loss, reason);
                                         }});
        if (!opened) return std::unexpected(ipcError(IpcErrorCode::invalidated, opened.error().describe()));
        return std::move(*opened);
    }

    // Called once, when the connection closes for good; the message that found it so is settled first.
    void reportInvalidated() {
        if (!ownerGone && settings.onInvalidated) settings.onInvalidated();
    }

    void call(const Method& method, std::optional<Blob> argument, Duration timeout, ReplyHandler onReply) {
        const auto serial = nextSerial++;
        auto wire = prepare(method, FrameKind::request, serial, std::move(argument));
        if (!wire) {
            onReply(std::unexpected(wire.error().error));
            if (wire.error().closedForGood) reportInvalidated();
            return;
        }
        auto deadline = queue.postAfter(timeout, [weak = weak_from_this(), serial, timeout] {
            if (auto state = weak.lock()) state->expire(serial, timeout);
        });
        awaited.emplace(serial, Awaited{std::move(onReply), std::move(deadline)});
        // The stream may break while sending, which settles this call along with the others.
        stream->send(std::move(*wire));
    }

    void notify(const Method& method, Blob argument, FailureHandler onFailure) {
        auto wire = prepare(method, FrameKind::message, 0, std::move(argument));
        if (!wire) {
            onFailure(wire.error().error);
            if (wire.error().closedForGood) reportInvalidated();
            return;
        }
        stream->send(std::move(*wire),
                     [onFailure = std::move(onFailure)](const IpcError& why) mutable { onFailure(why); });
    }

    void received(Frame frame) {
        if (frame.kind != FrameKind::reply) {
            return interrupt(FrameStream::Loss::brokeRules, "the service sent a message instead of a reply");
        }
        // A reply whose call has timed out finds nothing here and is dropped.
        auto found = awaited.find(frame.serial);
        if (found == awaited.end()) return;
        auto settled = std::move(found->second);
        awaited.erase(found);
        settled.deadline.cancel();
        // The service side of the connection reports its own failures (a request let go unanswered, a reply
        // over the limit) in the reply's error.
        if (frame.error && frame.error->domain == kIpcErrorDomain) {
            return settled.onReply(std::unexpected(std::move(*frame.error)));
        }
        settled.onReply(ReplyContents{std::move(frame.data), std::move(frame.error)});
    }

    void expire(std::uint64_t serial, Duration timeout) {
        auto found = awaited.find(serial);
        if (found == awaited.end()) return;
        auto settled = std::move(found->second);
        awaited.erase(found);
        const auto milliseconds = std::chrono::duration_cast<std::chrono::milliseconds>(timeout).count();
        settled.onReply(
            std::unexpected(ipcError(IpcErrorCode::timedOut, fmt::format("no reply within {} ms", milliseconds))));
    }

    // Each awaited call is taken out before its handler runs, so a handler that ends the connection finds
    // nothing left to settle twice.
    void failAwaited(const IpcError& why) {
        auto settling = std::exchange(awaited, {});
        for (auto& [serial, entry] : settling) {
            entry.deadline.cancel();
            entry.onReply(std::unexpected(why));
        }
    }

    // Closes the stream, failing what it had not written; the stream may be the caller, which returns at once.
    void closeStream(const IpcError& why) {
        if (auto closing = std::move(stream)) closing->close(why);
    }

    void interrupt(FrameStream::Loss loss, const std::string& reason) {
        if (loss != FrameStream::Loss::hungUp) {
            settings.log.error(fmt::format("lost the service at {}: {}", settings.socketPath.native(), reason));
        }
        const auto why = ipcError(IpcErrorCode::interrupted, reason);
        closeStream(why);
        failAwaited(why);
        if (!ownerGone && settings.onInterrupted) settings.onInterrupted();
    }

    // By the owner's `invalidate()`, or by its destructor, whose handlers must not run any more.
    void invalidate(bool byOwner) {
        if (!byOwner) ownerGone = true;
        const bool first = !invalidated;
        invalidated = true;
        const auto why = ipcError(IpcErrorCode::invalidated, "the connection was closed");
        closeStream(why);
        failAwaited(why);
        if (first) reportInvalidated();
    }
};

Connection::Connection(Settings settings, std::unique_ptr<SerialQueue> queue)
    : state_(std::make_shared<State>(std::move(settings), *queue)), queue_(std::move(queue)) {}

Connection::~Connection() {
    queue_.reset();
    state_->invalidate(false);
}

void Connection::call(const Method& method, std::optional<Blob> argument, Duration timeout, ReplyHandler onReply) {
    queue_->post(
        [state = state_, method, argument = std::move(argument), timeout, onReply = std::move(onReply)]() mutable {
            state->call(method, std::move(argument), timeout, std::move(onReply));
        });
}

void Connection::notify(const Method& method, Blob argument, FailureHandler onFailure) {
    queue_->post([state = state_, method, argument = std::move(argument), onFailure = std::move(onFailure)]() mutable {
        state->notify(method, std::move(argument), std::move(onFailure));
    });
}

void Connection::invalidate() {
    queue_->post([state = state_] { state->invalidate(true); });
}

} // namespace mirelund::platform
