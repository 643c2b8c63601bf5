#include "Platform/Ipc/FrameStream.h"

#include <fmt/format.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <span>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace mirelund::platform {
namespace {

// One read per turn of the queue, so that a peer that keeps sending cannot hold it. The socket is watched for
// arrivals: a read that comes back short has taken what there was, except bytes of another writer, which the
// kernel never hands out in the same read; those wait for the next arrival or the idle limit, and end the
// stream unread as a frame whenever they are read.
constexpr std::size_t kReadChunk = 64 * 1024;

[[nodiscard]] std::string failed(const char* call, int errorNumber) {
    return std::string(call) + " failed: " + std::strerror(errorNumber);
}

// One read: the byte count, or -1 with errno set; with the writer's pid when the kernel was asked for it.
struct Read {
    ssize_t count = 0;
    std::optional<pid_t> writer;
    bool controlTruncated = false;
};

[[nodiscard]] Read readFrom(int socket, std::span<char> into, bool attested) {
    if (!attested) return {::read(socket, into.data(), into.size())};
    iovec bytes{into.data(), into.size()};
    // Room for the credentials alone: descriptors a peer sends along are never installed here, the kernel
    // drops them and says so with MSG_CTRUNC.
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(ucred))];
    msghdr message{};
    message.msg_iov = &bytes;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = sizeof control;
    Read read{::recvmsg(socket, &message, MSG_CMSG_CLOEXEC)};
    if (read.count <= 0) return read;
    read.controlTruncated = (message.msg_flags & MSG_CTRUNC) != 0;
    for (cmsghdr* header = CMSG_FIRSTHDR(&message); header != nullptr; header = CMSG_NXTHDR(&message, header)) {
        if (header->cmsg_level != SOL_SOCKET || header->cmsg_type != SCM_CREDENTIALS) continue;
        ucred credentials{};
        std::memcpy(&credentials, CMSG_DATA(header), sizeof credentials);
        read.writer = credentials.pid;
    }
    return read;
}

} // namespace

FrameStream::FrameStream(sockets::UniqueFd socket, SerialQueue& queue, Events events, Limits limits)
    : socket_(std::move(socket)), queue_(queue), events_(std::move(events)), limits_(std::move(limits)) {}

FrameStream::~FrameStream() { releaseHeldBytes(); }

std::expected<std::unique_ptr<FrameStream>, WatchError> FrameStream::open(sockets::UniqueFd socket, SerialQueue& queue,
                                                                          Events events, Limits limits) {
    std::unique_ptr<FrameStream> stream(
        new FrameStream(std::move(socket), queue, std::move(events), std::move(limits)));
    auto watch = queue.watchArrivals(stream->socket_.get(), [raw = stream.get()] { raw->readSome(); });
    if (!watch) return std::unexpected(watch.error());
    stream->readWatch_ = std::move(*watch);
    return stream;
}

void FrameStream::send(std::string wire, OnUnsent onUnsent) {
    if (!socket_) {
        if (onUnsent) onUnsent(closedBecause_);
        return;
    }
    outbox_.push_back({std::move(wire), 0, std::move(onUnsent)});
    if (outbox_.size() == 1) writeSome();
}

void FrameStream::close(const IpcError& why) {
    if (!socket_) return;
    readWatch_.cancel();
    writeWatch_.reset();
    socket_.reset();
    releaseHeldBytes();
    closedBecause_ = why;
    // The callbacks may destroy the stream, so nothing of it is touched once they start.
    auto unsent = std::exchange(outbox_, {});
    for (auto& outgoing : unsent) {
        if (outgoing.onUnsent) outgoing.onUnsent(why);
    }
}

// The callbacks are called through copies, which live on if a callback destroys the stream.
void FrameStream::lose(Loss loss, const std::string& reason) {
    const std::weak_ptr<int> alive = alive_;
    close(ipcError(IpcErrorCode::interrupted, reason));
    if (alive.expired() || !events_.onLost) return;
    auto onLost = events_.onLost;
    onLost(loss, reason);
}

