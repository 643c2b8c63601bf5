#pragma once

// The host an HTTP/1 client names in the Host header of its first request, without the port, read from the
// first bytes it sends. The request line must be a method of capital letters, a target and "HTTP/1.<digit>";
// anything else, and a head that runs past 8 KiB, is `malformed`, as is a Host value that is not a host
// name. Lines may end in CR LF or LF. A head that stops before its Host header or its end is `incomplete`; a
// complete head without Host, or whose Host is a bracketed IPv6 address, is `noHost`. The first Host header
// wins. Reads only the bytes given and allocates only the name.

#include "Platform/NetFilter/HostPeekError.h"

#include <cstddef>
#include <span>

namespace mirelund::platform {

[[nodiscard]] HostPeek hostOfHttpRequest(std::span<const std::byte> firstBytes);

} // namespace mirelund::platform
