#pragma once

// What the build fixes about updates, set in one place (Sources/CMakeLists.txt): the product's appcast and the
// Ed25519 public key every downloaded update must be signed with. The key is public; its private half stays
// with whoever signs releases.

#include <string_view>

namespace mirelund::platform::updates {

extern const std::string_view kProductFeedURL;
// The raw 32-byte public key, in base64.
extern const std::string_view kPublicKeyBase64;

} // namespace mirelund::platform::updates
