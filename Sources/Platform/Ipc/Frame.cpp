#include "Platform/Ipc/Frame.h"

#include <fmt/format.h>

#include <algorithm>

namespace mirelund::platform {
namespace {

constexpr std::uint8_t kHasData = 1;
constexpr std::uint8_t kHasError = 2;
// What a reader keeps between frames: enough for the small requests that make up most of the traffic.
constexpr std::size_t kKeptCapacity = 64 * 1024;

void putUnsigned(std::string& out, std::uint64_t value, int bytes) {
    for (int shift = (bytes - 1) * 8; shift >= 0; shift -= 8) out.push_back(static_cast<char>((value >> shift) & 0xff));
}

void putText(std::string& out, std::string_view text) {
    putUnsigned(out, text.size(), 4);
    out.append(text);
}

// Reads the fields of one body in order; every read checks that the body still holds what it claims.
class BodyCursor {
public:
    explicit BodyCursor(std::string_view body) : rest_(body) {}

    [[nodiscard]] std::optional<std::uint64_t> number(int bytes) {
        if (rest_.size() < static_cast<std::size_t>(bytes)) return std::nullopt;
        std::uint64_t value = 0;
        for (int index = 0; index < bytes; ++index) value = (value << 8) | static_cast<unsigned char>(rest_[index]);
        rest_.remove_prefix(bytes);
        return value;
    }

    [[nodiscard]] std::optional<std::string> text() {
        const auto length = number(4);
        if (!length || *length > rest_.size()) return std::nullopt;
        std::string value(rest_.substr(0, *length));
        rest_.remove_prefix(*length);
        return value;
    }

    [[nodiscard]] bool atEnd() const { return rest_.empty(); }

private:
    std::string_view rest_;
};

[[nodiscard]] std::expected<Frame, FrameError> decodeBody(std::string_view body) {
    const FrameError short_{"the frame ends inside a field"};
    BodyCursor cursor(body);
    Frame frame;
    const auto kind = cursor.number(1);
    if (!kind) return std::unexpected(short_);
    if (*kind < 1 || *kind > 3) return std::unexpected(FrameError{fmt::format("unknown frame kind {}", *kind)});
    frame.kind = static_cast<FrameKind>(*kind);
    const auto serial = cursor.number(8);
    auto selector = cursor.text();
    const auto flags = cursor.number(1);
    if (!serial || !selector || !flags) return std::unexpected(short_);
    if ((*flags & ~(kHasData | kHasError)) != 0) {
        return std::unexpected(FrameError{fmt::format("unknown frame flags {}", *flags)});
    }
    frame.serial = *serial;
    frame.selector = std::move(*selector);
    if (*flags & kHasData) {
        frame.data = cursor.text();
        if (!frame.data) return std::unexpected(short_);
    }
    if (*flags & kHasError) {
        auto domain = cursor.text();
        const auto code = cursor.number(8);
        auto description = cursor.text();
        if (!domain || !code || !description) return std::unexpected(short_);
        frame.error = IpcError{std::move(*domain), static_cast<std::int64_t>(*code), std::move(*description)};
    }
    if (!cursor.atEnd()) return std::unexpected(FrameError{"the frame has bytes after its last field"});
    return frame;
}

} // namespace

std::expected<std::string, FrameError> encodeFrame(const Frame& frame) {
    std::string wire(kFrameHeaderBytes, '\0');
    // Each field is its bytes and a length of 4; one allocation holds them all.
    wire.reserve(kFrameHeaderBytes + 1 + 8 + 4 + frame.selector.size() + 1 + (frame.data ? 4 + frame.data->size() : 0) +
                 (frame.error ? 4 + frame.error->domain.size() + 8 + 4 + frame.error->description.size() : 0));
    wire.push_back(static_cast<char>(frame.kind));
    putUnsigned(wire, frame.serial, 8);
    putText(wire, frame.selector);
    wire.push_back(static_cast<char>((frame.data ? kHasData : 0) | (frame.error ? kHasError : 0)));
    if (frame.data) putText(wire, *frame.data);
    if (frame.error) {
        putText(wire, frame.error->domain);
        putUnsigned(wire, static_cast<std::uint64_t>(frame.error->code), 8);
        putText(wire, frame.error->description);
    }
    const auto body = wire.size() - kFrameHeaderBytes;
    if (body > kMaxFrameBytes) {
        return std::unexpected(
            FrameError{fmt::format("a frame of {} bytes is over the limit of {}", body, kMaxFrameBytes)});
    }
    std::string header;
    putUnsigned(header, body, kFrameHeaderBytes);
    wire.replace(0, kFrameHeaderBytes, header);
    return wire;
}

void FrameReader::append(std::string_view bytes) {
    if (broken_) return;
    // Dropping what earlier frames used keeps the buffer no larger than one frame and one read.
    if (consumed_ > 0) {
        buffer_.erase(0, consumed_);
        consumed_ = 0;
    }
    // Grown by doubling, but no further than the frame under way claims: a string left to double by itself
    // would hold up to twice a large frame, and the block it outgrew besides.
    const std::size_t wanted = buffer_.size() + bytes.size();
    if (wanted > buffer_.capacity()) {
        std::size_t room = std::max(wanted, 2 * buffer_.capacity());
        if (buffer_.size() >= kFrameHeaderBytes) {
            const auto claimed = *BodyCursor(buffer_).number(kFrameHeaderBytes);
            room = std::min<std::uint64_t>(room, std::max<std::uint64_t>(wanted, kFrameHeaderBytes + claimed));
        }
        buffer_.reserve(room);
    }
    buffer_.append(bytes);
}

void FrameReader::clear() {
    consumed_ = 0;
    if (buffer_.capacity() <= kKeptCapacity) return buffer_.clear();
    std::string().swap(buffer_);
}

std::expected<std::optional<Frame>, FrameError> FrameReader::next() {
    if (broken_) return std::unexpected(*broken_);
    const std::string_view pending = std::string_view(buffer_).substr(consumed_);
    if (pending.size() < kFrameHeaderBytes) return std::nullopt;
    const auto length = *BodyCursor(pending).number(kFrameHeaderBytes);
    if (length > kMaxFrameBytes) {
        broken_ = FrameError{fmt::format("a frame of {} bytes is over the limit of {}", length, kMaxFrameBytes)};
        return std::unexpected(*broken_);
    }
    if (pending.size() - kFrameHeaderBytes < length) return std::nullopt;
    auto frame = decodeBody(pending.substr(kFrameHeaderBytes, length));
    if (!frame) {
        broken_ = frame.error();
        return std::unexpected(*broken_);
    }
    consumed_ += kFrameHeaderBytes + length;
    // A string keeps its capacity when cleared; a connection that once sent a large record would hold that
    // much for good.
    if (consumed_ == buffer_.size()) clear();
    return std::optional<Frame>(std::move(*frame));
}

} // namespace mirelund::platform
