/*
 * Identifiers are made, read and written by libuuid working directly on the 16 bytes, and hashed
 * from those same bytes.
 */
#include "MirelundCore/Uuid.h"

#include <cstring>
#include <uuid/uuid.h>

namespace mirelund {

Uuid Uuid::random() {
    Uuid uuid;
    uuid_generate_random(uuid.bytes.data());
    return uuid;
}

std::optional<Uuid> Uuid::parse(std::string_view text) {
    constexpr std::size_t kTextLength = 36;
    if (text.size() != kTextLength) return std::nullopt;
    // uuid_parse wants a terminated string, which a view need not be; the length check above keeps
    // the copy in bounds.
    char buffer[kTextLength + 1];
    std::memcpy(buffer, text.data(), kTextLength);
    buffer[kTextLength] = '\0';
    Uuid uuid;
    if (uuid_parse(buffer, uuid.bytes.data()) != 0) return std::nullopt;
    return uuid;
}

std::string Uuid::text() const {
    char buffer[37];
    uuid_unparse_upper(bytes.data(), buffer);
    return std::string(buffer, 36);
}

} // namespace mirelund

std::size_t std::hash<mirelund::Uuid>::operator()(const mirelund::Uuid& uuid) const noexcept {
    std::size_t high = 0;
    std::size_t low = 0;
    std::memcpy(&high, uuid.bytes.data(), sizeof high);
    std::memcpy(&low, uuid.bytes.data() + 8, sizeof low);
    // Multiplying one half keeps identifiers with swapped halves from colliding, as a bare XOR
    // would.
    return high ^ (low * 0x9E3779B97F4A7C15ULL);
}
