#pragma once

// Handing an open descriptor to another process over a Unix socket, as tests of peers that share or pass a
// connection need. Only system calls, so a forked child may call them before it executes or exits.

#include <span>

namespace mirelund::platform::testing {

// Sends `bytes` (one byte when empty) over `through` with `fd` attached; answers whether all of them went.
bool sendDescriptor(int through, int fd, std::span<const char> bytes = {});
// Takes a descriptor sent with one byte over `through`, close-on-exec; -1 when none came.
[[nodiscard]] int receiveDescriptor(int through);

} // namespace mirelund::platform::testing
