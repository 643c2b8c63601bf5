#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace mirelund::platform {

// This process's command line, the program's name first, as the kernel keeps it; at most its first `maxBytes`
// bytes are read.
[[nodiscard]] std::vector<std::string> ownCommandLine(std::size_t maxBytes = 64 * 1024);

} // namespace mirelund::platform
