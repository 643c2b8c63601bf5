#include "MirelundCore/AuditToken.h"

#include "MirelundCore/HashCombine.h"

#include <cstring>

namespace mirelund {
namespace {

std::int32_t word(std::span<const std::byte> bytes, std::size_t index) {
    std::uint32_t value = 0;
    std::memcpy(&value, bytes.data() + index * sizeof value, sizeof value);
    return static_cast<std::int32_t>(value);
}

} // namespace

std::optional<AuditToken> AuditToken::fromBytes(std::span<const std::byte> bytes) {
    if (bytes.size() != byteCount) return std::nullopt;
    return AuditToken{.pid = word(bytes, 5), .pidVersion = word(bytes, 7)};
}

} // namespace mirelund

std::size_t std::hash<mirelund::AuditToken>::operator()(const mirelund::AuditToken& token) const noexcept {
    return mirelund::hashCombine(std::hash<std::int32_t>{}(token.pid), std::hash<std::int32_t>{}(token.pidVersion));
}
