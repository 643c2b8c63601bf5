#pragma once

// The name a TLS client asks for in the server-name extension of its ClientHello, read from the first bytes it
// sends. The ClientHello may span up to eight handshake records and must be at most 32 KiB; larger ones are
// `beyondLimits`. Other record or message types, lengths that overrun what encloses them and names that are not
// host names are `malformed`. Bytes that stop inside the ClientHello are `incomplete`; a ClientHello without the extension,
// or whose extension names no host, is `noHost`. Reads only the bytes given, allocates only the name, and
// takes time linear in the ClientHello's length whatever its content.

#include "Platform/NetFilter/HostPeekError.h"

#include <cstddef>
#include <span>

namespace mirelund::platform {

[[nodiscard]] HostPeek serverNameOfClientHello(std::span<const std::byte> firstBytes);

} // namespace mirelund::platform
