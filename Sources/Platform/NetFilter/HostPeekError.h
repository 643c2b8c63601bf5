#pragma once

// What the first bytes of a flow tell about the host it was opened for, as the TLS and HTTP readers report it.
// `incomplete` means the bytes so far are a valid beginning: more of the flow may still name the host.
// `beyondLimits` means they are a valid beginning whose name would lie past what the reader takes. Neither
// tells the name, so a caller that must know it treats both as unreadable. The others, and `beyondLimits`, are
// final for the flow.

#include <expected>
#include <string>

namespace mirelund::platform {

struct HostPeekError {
    enum class Kind { incomplete, beyondLimits, noHost, malformed };

    Kind kind = Kind::malformed;
    // A fixed phrase naming the field at fault, for logs and tests.
    const char* where = "";

    // "<kind> at <where>", e.g. "malformed at handshake length".
    [[nodiscard]] std::string describe() const;

    bool operator==(const HostPeekError&) const = default;
};

// The host's name, as sent (not normalised), or why there is none.
using HostPeek = std::expected<std::string, HostPeekError>;

} // namespace mirelund::platform
