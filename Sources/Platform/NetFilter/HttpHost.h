#pragma once

// The host an HTTP/1 client names for its first request, without the port, read from the first bytes it sends:
// the authority of a request target in absolute form ("GET http://host/ ...") or, for CONNECT, authority form,
// as a server takes it; else the first Host header. The request line must be a method of capital letters, a
// target and "HTTP/1.<digit>"; anything else is `malformed`, as is a name that is not a host name. A head that
// runs past 8 KiB before naming its host is `beyondLimits`. Lines may end in CR LF or LF. A head that stops
// before its Host header or its end is `incomplete`; a complete head without Host, or a host that is a
// bracketed IPv6 address, is `noHost`. Reads only the bytes given and allocates only the name.

#include "Platform/NetFilter/HostPeekError.h"

#include <cstddef>
#include <span>

namespace mirelund::platform {

[[nodiscard]] HostPeek hostOfHttpRequest(std::span<const std::byte> firstBytes);

} // namespace mirelund::platform
