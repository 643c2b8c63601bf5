/*
 * Finds the host name in a ClientHello in two layers: HandshakeStream cuts the input into record
 * payloads and joins them by index, and FieldReader walks that stream field by field.
 * serverNameOfClientHello drives the reader, handing it the end of the structure it is in for each
 * field. A field that overruns that end is malformed, while one that fits but has not arrived gets
 * the stream's reason for the shortage. The order of reads follows the message layout, since each
 * position depends on the lengths before it.
 */
#include "Platform/NetFilter/TlsServerName.h"

#include "Platform/NetFilter/HostnameSyntax.h"

#include <array>
#include <cstdint>
#include <optional>

namespace mirelund::platform {
namespace {

constexpr std::size_t kMaxRecords = 8;
constexpr std::size_t kMaxRecordLength = 16384;
constexpr std::size_t kMaxClientHelloLength = 32 * 1024;
constexpr std::uint8_t kHandshakeRecord = 0x16;
constexpr std::uint8_t kClientHello = 1;
constexpr std::uint32_t kServerNameExtension = 0;
constexpr std::uint32_t kHostNameEntry = 0;

HostPeekError malformed(const char* where) { return {HostPeekError::Kind::malformed, where}; }

// The handshake payload of consecutive records, read as one stream without copying it.
class HandshakeStream {
public:
    // A bad record does not fail the parse here. stop_ keeps the reason and the fragments before
    // it stay readable, so a name that is complete ahead of the bad record is still found.
    explicit HandshakeStream(std::span<const std::byte> input) {
        std::size_t offset = 0;
        while (offset < input.size()) {
            if (input.size() - offset < 5) return; // the input ends in a record header
            const auto type = std::to_integer<std::uint8_t>(input[offset]);
            const auto major = std::to_integer<std::uint8_t>(input[offset + 1]);
            // The length is big-endian: bytes 0x02 and 0x00 give 512.
            const auto length =
                std::to_integer<std::size_t>(input[offset + 3]) << 8 | std::to_integer<std::size_t>(input[offset + 4]);
            if (type != kHandshakeRecord) stop_ = malformed("record type");
            else if (major != 3) stop_ = malformed("record version");
            else if (length == 0 || length > kMaxRecordLength) stop_ = malformed("record length");
            else if (count_ == kMaxRecords) stop_ = HostPeekError{HostPeekError::Kind::beyondLimits, "record count"};
            if (stop_) return;
            // The last record may be cut short by the input. With 105 bytes given and a declared
            // length of 500, the fragment is the 100 bytes after the header, and offset becomes
            // 505, which ends the loop.
            const auto fragment = input.subspan(offset + 5, std::min(length, input.size() - offset - 5));
            fragments_[count_++] = fragment;
            available_ += fragment.size();
            offset += 5 + length;
        }
    }

    [[nodiscard]] std::size_t available() const { return available_; }

    // Needs index < available(), or the walk runs off the array; FieldReader::ensure checks this
    // before each read. With fragments of 10 and 20 bytes, index 12 is byte 2 of the second.
    [[nodiscard]] std::uint8_t at(std::size_t index) const {
        for (std::size_t fragment = 0;; ++fragment) {
            if (index < fragments_[fragment].size()) return std::to_integer<std::uint8_t>(fragments_[fragment][index]);
            index -= fragments_[fragment].size();
        }
    }

    // Why bytes the ClientHello declares are not here: a bad record in their way, or the input ends first.
    [[nodiscard]] HostPeekError shortage(const char* where) const {
        if (stop_) return *stop_;
        return {HostPeekError::Kind::incomplete, where};
    }

private:
    // Views into the caller's input, which must outlive the stream.
    std::array<std::span<const std::byte>, kMaxRecords> fragments_{};
    std::size_t count_ = 0;
    std::size_t available_ = 0;
    std::optional<HostPeekError> stop_;
};

// Reads fields in order, each within the end of the structure that holds it.
class FieldReader {
public:
    explicit FieldReader(const HandshakeStream& stream) : stream_(stream) {}

    [[nodiscard]] std::size_t position() const { return position_; }

    // Reads a big-endian number of at most four bytes, the room in value: 00 01 05 gives 261. When
    // there is no room the position stays where it was.
    [[nodiscard]] std::expected<std::uint32_t, HostPeekError> number(std::size_t width, std::size_t end,
                                                                     const char* where) {
        if (auto room = ensure(width, end, where); !room) return std::unexpected(room.error());
        std::uint32_t value = 0;
        for (std::size_t index = 0; index < width; ++index) value = value << 8 | stream_.at(position_++);
        return value;
    }

    [[nodiscard]] std::expected<void, HostPeekError> skip(std::size_t count, std::size_t end, const char* where) {
        if (auto room = ensure(count, end, where); !room) return room;
        position_ += count;
        return {};
    }

    [[nodiscard]] std::expected<std::string, HostPeekError> text(std::size_t count, std::size_t end,
                                                                 const char* where) {
        if (auto room = ensure(count, end, where); !room) return std::unexpected(room.error());
        std::string value(count, '\0');
        for (auto& c : value) c = static_cast<char>(stream_.at(position_++));
        return value;
    }

private:
    // Needs position_ <= end, since the unsigned difference would wrap otherwise. The enclosing
    // end is tested before the bytes at hand, so a false length is malformed even if the input
    // stops early: at position 38 with end 40, a field of 4 fails whether or not its bytes have
    // come.
    std::expected<void, HostPeekError> ensure(std::size_t count, std::size_t end, const char* where) const {
        if (count > end - position_) return std::unexpected(malformed(where));
        if (count > stream_.available() - std::min(position_, stream_.available()))
            return std::unexpected(stream_.shortage(where));
        return {};
    }

