#pragma once

// Builds the wire messages the flow readers take, field by field, so a test states what differs from a
// well-formed message.

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string_view>
#include <vector>

namespace mirelund::platform::testing {

using Wire = std::vector<std::byte>;

inline void appendNumber(Wire& wire, std::uint64_t value, int width) {
    for (int shift = (width - 1) * 8; shift >= 0; shift -= 8) wire.push_back(std::byte(value >> shift & 0xff));
}

inline void appendText(Wire& wire, std::string_view text) {
    for (const char c : text) wire.push_back(std::byte(static_cast<unsigned char>(c)));
}

inline void appendWire(Wire& wire, const Wire& more) { wire.insert(wire.end(), more.begin(), more.end()); }

inline Wire wireOf(std::string_view text) {
    Wire wire;
    appendText(wire, text);
    return wire;
}

// `payload` behind a big-endian length of `width` bytes; `length` stands in for its true length when given.
inline Wire withLength(const Wire& payload, int width, long length = -1) {
    Wire wire;
    appendNumber(wire, static_cast<std::uint32_t>(length < 0 ? static_cast<long>(payload.size()) : length), width);
    appendWire(wire, payload);
    return wire;
}

inline Wire tlsExtension(std::uint16_t type, const Wire& body) {
    Wire wire;
    appendNumber(wire, type, 2);
    appendWire(wire, withLength(body, 2));
    return wire;
}

inline Wire serverNameExtension(std::string_view name, std::uint8_t nameType = 0) {
    Wire entry;
    appendNumber(entry, nameType, 1);
    appendWire(entry, withLength(wireOf(name), 2));
    return tlsExtension(0, withLength(entry, 2));
}

// A ClientHello handshake message: version, random, empty session id, one cipher suite, null compression, and
// the extensions given (none: the message ends after compression).
inline Wire clientHello(std::initializer_list<Wire> extensions) {
    Wire body;
    appendNumber(body, 0x0303, 2);
    body.resize(body.size() + 32, std::byte{0x5a});
    appendNumber(body, 0, 1);
    appendWire(body, withLength(wireOf("\x13\x01"), 2));
    appendWire(body, withLength(Wire{std::byte{0}}, 1));
    if (extensions.size() != 0) {
        Wire block;
        for (const auto& extension : extensions) appendWire(block, extension);
        appendWire(body, withLength(block, 2));
    }
    Wire message{std::byte{1}};
    appendWire(message, withLength(body, 3));
    return message;
}

// `handshake` in TLS handshake records of at most `recordSize` bytes each.
inline Wire inRecords(const Wire& handshake, std::size_t recordSize = 16384) {
    Wire wire;
    for (std::size_t offset = 0; offset < handshake.size(); offset += recordSize) {
        const auto end = std::min(handshake.size(), offset + recordSize);
        appendNumber(wire, 0x160301, 3);
        appendWire(wire, withLength(Wire(handshake.begin() + static_cast<long>(offset),
                                         handshake.begin() + static_cast<long>(end)),
                                    2));
    }
    return wire;
}

} // namespace mirelund::platform::testing