void FrameStream::readSome() {
    char chunk[kReadChunk];
    const auto read = readFrom(socket_.get(), chunk, limits_.sender.has_value());
    const ssize_t count = read.count;
    // A peer that closes before reading all we sent resets the connection; it hung up all the same.
    if (count == 0 || (count < 0 && errno == ECONNRESET)) return lose(Loss::hungUp, "the peer hung up");
    if (count < 0) {
        if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) return;
        return lose(Loss::failed, failed("read", errno));
    }
    if (limits_.sender) {
        if (read.controlTruncated) return lose(Loss::brokeRules, "it sent descriptors");
        if (read.writer != limits_.sender) {
            return lose(Loss::brokeRules, fmt::format("bytes came from pid {}, not from pid {} that was checked",
                                                      read.writer.value_or(0), *limits_.sender));
        }
    }
    reader_.append(std::string_view(chunk, static_cast<std::size_t>(count)));
    const std::weak_ptr<int> alive = alive_;
    // A full chunk may have left more behind, which no arrival will announce: it is read on a later turn.
    if (static_cast<std::size_t>(count) == sizeof chunk) {
        queue_.post([this, alive] {
            if (!alive.expired() && socket_) readSome();
        });
    }
    bool finished = false;
    for (;;) {
        auto next = reader_.next();
        if (!next) return lose(Loss::brokeRules, next.error().problem);
        if (!*next) break;
        finished = true;
        auto onFrame = events_.onFrame;
        onFrame(std::move(**next));
        if (alive.expired() || !socket_) return;
    }
    holdPartialFrame(finished);
}

void FrameStream::holdPartialFrame(bool startedAnother) {
    const std::size_t held = reader_.held();
    if (limits_.budget) {
        const std::size_t charge = held > kUnchargedBytes ? held - kUnchargedBytes : 0;
        if (charge > charged_ && !limits_.budget->take(charge - charged_)) {
            return lose(Loss::overLimit, fmt::format("a frame of which {} bytes have come would take the "
                                                     "connections over the {} bytes they may hold",
                                                     held, limits_.budget->limit()));
        }
        if (charge < charged_) limits_.budget->giveBack(charged_ - charge);
        charged_ = charge;
    }
    if (!limits_.frameTimeLimit) return;
    if (held == 0) {
        frameDeadline_.cancel();
        timingFrame_ = false;
        return;
    }
    if (timingFrame_ && !startedAnother) return;
    timingFrame_ = true;
    const auto limit = *limits_.frameTimeLimit;
    frameDeadline_ = queue_.postAfter(limit, [this, limit] {
        const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(limit).count();
        lose(Loss::overLimit, fmt::format("a frame did not arrive whole within {} s", seconds));
    });
}

bool FrameStream::receiving() const {
    if (reader_.held() > 0) return true;
    int waiting = 0;
    return socket_ && ::ioctl(socket_.get(), FIONREAD, &waiting) == 0 && waiting > 0;
}

void FrameStream::releaseHeldBytes() {
    frameDeadline_.cancel();
    timingFrame_ = false;
    if (limits_.budget) limits_.budget->giveBack(std::exchange(charged_, 0));
    reader_.clear();
}

void FrameStream::writeSome() {
    while (!outbox_.empty()) {
        auto& front = outbox_.front();
        const std::string_view rest = std::string_view(front.wire).substr(front.written);
        const ssize_t count = ::send(socket_.get(), rest.data(), rest.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (count < 0) {
            if (errno == EINTR) continue;
            if (errno != EAGAIN && errno != EWOULDBLOCK) return lose(Loss::failed, failed("send", errno));
            if (!writeWatch_) {
                auto watch = queue_.watchWritable(socket_.get(), [this] { writeSome(); });
                if (!watch) return lose(Loss::failed, watch.error().describe());
                writeWatch_.emplace(std::move(*watch));
            }
            return;
        }
        front.written += static_cast<std::size_t>(count);
        if (front.written == front.wire.size()) outbox_.pop_front();
    }
    writeWatch_.reset();
}

} // namespace mirelund::platform
