#pragma once

#include "Platform/Ipc/IpcError.h"

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace mirelund::platform {

// Bytes, not text: a blob is whatever a service puts in it, usually the JSON of one record.
using Blob = std::string;

enum class FrameKind : std::uint8_t {
    request = 1, // a message that awaits a reply with the same serial
    message = 2, // a one-way message
    reply = 3,
};

// One unit on the wire. A request and a message name their selector and may carry data; a reply names no
// selector and may carry data and an error.
struct Frame {
    FrameKind kind = FrameKind::request;
    std::uint64_t serial = 0;
    std::string selector;
    std::optional<Blob> data;
    std::optional<IpcError> error;

    bool operator==(const Frame&) const = default;
};

// The largest frame body either side sends or takes: twice the largest record that crosses, a full schedule
// set of about 4 MB, so that a record never outgrows it unnoticed while a peer can never make the other side
// hold more.
inline constexpr std::size_t kMaxFrameBytes = 8 * 1024 * 1024;

// On the wire a frame is its body's length (4 bytes, big-endian) and then the body.
inline constexpr std::size_t kFrameHeaderBytes = 4;

// Why bytes are not a frame. A stream that yields one is broken for good and is closed.
struct FrameError {
    std::string problem;

    bool operator==(const FrameError&) const = default;
};

// The frame as it goes on the wire, header included; refused when its body would be over the limit.
[[nodiscard]] std::expected<std::string, FrameError> encodeFrame(const Frame& frame);

// Cuts a byte stream into frames. It holds only the bytes it was given and not yet returned as frames: a
// header that claims more than `kMaxFrameBytes` is refused as soon as it arrives, before any of its body,
// and a body is never reserved ahead of its bytes: the bytes held take at most twice their size. Once every
// byte it holds has been returned, the memory that held a large frame is freed rather than kept for the next.
class FrameReader {
public:
    void append(std::string_view bytes);
    // The next whole frame; nothing while more bytes are needed; an error once the stream is broken, and
    // the same error on every later call.
    [[nodiscard]] std::expected<std::optional<Frame>, FrameError> next();
    // The bytes given and not yet returned as frames: those of a frame still arriving.
    [[nodiscard]] std::size_t held() const { return buffer_.size() - consumed_; }
    // Drops the bytes held, and gives their memory back.
    void clear();

private:
    std::string buffer_;
    std::size_t consumed_ = 0;
    std::optional<FrameError> broken_;
};

} // namespace mirelund::platform
