#pragma once

#include "Platform/Updates/UpdateError.h"

#include <cstdint>
#include <expected>
#include <string_view>

namespace mirelund::platform {

// Whether `signatureBase64` is the Ed25519 signature of exactly `message` by the private half of
// `publicKeyBase64` (the raw 32-byte key). Any doubt, a malformed key or signature included, is
// `signatureInvalid`: nothing signed by another key, and nothing changed after signing, ever passes.
[[nodiscard]] std::expected<void, UpdateError>
verifyUpdateSignature(std::string_view message, std::string_view signatureBase64, std::string_view publicKeyBase64);

// The same for the message that fills the open file `descriptor` from `offset` to its end, read a block at a
// time, so that a message of any size is checked in bounded memory. A read that fails is `signatureInvalid`
// too. The file's offset is left alone.
[[nodiscard]] std::expected<void, UpdateError> verifyUpdateSignature(int descriptor, std::uint64_t offset,
                                                                     std::string_view signatureBase64,
                                                                     std::string_view publicKeyBase64);

} // namespace mirelund::platform
