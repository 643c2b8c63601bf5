#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>

namespace mirelund {

// The kernel's name for the process behind a flow: its identifier and the generation of that identifier, which
// tells a reused identifier apart.
struct AuditToken {
    static constexpr std::size_t byteCount = 32;

    std::int32_t pid = 0;
    std::int32_t pidVersion = 0;

    // The token in its platform form (eight 32-bit words in machine byte order: login uid, effective uid and
    // gid, real uid and gid, the identifier, session id, and the identifier's generation, which on Linux is the
    // low 32 bits of the process's start time; see Platform/AppIdentity/ProcessToken.h); nothing unless exactly
    // `byteCount` bytes are given.
    [[nodiscard]] static std::optional<AuditToken> fromBytes(std::span<const std::byte> bytes);

    bool operator==(const AuditToken&) const = default;
};

} // namespace mirelund

template <>
struct std::hash<mirelund::AuditToken> {
    std::size_t operator()(const mirelund::AuditToken& token) const noexcept;
};