    const HandshakeStream& stream_;
    std::size_t position_ = 0;
};

} // namespace

HostPeek serverNameOfClientHello(std::span<const std::byte> firstBytes) {
    const HandshakeStream stream(firstBytes);
    FieldReader reader(stream);
    // The first four bytes have no enclosing structure yet. This is the most the stream can hold,
    // 8 * 16384 = 131072 bytes, so only missing bytes can stop those reads.
    constexpr std::size_t kUnbounded = kMaxRecords * kMaxRecordLength;

    auto type = reader.number(1, kUnbounded, "handshake type");
    if (!type) return std::unexpected(type.error());
    // Tested before the length is read, so another message type is refused on its first byte.
    if (*type != kClientHello) return std::unexpected(malformed("handshake type"));
    auto length = reader.number(3, kUnbounded, "handshake length");
    if (!length) return std::unexpected(length.error());
    // Refused from the declared length alone, without waiting for the bytes.
    if (*length > kMaxClientHelloLength)
        return std::unexpected(HostPeekError{HostPeekError::Kind::beyondLimits, "handshake length"});
    // The length does not count the four bytes already read: a length of 200 gives an end of 204.
    // Anything after that end is left unread.
    const std::size_t end = reader.position() + *length;

    if (auto skipped = reader.skip(2 + 32, end, "random"); !skipped) return std::unexpected(skipped.error());
    auto sessionLength = reader.number(1, end, "session id");
    if (!sessionLength) return std::unexpected(sessionLength.error());
    if (*sessionLength > 32) return std::unexpected(malformed("session id"));
    if (auto skipped = reader.skip(*sessionLength, end, "session id"); !skipped)
        return std::unexpected(skipped.error());
    auto suitesLength = reader.number(2, end, "cipher suites");
    if (!suitesLength) return std::unexpected(suitesLength.error());
    // Suites take two bytes each, so an odd length or an empty list cannot be right.
    if (*suitesLength < 2 || *suitesLength % 2 != 0) return std::unexpected(malformed("cipher suites"));
    if (auto skipped = reader.skip(*suitesLength, end, "cipher suites"); !skipped)
        return std::unexpected(skipped.error());
    auto methodsLength = reader.number(1, end, "compression methods");
    if (!methodsLength) return std::unexpected(methodsLength.error());
    if (*methodsLength < 1) return std::unexpected(malformed("compression methods"));
    if (auto skipped = reader.skip(*methodsLength, end, "compression methods"); !skipped)
        return std::unexpected(skipped.error());

    // A ClientHello may end without extensions.
    if (reader.position() == end) return std::unexpected(HostPeekError{HostPeekError::Kind::noHost, "extensions"});
    auto extensionsLength = reader.number(2, end, "extensions length");
    if (!extensionsLength) return std::unexpected(extensionsLength.error());
    // The extensions must fill the message exactly, which lets the loop below use end as their
    // bound. With end 204 and position 100, only a length of 104 passes.
    if (reader.position() + *extensionsLength != end) return std::unexpected(malformed("extensions length"));

    while (reader.position() < end) {
        auto extension = reader.number(2, end, "extension type");
        if (!extension) return std::unexpected(extension.error());
        auto extensionLength = reader.number(2, end, "extension length");
        if (!extensionLength) return std::unexpected(extensionLength.error());
        if (*extension != kServerNameExtension) {
            if (auto skipped = reader.skip(*extensionLength, end, "extension length"); !skipped)
                return std::unexpected(skipped.error());
            continue;
        }
        const std::size_t extensionEnd = reader.position() + *extensionLength;
        // Must come before the reads inside the extension: they are bounded by extensionEnd alone
        // and could otherwise run past the ClientHello.
        if (extensionEnd > end) return std::unexpected(malformed("extension length"));
        auto listLength = reader.number(2, extensionEnd, "server name list");
        if (!listLength) return std::unexpected(listLength.error());
        // An empty list passes this test, skips the loop and ends as noHost.
        if (reader.position() + *listLength != extensionEnd) return std::unexpected(malformed("server name list"));
        while (reader.position() < extensionEnd) {
            auto nameType = reader.number(1, extensionEnd, "server name type");
            if (!nameType) return std::unexpected(nameType.error());
            auto nameLength = reader.number(2, extensionEnd, "server name length");
            if (!nameLength) return std::unexpected(nameLength.error());
            // Entries of other types are stepped over by their own length; the first host name
            // entry decides the result.
            if (*nameType != kHostNameEntry) {
                if (auto skipped = reader.skip(*nameLength, extensionEnd, "server name length"); !skipped)
                    return std::unexpected(skipped.error());
                continue;
            }
            // Checked before text() allocates, so the declared length cannot ask for more than 255
            // bytes.
            if (*nameLength > 255) return std::unexpected(malformed("server name length"));
            auto name = reader.text(*nameLength, extensionEnd, "server name");
            if (!name) return std::unexpected(name.error());
            if (!isHostname(*name)) return std::unexpected(malformed("server name"));
            // Returned at once, so extensions after the name may be missing or broken without
            // changing the result.
            return std::move(*name);
        }
        // The first server-name extension settles the answer; a second one is not looked at.
        return std::unexpected(HostPeekError{HostPeekError::Kind::noHost, "server name"});
    }
    return std::unexpected(HostPeekError{HostPeekError::Kind::noHost, "extensions"});
}

} // namespace mirelund::platform
