#pragma once

#include "Platform/Updates/UpdateError.h"

#include <expected>
#include <string_view>

namespace mirelund::platform {

// Whether `signatureBase64` is the Ed25519 signature of exactly `message` by the private half of
// `publicKeyBase64` (the raw 32-byte key). Any doubt, a malformed key or signature included, is
// `signatureInvalid`: nothing signed by another key, and nothing changed after signing, ever passes.
[[nodiscard]] std::expected<void, UpdateError> verifyUpdateSignature(std::string_view message,
                                                                     std::string_view signatureBase64,
                                                                     std::string_view publicKeyBase64);

} // namespace mirelund::platform
